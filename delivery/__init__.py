# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What permlist's delivery knows, and what it does with it: the model of the CPUs, the roots,
the version and the release's files (model), this machine's Debian archive (archive), the roots
themselves and the commands run in them (roots), what a Debian system says of itself (dpkg), the
third-party code in each download (link_map, licence_terms, third_party), its notices (notices),
sources (sources) and bill of materials (bill_of_materials), the record of what built a release (record),
signatures (signing), the release's workspace (workspace), its Debian packages (debian_packages)
and apt repository (apt_repository), the release's steps (release), CI's gates (ci), and the one
kind of failure they report (refused). `python3 -m delivery --help` lists what it runs."""
