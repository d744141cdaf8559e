#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of delivery/own_papers.py: what a download's notices, its Debian copyright file and the
bill of materials say of what went into the program's own code, the copyright file read back by
python-debian's own parser of Debian's machine-readable format.

Usage: own_papers_test.py
"""

import os
import sys
import tempfile
import unittest

from debian import copyright as debian_copyright

from program_runs import run_suite
from third_party_root import write_file

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from delivery import own_papers  # noqa: E402
from delivery.bill_of_materials import purl  # noqa: E402

APACHE_TEXT = "Apache License\nVersion 2.0, January 2004\n\nTERMS AND CONDITIONS FOR USE\n"
NOTICE_TEXT = "tinyhash\nCopyright 2019 Another Project's Authors\n\nThis product includes software developed elsewhere.\n"
BSD_TEXT = "Redistribution and use in source and binary forms are permitted.\n\nTHIS SOFTWARE IS PROVIDED AS IS.\n"
EXPAT = ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\nUpstream-Name: permlist\n\n"
         "Files: *\nCopyright: 2026 The permlist authors\nLicense: Expat\n Permission is hereby granted.\n")


class OwnPapers(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.top = folder.name
        self.write("root/usr/share/doc/libstdc++-12-dev/copyright", "GCC RUNTIME LIBRARY EXCEPTION, gcc's words\n")
        self.write("root/usr/share/common-licenses/GPL-3", "The GPL, version 3\n")
        self.write("root/usr/share/doc/linux-libc-dev/copyright", "Linux's copyright file\n")
        self.write("tree/LICENSES/MIT.txt", "MIT License\n\nCopyright (c) 2026 The permlist authors\n\nPermission is granted.\n")
        self.write("tree/LICENSES/BSD-3-Clause.txt", BSD_TEXT)
        self.write("tree/LICENSES/Apache-2.0.txt", APACHE_TEXT)
        self.write("tree/third_party/tinyhash/NOTICE", NOTICE_TEXT)
        self.own = {
            "root": os.path.join(self.top, "root"), "tree_folder": os.path.join(self.top, "tree"), "distro": "debian-12",
            "compiled_in": [{"package": "libstdc++-12-dev", "source": "gcc-12", "version": "12.2.0-14",
                             "architecture": "amd64", "copyright": "/usr/share/doc/libstdc++-12-dev/copyright",
                             "texts": ["GPL-3"],
                             "terms": [{"licence": "GPL-3.0-or-later WITH GCC-exception-3.1",
                                        "where": "gcc's Debian copyright file",
                                        "files": ["/usr/include/c++/12/bits/stl_algobase.h"], "copyright": []}]},
                            {"package": "linux-libc-dev", "source": "linux", "version": "6.1.76-1",
                             "architecture": "amd64", "copyright": "/usr/share/doc/linux-libc-dev/copyright",
                             "texts": [], "notices": [],
                             "terms": [{"licence": "MIT", "where": "its own SPDX line",
                                        "files": ["/usr/include/linux/vbox_err.h"],
                                        "copyright": ["Copyright (C) 2017 Oracle Corporation"]}]}],
            "tree": [{"file": "src/borrowed.cpp", "licence": "BSD-3-Clause",
                      "copyright": ["SPDX-FileCopyrightText: 2019 Another Project's Authors"],
                      "texts": ["LICENSES/BSD-3-Clause.txt"], "notices": []},
                     {"file": "third_party/tinyhash/tinyhash.cpp", "licence": "Apache-2.0",
                      "copyright": ["SPDX-FileCopyrightText: 2019 Another Project's Authors"],
                      "texts": ["LICENSES/Apache-2.0.txt"], "notices": ["third_party/tinyhash/NOTICE"]}]}

    def write(self, path, text):
        return write_file(self.top, path, text)

    def test_the_notices_name_each_package_and_tree_file_with_their_terms_and_texts(self):
        lines = own_papers.notice_lines(self.own)
        text = "\n".join(lines + own_papers.notice_texts(self.own, lines))

        self.assertIn("Compiled into permlist's own code", text)
        self.assertIn("libstdc++-12-dev 12.2.0-14 amd64 (source gcc-12, debian-12)", text)
        # Lines are wrapped between words, never within a path.
        self.assertIn("GPL-3.0-or-later WITH GCC-exception-3.1, as gcc's Debian copyright file says: "
                      "/usr/include/c++/12/bits/stl_algobase.h", " ".join(text.split()))
        self.assertIn("\n  /usr/include/c++/12/bits/stl_algobase.h\n", text)
        self.assertIn("MIT, as its own SPDX line says: /usr/include/linux/vbox_err.h\n    Copyright (C) 2017 Oracle "
                      "Corporation\n", text)
        self.assertIn("src/borrowed.cpp: BSD-3-Clause\n  SPDX-FileCopyrightText: 2019 Another Project's Authors", text)
        self.assertIn("third_party/tinyhash/tinyhash.cpp: Apache-2.0\n  SPDX-FileCopyrightText: 2019 Another Project's "
                      "Authors\n  NOTICE: third_party/tinyhash/NOTICE\n", text)
        for carried in ("GCC RUNTIME LIBRARY EXCEPTION, gcc's words", "The GPL, version 3", BSD_TEXT.strip(),
                        APACHE_TEXT.strip(), NOTICE_TEXT.strip()):
            self.assertEqual(text.count(carried), 1, carried)

    def test_a_text_the_notices_carry_already_is_not_carried_twice(self):
        given = ["The GPL, version 3"]

        self.assertNotIn("The GPL, version 3", own_papers.notice_texts(self.own, given))

    def test_nothing_is_said_where_nothing_went_in(self):
        self.own.update(compiled_in=[], tree=[])

        self.assertEqual(own_papers.notice_lines(self.own), [])
        self.assertEqual(own_papers.copyright_stanzas(self.own), "")

    def test_the_debian_copyright_file_gains_a_stanza_of_each_file_that_debian_reads(self):
        path = self.write("copyright", EXPAT)

        own_papers.add_copyright_stanzas(path, self.own)

        with open(path, encoding="utf-8") as written:
            parsed = debian_copyright.Copyright(written, strict=True)
        stanza = parsed.find_files_paragraph("src/borrowed.cpp")
        self.assertEqual(stanza.license.synopsis, "BSD-3-Clause")
        self.assertEqual(stanza.license.text.strip(), BSD_TEXT.strip())
        self.assertEqual(stanza.copyright.strip(), "2019 Another Project's Authors")
        self.assertEqual(parsed.find_files_paragraph("src/main.cpp").license.synopsis, "Expat")
        # Debian has Apache-2.0's text in every system: the file refers to it there, and carries the NOTICE whole.
        stanza = parsed.find_files_paragraph("third_party/tinyhash/tinyhash.cpp")
        self.assertEqual(stanza.license.synopsis, "Apache-2.0")
        self.assertIn("/usr/share/common-licenses/Apache-2.0", stanza.license.text)
        self.assertNotIn("TERMS AND CONDITIONS", stanza.license.text)
        comment = "\n".join("" if line.strip() == "." else line.strip() for line in stanza.comment.splitlines())
        self.assertIn(NOTICE_TEXT.strip(), comment)

    def test_a_file_of_another_holder_under_permlists_licence_has_the_licence_without_permlists_copyright(self):
        self.own["tree"] = [{"file": "third_party/splitmix/splitmix.cpp", "licence": "MIT", "texts": ["LICENSES/MIT.txt"],
                             "copyright": ["SPDX-FileCopyrightText: 2015 Example Author"], "notices": []}]
        path = self.write("copyright", EXPAT)

        own_papers.add_copyright_stanzas(path, self.own)

        with open(path, encoding="utf-8") as written:
            stanza = debian_copyright.Copyright(written, strict=True).find_files_paragraph("third_party/splitmix/splitmix.cpp")
        self.assertEqual(stanza.copyright.strip(), "2015 Example Author")
        self.assertEqual(stanza.license.text.strip(), "MIT License\n\nPermission is granted.")

    def test_the_bill_lists_each_package_by_its_package_url_and_each_tree_file(self):
        components = {component["name"]: component
                      for component in own_papers.bom_components("permlist.tar.gz", self.own, purl)}

        package = components["libstdc++-12-dev"]
        self.assertEqual(package["purl"], "pkg:deb/debian/libstdc++-12-dev@12.2.0-14?arch=amd64&distro=debian-12")
        self.assertEqual(package["licenses"], [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}])
        self.assertEqual([entry["value"] for entry in package["properties"]], ["/usr/include/c++/12/bits/stl_algobase.h"])
        self.assertEqual(components["src/borrowed.cpp"]["licenses"], [{"expression": "BSD-3-Clause"}])
        self.assertIn("Another Project's Authors", components["src/borrowed.cpp"]["copyright"])
        self.assertEqual(components["third_party/tinyhash/tinyhash.cpp"]["properties"],
                         [{"name": "permlist:notice", "value": "third_party/tinyhash/NOTICE"}])
        self.assertEqual(components["linux-libc-dev"]["copyright"], "Copyright (C) 2017 Oracle Corporation")
        self.assertEqual(len({component["bom-ref"] for component in components.values()}), len(components))


def main():
    return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(OwnPapers))


if __name__ == "__main__":
    sys.exit(main())
