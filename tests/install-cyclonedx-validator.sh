#!/bin/sh
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# Installs into FOLDER, with npm, the CycloneDX project's own validator of bills of materials and
# the package-url project's parser of package URLs, at the versions tests/cyclonedx-validator.json
# pins; the release tests take FOLDER/node_modules.
# Usage: tests/install-cyclonedx-validator.sh FOLDER
set -eu
mkdir -p "$1"
cp "$(dirname "$0")/cyclonedx-validator.json" "$1/package.json"
cd "$1"
npm install --no-audit --no-fund --ignore-scripts --legacy-peer-deps
