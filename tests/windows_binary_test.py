#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Checks the Windows program's headers: a 32-bit console program that any Windows can start, with
the project's version in the version information that Windows shows in its Properties.

Usage: windows_binary_test.py --objdump i686-w64-mingw32-objdump --version X.Y.Z PROGRAM.exe
"""

import argparse
import re
import struct
import subprocess
import sys
import unittest

# DLLs that every Windows has; the C++ and GCC runtimes must be linked in, not imported.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}
RT_VERSION = 16
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD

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


def version_resource(image):
    """The bytes of the image's first RT_VERSION resource, found by walking its resource tree."""
    header = struct.unpack_from("<I", image, 0x3C)[0]
    section_count, _, _, _, optional_size = struct.unpack_from("<HIIIH", image, header + 6)
    optional = header + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x10B:
        raise ValueError("not a PE32 image")
    resources_rva = struct.unpack_from("<I", image, optional + 96 + 2 * 8)[0]
    sections = [struct.unpack_from("<IIII", image, optional + optional_size + 40 * index + 8)
                for index in range(section_count)]

    def offset(rva):
        for virtual_size, address, raw_size, raw_offset in sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw_offset + rva - address
        raise ValueError(f"no section holds RVA {rva:#x}")

    root = offset(resources_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, root + directory + 12)
        for index in range(named + numbered):
            yield struct.unpack_from("<II", image, root + directory + 16 + 8 * index)

    def first_leaf(directory):
        _, target = next(entries(directory))
        return first_leaf(target & 0x7FFFFFFF) if target & 0x80000000 else target

    for identifier, target in entries(0):
        if identifier == RT_VERSION:
            data_rva, size = struct.unpack_from("<II", image, root + first_leaf(target & 0x7FFFFFFF))
            return image[offset(data_rva):offset(data_rva) + size]
    raise ValueError("the image has no version resource")


def version_block(data, start=0):
    """One block of a VS_VERSIONINFO tree: its key, its value and its children."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, start)
    key_end = start + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[start + 6:key_end].decode("utf-16-le")
    value_start = (key_end + 2 + 3) & ~3
    # Text values count UTF-16 units, including the terminating zero; binary ones count bytes.
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[value_start:value_start + value_size]
    if value_type == 1:
        value = value.decode("utf-16-le").rstrip("\0")
    children, child = [], (value_start + value_size + 3) & ~3
    while child < start + length:
        block = version_block(data, child)
        children.append(block)
        child = (child + block["length"] + 3) & ~3
    return {"key": key, "value": value, "children": children, "length": length}


class VersionInformation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(config.program, "rb") as program:
            cls.root = version_block(version_resource(program.read()))

    def strings(self):
        (string_file_info,) = [block for block in self.root["children"] if block["key"] == "StringFileInfo"]
        (table,) = string_file_info["children"]
        return {entry["key"]: entry["value"] for entry in table["children"]}

    def test_fixed_part_holds_the_project_version(self):
        self.assertEqual(self.root["key"], "VS_VERSION_INFO")
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", self.root["value"])
        expected = [int(part) for part in config.version.split(".")] + [0]

        self.assertEqual(signature, FIXED_FILE_INFO_SIGNATURE)
        for most, least in ((file_ms, file_ls), (product_ms, product_ls)):
            self.assertEqual([most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF], expected)

    def test_strings_name_the_program_its_makers_and_the_project_version(self):
        strings = self.strings()

        self.assertEqual(strings["FileVersion"], config.version)
        self.assertEqual(strings["ProductVersion"], config.version)
        self.assertEqual(strings["ProductName"], "permlist")
        self.assertEqual(strings["OriginalFilename"], "permlist.exe")
        self.assertIn("permutation", strings["FileDescription"])
        self.assertIn("The permlist authors", strings["CompanyName"])
        self.assertIn("MIT", strings["LegalCopyright"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--version", required=True, help="the version the project declares")
    parser.add_argument("program")
    arguments = parser.parse_args()
    config.objdump = arguments.objdump
    config.version = arguments.version
    config.program = arguments.program
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in (WindowsProgram, VersionInformation))
    return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
