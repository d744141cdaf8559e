#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of how the learner's page is put together (web/assemble_page.py): the step's source shown as
it is and built whatever its shape, the closing sentence read off the program's literal, a build
stopped where that is not found, and a page that is the same from any folder, keeps each part's
licence lines and lets run only its own style and script.

Usage: web_page_assembly_test.py
"""

import base64
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from program_runs import SENTENCE, run_suite

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ASSEMBLER = os.path.join(SOURCE_DIR, "web", "assemble_page.py")
sys.path.insert(0, os.path.dirname(ASSEMBLER))
import assemble_page  # noqa: E402
# A module's header and nothing more, and a table of one statement: the assembler only carries them.
# The tags spelt in two, so that reuse does not read this file's fixtures as its own lines.
LICENCE_TAG, COPYRIGHT_TAG, COPYRIGHT_WORD = "SPDX-License-" + "Identifier:", "SPDX-File" + "CopyrightText:", "Copy" + "right"
FAKE_MODULE = b"\0asm\1\0\0\0"
FAKE_TRACED_MODULE = b"\0asm\1\0\0\0\0\1\0"
FAKE_TABLE = {"functions": [{"name": "next_arrangement", "variables": []}],
              "statements": [{"line": 21, "column": 9, "function": 0, "address": 128}]}


def source(name):
    with open(os.path.join(SOURCE_DIR, "src", name), encoding="utf-8") as file:
        return file.read()


class PageAssembly(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.step_source = source("next_arrangement.cpp")
        self.program_source = source("main.cpp")

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w" if isinstance(text, str) else "wb") as file:
            file.write(text)
        return path

    def assemble(self, step_source=None, program_source=None, output="page.html"):
        """Runs the assembler as the build does; returns the finished run and the page's path."""
        module = self.write("step_module.wasm", FAKE_MODULE)
        traced = self.write("step_traced.wasm", FAKE_TRACED_MODULE)
        table = self.write("step_trace.json", json.dumps(FAKE_TABLE))
        step = self.write("next_arrangement.cpp", step_source or self.step_source)
        program = self.write("main.cpp", program_source or self.program_source)
        page = os.path.join(self.folder, output)
        os.makedirs(os.path.dirname(page), exist_ok=True)
        run = subprocess.run([sys.executable, ASSEMBLER, "--version", "9.8.7", "--module", module,
                              "--traced-module", traced, "--trace-table", table,
                              "--step-source", step, "--program-source", program,
                              "--parts-dir", os.path.join(SOURCE_DIR, "web"), "--output", page],
                             capture_output=True, text=True, check=False)
        return run, page

    def page_data(self, page):
        with open(page, encoding="utf-8") as file:
            html = file.read()
        return html, json.loads(re.search(r'<script type="application/json" id="page-data">(.*?)</script>',
                                          html, re.DOTALL)[1])

    def test_the_steps_source_is_carried_as_it_is_and_never_searched_for_lines(self):
        run, page = self.assemble()
        self.assertEqual(run.returncode, 0, run.stderr)
        _, data = self.page_data(page)
        self.assertEqual(data["stepSource"], self.step_source)
        # Which line runs is the line table's alone: nothing in the page was found in the source's text.
        self.assertNotIn("phaseLine", data)

    def test_the_sentence_is_the_programs_literal_in_code_page_949(self):
        run, page = self.assemble()
        self.assertEqual(run.returncode, 0, run.stderr)
        _, data = self.page_data(page)
        self.assertEqual(bytes(data["closingSentence"]), SENTENCE.encode("cp949"))

    def test_a_step_of_any_shape_builds_and_is_shown_as_it_is(self):
        cases = [
            ("the successor search rewritten",
             self.step_source.replace("arrangement[pivot] >= arrangement[successor]", "arrangement[successor] <= arrangement[pivot]")),
            ("a second reversal", self.step_source.replace("return true;", "for (std::int32_t low = pivot + 1; low < 0;) {}\n    return true;")),
            ("the source cut short in the successor search", self.step_source[:self.step_source.index("--successor;")]),
        ]
        for number, (name, step_source) in enumerate(cases):
            with self.subTest(name):
                run, page = self.assemble(step_source, output=f"{number}/page.html")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(self.page_data(page)[1]["stepSource"], step_source)

    def test_what_the_page_needs_and_cannot_find_stops_the_build(self):
        cases = [
            ("the sentence renamed", self.program_source.replace("closing_sentence =", "sentence ="),
             "no closing_sentence literal"),
            ("a byte short", self.program_source.replace("\\xBF\\xE4\"", "\\xBF\""), "30 bytes, not the 31"),
            ("an escape it cannot read", self.program_source.replace("\\xBF\\xE4\"", "\\xBF\\344\""), "cannot read"),
        ]
        for number, (name, program_source, message) in enumerate(cases):
            with self.subTest(name):
                run, page = self.assemble(program_source=program_source, output=f"{number}/page.html")
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(message, run.stderr)
                self.assertFalse(os.path.exists(page))

    def test_the_page_is_the_same_from_any_folder_and_names_none(self):
        first_run, first = self.assemble(output="one/page.html")
        second_run, second = self.assemble(output="another/folder/page.html")
        self.assertEqual((first_run.returncode, second_run.returncode), (0, 0))
        with open(first, "rb") as one, open(second, "rb") as other:
            page = one.read()
            self.assertEqual(page, other.read())
        self.assertNotIn(self.folder.encode(), page)
        self.assertNotIn(SOURCE_DIR.encode(), page)

    def test_only_the_pages_own_style_and_script_may_run(self):
        run, page = self.assemble()
        self.assertEqual(run.returncode, 0, run.stderr)
        html, data = self.page_data(page)
        self.assertEqual(base64.b64decode(data["module"]), FAKE_MODULE)
        self.assertEqual(base64.b64decode(data["tracedModule"]), FAKE_TRACED_MODULE)
        self.assertEqual(data["trace"], FAKE_TABLE)
        policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]*)">', html)[1]
        self.assertIn("default-src 'none'", policy)
        for element, directive in [("style", "style-src"), ("script", "script-src")]:
            with self.subTest(element):
                body = re.search(rf"<{element}>(.*?)</{element}>", html, re.DOTALL)[1]
                digest = base64.b64encode(hashlib.sha256(body.encode()).digest()).decode()
                self.assertIn(f"{directive} 'sha256-{digest}'", policy)


    def test_the_script_and_style_are_carried_without_comments_or_indentation_but_their_licence_lines(self):
        run, page = self.assemble()
        self.assertEqual(run.returncode, 0, run.stderr)
        html, _ = self.page_data(page)
        for element, names, comment in [("script", ["trace.js", "page.js"], "//"), ("style", ["page.css"], "/*")]:
            with self.subTest(element):
                carried = re.search(rf"<{element}>(.*?)</{element}>", html, re.DOTALL)[1].split("\n")
                written = []
                for name in names:
                    with open(os.path.join(SOURCE_DIR, "web", name), encoding="utf-8") as file:
                        written += [line.strip() for line in file if line.strip()
                                    and (not line.strip().startswith(comment) or "SPDX-" in line)]
                self.assertEqual([line for line in carried if line], written)
                self.assertEqual([line for line in carried if line.startswith(comment)],
                                 [f"{comment} {COPYRIGHT_TAG} 2026 The permlist authors{' */' * (comment == '/*')}",
                                  f"{comment} {LICENCE_TAG} MIT{' */' * (comment == '/*')}"] * len(names))
                self.assertFalse([line for line in carried if line != line.strip()])

    def test_a_parts_licence_text_is_kept_whole_and_other_comments_dropped(self):
        part = "\n".join([
            f"// {COPYRIGHT_WORD} (c) 2020 Some One",
            "// Redistribution and use in source and binary forms, with or without",
            "// modification, are permitted provided that the following conditions are met:",
            "//   1. Redistributions of source code must retain the above copyright notice.",
            f"// {LICENCE_TAG} BSD-3-Clause",
            "",
            "  // What the next line does, for its reader only.",
            "  const value = 1;",
            f"// {COPYRIGHT_TAG} 2026 Another One",
            "",
        ])
        self.assertEqual(assemble_page.compact(part, re.compile(r"//")).split("\n"), [
            f"// {COPYRIGHT_WORD} (c) 2020 Some One",
            "// Redistribution and use in source and binary forms, with or without",
            "// modification, are permitted provided that the following conditions are met:",
            "//   1. Redistributions of source code must retain the above copyright notice.",
            f"// {LICENCE_TAG} BSD-3-Clause",
            "const value = 1;",
            f"// {COPYRIGHT_TAG} 2026 Another One",
            "",
        ])


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(PageAssembly))


if __name__ == "__main__":
    sys.exit(main())
