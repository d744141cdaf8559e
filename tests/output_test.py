#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of the listing program as a user runs it: the bytes it writes and how it ends.

Usage: output_test.py --program PATH --line-end lf|crlf [--launcher CMD [--in-process]] [--preload LIB] GROUP...
where each GROUP is one of the TestCase classes below. Exits 0 when every test passed, 77 when
some were skipped (their tools are missing here) and none failed, and 1 otherwise.
"""

import argparse
import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from program_runs import (LINE_ENDS, RUN_SECONDS, SENTENCE, expected_lines, expected_output, run_command,
                          run_counting_writes_under_qemu, run_suite, run_under_strace)

config = argparse.Namespace()


def run(arguments=(), **options):
    """Runs the program as a user would, through the launcher if there is one; see run_command."""
    return run_command([*config.launcher, config.launched, *arguments], cwd=config.start_folder,
                       timeout=config.run_seconds, **options)


# The drive by which Wine reaches the Windows program. Wine reads a path it is handed, and the
# folder it starts in, in the locale's character set, which may not hold the letters of the
# program's folder (내 or ü in the POSIX locale); a drive is a link in Wine's prefix, which it
# follows as the bytes it holds.
WINE_DRIVE = "p:"


def reach_through_a_wine_drive(program):
    """Links WINE_DRIVE in Wine's prefix to PROGRAM's folder, as one rename that tests running at
    once may each make; returns PROGRAM's name on that drive."""
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    link = os.path.join(prefix, "dosdevices", WINE_DRIVE)
    partial = f"{link}.{os.getpid()}"
    os.symlink(os.path.dirname(os.path.abspath(program)), partial)
    os.replace(partial, link)
    return f"{WINE_DRIVE}\\{os.path.basename(program)}"


def require_native(test):
    if config.launcher:
        test.skipTest("looks at the process itself, which a launcher stands between")


def require_own_process(test):
    if config.launcher and not config.in_process:
        test.skipTest("needs the program's own process limits and signals, which this launcher does not pass on")


class ExactOutput(unittest.TestCase):
    def test_writes_every_permutation_then_the_sentence_and_succeeds(self):
        result = run()

        self.assertEqual(result.stdout, expected_output(config.line_end))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_output_has_the_published_shape(self):
        lines = run().stdout.split(config.line_end)

        self.assertEqual(lines.pop(), b"", "the output ends with a line end")
        self.assertEqual(len(lines), 25)
        self.assertEqual(sum(len(line) + len(config.line_end) for line in lines),
                         {b"\n": 248, b"\r\n": 273}[config.line_end])
        known = {1: b"0,1,2,3,", 2: b"0,1,3,2,", 3: b"0,2,1,3,", 4: b"0,2,3,1,", 5: b"0,3,1,2,",
                 6: b"0,3,2,1,", 7: b"1,0,2,3,", 22: b"3,1,2,0,", 23: b"3,2,0,1,", 24: b"3,2,1,0,"}
        for number, text in known.items():
            self.assertEqual(lines[number - 1], text, f"line {number}")
        self.assertTrue(all(line.endswith(b",") for line in lines[:24]))
        closing = lines[24]
        self.assertEqual(len(closing), 31)
        self.assertEqual(closing.decode("cp949"), SENTENCE)
        self.assertNotIn(b",", closing)
        self.assertNotIn(b"\0", closing)


class OneWritePerLine(unittest.TestCase):
    def test_each_line_reaches_standard_output_in_its_own_write(self):
        require_native(self)
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")

        # LeakSanitizer, in a sanitized build, cannot work under a tracer.
        traced, writes, complaints = run_under_strace([config.program],
                                                      env={**os.environ, "ASAN_OPTIONS": "detect_leaks=0"})
        if any("Operation not permitted" in complaint for complaint in complaints):
            self.skipTest("this machine does not allow ptrace: " + " ".join(complaints))

        self.assertEqual(traced.returncode, 0, complaints)
        self.assertEqual(traced.stdout, expected_output(config.line_end))
        self.assertEqual(writes, [line + config.line_end for line in expected_lines()])


class OneWritePerLineUnderQemu(unittest.TestCase):
    """Counts the program's writes to standard output in qemu-user's own system call trace."""

    def test_each_line_reaches_standard_output_in_its_own_write(self):
        if not config.launcher:
            self.skipTest("needs --launcher qemu-CPU")
        result, writes = run_counting_writes_under_qemu(config.launcher, config.program)

        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, expected_output(config.line_end))
        self.assertEqual(writes, 25)


class OneWritePerLineUnderWine(unittest.TestCase):
    """Counts the Windows program's own WriteFile and WriteConsole calls in Wine's relay trace."""

    TRACE_CHANNELS = "+pid,+loaddll,+relay"
    LOADED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"(?:[^"]*\\)?([^"\\]+)"')
    WRITE = re.compile(r"^([0-9a-f]+):[0-9a-f]+:Call (?:KERNEL32|KERNELBASE)\.(?:WriteFile|WriteConsole[AW])\(",
                       re.IGNORECASE)

    def setUp(self):
        require_wine(self)

    def counting_writes(self):
        """A tracer's line reader, and a function that gives the writes that the program's own
        process made: Wine starts processes of its own around the program, and they write too."""
        name = os.path.basename(config.program).lower()
        program_processes, writes = set(), {}

        def trace(line):
            text = line.decode(errors="replace")
            if (loaded := self.LOADED.match(text)) and loaded[2].lower() == name:
                program_processes.add(loaded[1])
            elif write := self.WRITE.match(text):
                writes[write[1]] = writes.get(write[1], 0) + 1

        def program_writes():
            self.assertEqual(len(program_processes), 1, "the trace shows the program loaded in one process")
            return sum(writes.get(process, 0) for process in program_processes)

        return trace, program_writes

    def test_a_console_gets_one_write_per_line(self):
        trace, program_writes = self.counting_writes()
        result, shown = run_in_wine_console(949, env={**os.environ, "WINEDEBUG": self.TRACE_CHANNELS}, trace=trace)

        self.assertEqual(result.returncode, 0)
        self.assertEqual(program_writes(), 25)
        self.assertEqual(shown, [line.decode("cp949") for line in expected_lines()])

    def test_a_pipe_gets_one_write_per_line(self):
        trace, program_writes = self.counting_writes()
        result = run(stdout=subprocess.PIPE, env={**os.environ, "WINEDEBUG": self.TRACE_CHANNELS}, trace=trace)

        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, expected_output(config.line_end))
        self.assertEqual(program_writes(), 25)


def require_wine(test):
    if not config.launcher:
        test.skipTest("needs --launcher wine")


def run_in_wine_console(code_page, env=None, trace=None):
    """Runs the Windows program in Wine's console on a pseudo-terminal whose locale is C.UTF-8,
    after `chcp CODE_PAGE` in the same console, as a person at a Windows console would. Wine's
    console turns what a program writes into UTF-8 through the console's code page, so what the
    terminal gets is what a Windows console shows. Returns the result and the lines shown after
    chcp's answer; skips the test when chcp does not answer that the code page is in use."""
    settings = {name: value for name, value in (env or os.environ).items()
                if not (name.startswith("LC_") or name in ("LANG", "LANGUAGE"))}
    console, terminal = pty.openpty()
    try:
        # On its drive, so that no character of its folder's path means anything to cmd.
        result = run_command([*config.launcher, "cmd", "/c", f"chcp {code_page} & {config.launched}"],
                             stdout=terminal, env={**settings, "LANG": "C.UTF-8"}, trace=trace,
                             cwd=config.start_folder, timeout=config.run_seconds)
        os.close(terminal)
        terminal = None
        shown = b""
        # What was written waits in the terminal; past it, reading fails instead of ending.
        while chunk := read_or_nothing(console):
            shown += chunk
    finally:
        os.close(console)
        if terminal is not None:
            os.close(terminal)
    # The console draws the text with control sequences of its own, and ends each line in CR CR LF.
    lines = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\r", "", shown.decode("utf-8", errors="replace")).split("\n")
    answer = f"Active code page: {code_page}"
    if answer not in lines:
        raise unittest.SkipTest(f"Wine's chcp did not answer '{answer}' on a pseudo-terminal: it showed {lines[:3]}")
    shown_lines = lines[lines.index(answer) + 1:]
    while shown_lines and not shown_lines[-1]:
        shown_lines.pop()
    return result, shown_lines


def read_or_nothing(descriptor):
    try:
        return os.read(descriptor, 65536)
    except OSError:
        return b""


class WindowsConsole(unittest.TestCase):
    """What a person sees at a Windows console: the same bytes, shown through the console's code page."""

    def setUp(self):
        require_wine(self)

    def test_in_code_page_949_the_listing_then_the_sentence_in_korean(self):
        result, shown = run_in_wine_console(949)

        self.assertEqual(result.returncode, 0)
        self.assertEqual(shown[:24], [line.decode("ascii") for line in expected_lines()[:24]])
        self.assertEqual(shown[24:], [SENTENCE])

    def test_in_code_page_437_the_same_bytes_as_that_code_page_reads_them(self):
        result, shown = run_in_wine_console(437)

        self.assertEqual(result.returncode, 0)
        self.assertEqual(shown, [line.decode("cp437") for line in expected_lines()])
        self.assertNotIn(SENTENCE, shown, "the program sets no code page of its own")


class InputsIgnored(unittest.TestCase):
    ARGUMENT_LISTS = [
        [""],
        ["--help"],
        ["-h", "--version", "-"],
        ["--", "-n", "3"],
        [b"\xff\xfe\x80 not UTF-8"],
        ["키보루씨"],
        ["%s%n%d", "\\x00", "$HOME", "*"],
        ["two\nlines", "tab\there"],
        ["x" * 20000],
        [str(count) for count in range(200)],
    ]

    def assert_unchanged(self, result):
        self.assertEqual(result.stdout, expected_output(config.line_end))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_arguments_change_nothing(self):
        for arguments in self.ARGUMENT_LISTS:
            with self.subTest(arguments=arguments):
                self.assert_unchanged(run(arguments))

    def test_waiting_input_changes_nothing(self):
        with tempfile.TemporaryFile() as waiting:
            waiting.write(b"3,2,1,0,\n" * 100 + b"\xff\x00\x1a")
            waiting.seek(0)
            self.assert_unchanged(run(stdin=waiting))

    def test_endless_or_absent_input_is_never_read(self):
        with self.subTest(stdin="closed"):
            self.assert_unchanged(run(preexec_fn=lambda: os.close(0)))
        with self.subTest(stdin="/dev/zero"), open("/dev/zero", "rb") as endless:
            self.assert_unchanged(run(stdin=endless))
        with self.subTest(stdin="a pipe nobody writes to"):
            reader, writer = os.pipe()
            try:
                self.assert_unchanged(run(stdin=reader))
            finally:
                os.close(reader)
                os.close(writer)

    def test_locale_settings_change_nothing(self):
        plain = {name: value for name, value in os.environ.items()
                 if not (name.startswith("LC_") or name in ("LANG", "LANGUAGE"))}
        settings = [
            {"LC_ALL": "C.UTF-8"},
            {"LANG": "C.UTF-8", "LC_NUMERIC": "C.UTF-8"},
            {"LC_ALL": "ko_KR.CP949"},
            {"LANG": "xx_YY.no-such-locale", "LC_NUMERIC": "de_DE.UTF-8"},
        ]
        for setting in settings:
            with self.subTest(setting=setting):
                self.assert_unchanged(run(env={**plain, **setting}))


def assert_failure_reported(test, result, subject):
    """The program ended with status 1 and said why, about SUBJECT, in one line on standard error."""
    test.assertEqual(result.returncode, 1)
    test.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
    test.assertTrue(result.stderr.endswith(b"\n"), result.stderr)
    test.assertIn(subject, result.stderr)


class OutputErrors(unittest.TestCase):
    def test_closed_standard_output_is_reported(self):
        result = run(stdout=None, preexec_fn=lambda: os.close(1))

        assert_failure_reported(self, result, b"standard output")

    def test_full_disk_is_reported(self):
        with open("/dev/full", "wb") as full:
            result = run(stdout=full)

        assert_failure_reported(self, result, b"standard output")


class OutputCutShort(unittest.TestCase):
    """Output that stops part-way through limits and signals of the program's own Unix process."""

    def test_disk_filling_up_part_way_is_reported_after_what_fitted(self):
        require_own_process(self)
        limit = 100

        def limit_file_size():
            # Past the limit a write then fails with EFBIG instead of killing the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        with tempfile.TemporaryFile() as output:
            result = run(stdout=output, preexec_fn=limit_file_size)
            output.seek(0)
            written = output.read()

        assert_failure_reported(self, result, b"standard output")
        self.assertEqual(written, expected_output(config.line_end)[:limit])

    def test_reader_that_went_away_ends_the_program_by_sigpipe(self):
        require_own_process(self)
        reader, writer = os.pipe()
        os.close(reader)
        try:
            result = run(stdout=writer)
        finally:
            os.close(writer)

        self.assertEqual(result.returncode, -signal.SIGPIPE)


class AllocationFailure(unittest.TestCase):
    def test_refused_allocation_is_reported_before_any_output(self):
        require_native(self)
        if not config.preload:
            self.skipTest("needs --preload with a library that refuses the allocation")
        # The loader splits LD_PRELOAD at spaces as well as colons, and a build folder's path may
        # hold a space: the library is named bare and found in LD_LIBRARY_PATH, split at colons alone.
        folder, name = os.path.split(os.path.abspath(config.preload))
        searched = os.pathsep.join(filter(None, [folder, os.environ.get("LD_LIBRARY_PATH")]))
        result = run(env={**os.environ, "LD_PRELOAD": name, "LD_LIBRARY_PATH": searched})

        assert_failure_reported(self, result, b"memory")
        self.assertEqual(result.stdout, b"")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--line-end", choices=LINE_ENDS, required=True)
    parser.add_argument("--launcher", action="append", default=[],
                        help="a command that runs the program, such as wine (repeat for its arguments)")
    parser.add_argument("--in-process", action="store_true",
                        help="the launcher runs the program inside its own process, as qemu-user does, so that "
                             "process limits and signals reach the program")
    parser.add_argument("--preload", help="a shared library that refuses the program's allocation")
    parser.add_argument("groups", nargs="+", metavar="GROUP")
    arguments = parser.parse_args()
    config.program = arguments.program
    config.line_end = LINE_ENDS[arguments.line_end]
    config.launcher = arguments.launcher
    config.in_process = arguments.in_process
    kind = "native" if not config.launcher else "qemu-user" if config.in_process else "wine"
    config.run_seconds = RUN_SECONDS[kind]
    # Under Wine, started in a folder whose name it reads in any locale.
    config.launched = reach_through_a_wine_drive(config.program) if kind == "wine" else config.program
    config.start_folder = "/" if kind == "wine" else None
    config.preload = arguments.preload
    suite = unittest.defaultTestLoader.loadTestsFromNames(arguments.groups, sys.modules[__name__])
    return run_suite(suite)


if __name__ == "__main__":
    sys.exit(main())
