# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Which licences may be compiled into the program, as packaging/licence-policy.json lists them,
each with its reason: check_allowed() refuses, in one line naming the file and the licence, a
file whose SPDX expression the list does not allow. An expression is allowed where each of its
AND terms is, one alternative of an OR is enough, and 'X WITH E' is allowed where the list names
it or X alone: an exception only adds permissions. A LicenseRef- is allowed only by its own entry."""

import functools
import json
import os
import re

from .dpkg import read
from .model import SOURCE_DIR
from .refused import Refused

POLICY_FILE = "packaging/licence-policy.json"
POLICY = os.path.join(SOURCE_DIR, POLICY_FILE)
# The identifiers SPDX has deprecated, as the current ones that say the same.
DEPRECATED = {"GPL-2.0": "GPL-2.0-only", "GPL-2.0+": "GPL-2.0-or-later", "GPL-3.0": "GPL-3.0-only",
              "GPL-3.0+": "GPL-3.0-or-later", "LGPL-2.0": "LGPL-2.0-only", "LGPL-2.0+": "LGPL-2.0-or-later",
              "LGPL-2.1": "LGPL-2.1-only", "LGPL-2.1+": "LGPL-2.1-or-later", "LGPL-3.0": "LGPL-3.0-only",
              "LGPL-3.0+": "LGPL-3.0-or-later"}


def read_policy(text, path):
    """{licence: reason} of the policy TEXT, read from PATH; refused in one line where it is not one."""
    try:
        policy = json.loads(text)
    except json.JSONDecodeError as error:
        raise Refused(f"{path} is not JSON: {error}") from None
    entries = policy.get("allowed") if isinstance(policy, dict) and list(policy) == ["allowed"] else None
    if not isinstance(entries, list):
        raise Refused(f"{path} holds other than a list \"allowed\"")
    allowed = {}
    for number, entry in enumerate(entries, 1):
        if (not isinstance(entry, dict) or sorted(entry) != ["licence", "why"]
                or not all(isinstance(value, str) and value.strip() for value in entry.values())):
            raise Refused(f"{path}: entry {number} of \"allowed\" is not a licence with its reason (why)")
        allowed[normal(entry["licence"])] = entry["why"]
    return allowed


@functools.lru_cache(maxsize=None)
def policy(path=POLICY):
    """The policy of packaging/licence-policy.json (or PATH), read once."""
    return read_policy(read(path, "the licence policy"), path)


def normal(expression):
    """EXPRESSION with single spaces and its deprecated identifiers as SPDX says them now."""
    return " ".join(DEPRECATED.get(word, word) for word in tokens(expression))


def tokens(expression):
    return re.findall(r"\(|\)|[^\s()]+", expression)


def refused_term(expression, allowed):
    """The first term of the SPDX EXPRESSION that ALLOWED ({licence: reason}) does not allow, or None."""
    words = [DEPRECATED.get(word, word) for word in tokens(expression)]
    # SPDX matches identifiers whatever their case.
    known = {licence.casefold() for licence in allowed}
    at = 0

    def peek():
        return words[at].upper() if at < len(words) else None

    def take():
        nonlocal at
        at += 1
        return words[at - 1]

    def alternatives():
        # (text, first refused term or None)
        text, refused = conjunction()
        options = [refused]
        while peek() == "OR":
            take()
            more, other = conjunction()
            text, options = f"{text} OR {more}", options + [other]
        return text, None if None in options else (text if len(options) > 1 else refused)

    def conjunction():
        text, refused = excepted()
        while peek() == "AND":
            take()
            more, other = excepted()
            text, refused = f"{text} AND {more}", refused or other
        return text, refused

    def excepted():
        if peek() == "(":
            take()
            text, refused = alternatives()
            if peek() != ")":
                raise Refused(f"the licence expression {expression} is not one SPDX knows")
            take()
            return f"({text})", refused
        if peek() in (None, ")", "AND", "OR", "WITH"):
            raise Refused(f"the licence expression {expression} is not one SPDX knows")
        licence = take()
        if peek() == "WITH":
            take()
            if peek() in (None, "(", ")", "AND", "OR", "WITH"):
                raise Refused(f"the licence expression {expression} is not one SPDX knows")
            text = f"{licence} WITH {take()}"
            return text, None if text.casefold() in known or licence.casefold() in known else text
        return licence, None if licence.casefold() in known else licence

    _, refused = alternatives()
    if at != len(words):
        raise Refused(f"the licence expression {expression} is not one SPDX knows")
    return refused


def check_allowed(expression, what, allowed=None):
    """Refuses WHAT (a file, named as the reader finds it) under EXPRESSION unless the policy allows it."""
    refused = refused_term(expression, policy() if allowed is None else allowed)
    if refused:
        raise Refused(f"{what} is under {expression}, and {refused} is not among the licences that "
                      f"{POLICY_FILE} lets into the program")
