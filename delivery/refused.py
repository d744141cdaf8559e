# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The one kind of failure the delivery reports itself: what stops the set-up or the release,
said in one line that names what is missing, or quotes the last words of the tool that failed."""


class Refused(Exception):
    """What stops the set-up or the release, in one line."""


# How many of a failing tool's last lines a refusal quotes: enough for git's reason and its remedy.
QUOTED_LINES = 3


def last_words(said):
    """The last lines of what a tool said on standard error, in one line, for a refusal to quote."""
    lines = [line.strip() for line in said.strip().splitlines() if line.strip()]
    return " / ".join(lines[-QUOTED_LINES:]) or "it said nothing"
