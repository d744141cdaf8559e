#!/bin/sh
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# Starts Wine for the Windows tests: a fresh server that outlives each run, and a ready prefix.
# Usage: WINEPREFIX=DIR start_wine.sh WINE WINESERVER LOG
# Wine's server and services outlive this script, so none of them may hold its output open.
set -u
wine=$1 wineserver=$2 log=$3
"$wineserver" --kill 2>/dev/null
mkdir -p "$WINEPREFIX"
if ! { "$wineserver" --persistent=60 && "$wine" wineboot --init; } </dev/null >"$log" 2>&1; then
    cat "$log"
    exit 1
fi
