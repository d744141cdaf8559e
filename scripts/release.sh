#!/bin/sh
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# Builds every release artefact of the checked-out commit into build/dist/, and with --sign KEY
# signs it: python3 -m delivery release does it (delivery/release.py), and doc/releasing.md says
# what a release holds.
# Debian's own Python, which has the python3-debian that the delivery reads Debian's formats with.
python=/usr/bin/python3
[ -x "$python" ] ||
    { echo "release.sh: $python is not installed (scripts/install-dependencies.sh installs it)" >&2; exit 1; }
# A relative PERMLIST_ROOTS names a folder from where it was typed, not from the checkout.
case ${PERMLIST_ROOTS:-/} in
/*) ;;
*) PERMLIST_ROOTS=$PWD/$PERMLIST_ROOTS && export PERMLIST_ROOTS ;;
esac
cd "$(dirname "$0")/.." && exec "$python" -m delivery release "$@"
