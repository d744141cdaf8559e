# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Puts the learner's page together as one HTML file: its style, its script (the trace's, then the
page's), the step's WebAssembly module as it is and as instrumented to report each statement, in
base64, the table of those statements read off the module's line table, the step's source as it is
now, and the closing sentence's bytes read off the program's source. The step's source is shown,
never parsed: whatever shape it takes, the page is built. The file depends on its inputs alone: no
time, no path, nothing of the host."""

import argparse
import base64
import hashlib
import json
import re
import sys
from pathlib import Path

SENTENCE_LITERAL = re.compile(r"\bclosing_sentence\s*=\s*((?:\"(?:[^\"\\\n]|\\.)*\"\s*)+);")
SENTENCE_SIZE = re.compile(r"static_assert\(\s*closing_sentence\.size\(\)\s*==\s*(\d+)\s*\)")
# A comment that says whose a part is and on what terms: kept in the page with the part.
LICENCE_TAG = re.compile(r"SPDX-[A-Za-z-]+:")
LICENCE_TEXT = re.compile(r"copyright|licen[cs]e|permission is hereby granted|redistribution and use", re.IGNORECASE)
# The parts of the page's one script, in order: the trace first, then the page that uses it.
SCRIPT_PARTS = ("trace.js", "page.js")


class PageError(Exception):
    """What the page needs and its sources do not hold."""


def c_string_bytes(literals):
    """The bytes of adjacent C++ narrow string literals with plain characters and \\x escapes."""
    result = bytearray()
    for literal in re.findall(r"\"((?:[^\"\\\n]|\\.)*)\"", literals):
        position = 0
        while position < len(literal):
            if literal.startswith("\\x", position):
                digits = re.match(r"[0-9A-Fa-f]+", literal[position + 2:])
                if not digits or len(digits.group()) > 2:
                    raise PageError(f"the closing sentence has an escape the page cannot read: {literal[position:]}")
                result.append(int(digits.group(), 16))
                position += 2 + len(digits.group())
            elif literal[position] == "\\":
                raise PageError(f"the closing sentence has an escape the page cannot read: {literal[position:]}")
            else:
                result.extend(literal[position].encode("ascii"))
                position += 1
    return bytes(result)


def closing_sentence(program_source):
    """The closing sentence's bytes, as the program's literal spells them, checked against its size."""
    literal = SENTENCE_LITERAL.search(program_source)
    size = SENTENCE_SIZE.search(program_source)
    if not literal or not size:
        raise PageError("the program's source has no closing_sentence literal with its size asserted")
    sentence = c_string_bytes(literal.group(1))
    if len(sentence) != int(size.group(1)):
        raise PageError(f"the closing sentence read as {len(sentence)} bytes, not the {size.group(1)} asserted")
    return sentence


def compact(text, comment):
    """TEXT without its indentation, blank lines and lines that are only a comment, but for the ones
    that say whose it is and on what terms: its SPDX lines, and each run of comment lines that is a
    licence's text. No string of the page's script or style spans lines."""
    lines = [line.strip() for line in text.split("\n")]
    kept = []
    block = []

    def end_block():
        prose = [line for line in block if not LICENCE_TAG.search(line)]
        kept.extend(block if any(LICENCE_TEXT.search(line) for line in prose)
                    else [line for line in block if LICENCE_TAG.search(line)])
        block.clear()

    for line in lines:
        if line and comment.match(line):
            block.append(line)
            continue
        end_block()
        if line:
            kept.append(line)
    end_block()
    return "\n".join(kept) + "\n"


def script_safe_json(value):
    """JSON that cannot end the script element that holds it."""
    return json.dumps(value, ensure_ascii=False, sort_keys=True, separators=(",", ":")).replace("<", "\\u003c")


def content_hash(text):
    return "sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode()


def assemble(arguments):
    parts = Path(arguments.parts_dir)
    template = (parts / "page.html").read_text(encoding="utf-8")
    style = compact((parts / "page.css").read_text(encoding="utf-8"), re.compile(r"/\*.*\*/$"))
    script = "".join(compact((parts / name).read_text(encoding="utf-8"), re.compile(r"//")) for name in SCRIPT_PARTS)
    step_source = Path(arguments.step_source).read_text(encoding="utf-8")
    modules = {}
    for option, path in (("module", arguments.module), ("tracedModule", arguments.traced_module)):
        modules[option] = Path(path).read_bytes()
        if not modules[option].startswith(b"\0asm"):
            raise PageError(f"{path} is no WebAssembly module")
    trace_table = json.loads(Path(arguments.trace_table).read_text(encoding="utf-8"))
    data = {
        "version": arguments.version,
        "module": base64.b64encode(modules["module"]).decode(),
        "tracedModule": base64.b64encode(modules["tracedModule"]).decode(),
        "trace": {"functions": trace_table["functions"],
                  "statements": [{key: statement[key] for key in ("line", "column", "function", "address")}
                                 for statement in trace_table["statements"]]},
        "stepSource": step_source,
        "stepSourceName": "src/next_arrangement.cpp",
        "closingSentence": list(closing_sentence(Path(arguments.program_source).read_text(encoding="utf-8"))),
    }
    data_block = script_safe_json(data)
    if "</script" in script.lower() or "</style" in style.lower():
        raise PageError("the page's script or style would end its own element")
    # Only the page's own style and script may run, and nothing may be fetched.
    policy = (f"default-src 'none'; style-src '{content_hash(style)}'; "
              f"script-src '{content_hash(script)}' 'wasm-unsafe-eval'; "
              "base-uri 'none'; form-action 'none'")
    fills = {"@VERSION@": arguments.version, "@POLICY@": policy, "@STYLE@": style, "@SCRIPT@": script,
             "@DATA@": data_block}
    for marker in fills:
        if marker not in template:
            raise PageError(f"page.html holds no {marker} marker")
    page = re.sub("|".join(re.escape(marker) for marker in fills), lambda found: fills[found.group()], template)
    Path(arguments.output).write_bytes(page.encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("--version", "--module", "--traced-module", "--trace-table", "--step-source", "--program-source",
                   "--parts-dir", "--output"):
        parser.add_argument(option, required=True)
    try:
        assemble(parser.parse_args())
    except PageError as error:
        sys.exit(f"assemble_page.py: {error}")


if __name__ == "__main__":
    main()
