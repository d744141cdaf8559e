#!/usr/bin/env python3
"""Checks that the Windows program is a 32-bit console program that any Windows can start.

Usage: windows_binary_test.py --objdump i686-w64-mingw32-objdump PROGRAM.exe
"""

import argparse
import re
import subprocess
import sys
import unittest

# DLLs that every Windows has; the C++ and GCC runtimes must be linked in, not imported.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}

config = argparse.Namespace()


class WindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = subprocess.run([config.objdump, "-p", config.program], capture_output=True,
                                     text=True, check=True).stdout

    def test_is_a_32_bit_console_program_for_intel_386(self):
        self.assertRegex(self.headers, r"file format pei-i386")
        self.assertRegex(self.headers, r"Magic\s+010b\s+\(PE32\)")
        self.assertRegex(self.headers, r"Subsystem\s+00000003\s+\(Windows CUI\)")

    def test_imports_only_dlls_that_every_windows_has(self):
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", self.headers)}

        self.assertIn("kernel32.dll", imported)
        self.assertLessEqual(imported, SYSTEM_DLLS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("program")
    arguments = parser.parse_args()
    config.objdump = arguments.objdump
    config.program = arguments.program
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(WindowsProgram)
    return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
