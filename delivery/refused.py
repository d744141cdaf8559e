# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The one kind of failure the delivery reports itself: what stops the set-up or the release,
said in one line that names what is missing."""


class Refused(Exception):
    """What stops the set-up or the release, in one line."""
