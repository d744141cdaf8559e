# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The delivery's entry point:

  python3 -m delivery release [--sign KEY]   build/dist/, the release (scripts/release.sh)
  python3 -m delivery roots                  make the roots that are missing or out of date
  python3 -m delivery cross-compilers        the other CPUs' cross compilers, a package a line
  python3 -m delivery presets [FILE]         write each CPU's presets, from packaging/targets.tsv,
                                             to cmake/cpu-presets.json (or FILE)
  python3 -m delivery documents              write the documents' parts that say what the model
                                             holds of the Debian releases (delivery/documents.py)
  python3 -m delivery page-tools             the packages that build and test the learner's page, a line each
  python3 -m delivery web-test-packages [--fetch]
                                             the folder of the page's test packages; with
                                             --fetch, fill it from the npm registry (the set-up)
  python3 -m delivery missing-file           the file apt could not fetch, in what it said (input)
  python3 -m delivery ci [CTEST OPTION...]   CI's gates, under CTest
"""

import importlib.util
import os
import signal
import sys

from . import model
from .refused import Refused


def stopped_before_it_began(number, _frame):
    """A release stopped while Python starts it, before it has made anything, in one line."""
    print(f"release: stopped by {signal.Signals(number).name}; nothing was published", file=sys.stderr, flush=True)
    os._exit(128 + number)


def said_in_one_line(command, action, refusals=Refused):
    """Runs ACTION: 0 where it succeeds, 1 with its refusal in one line naming COMMAND where not."""
    try:
        action()
    except refusals as refusal:
        print(f"{command}: {refusal}", file=sys.stderr)
        return 1
    return 0


def main(arguments):
    command, rest = (arguments[0], arguments[1:]) if arguments else ("", [])
    if command == "release":
        # Until the release's own handlers take over, as it begins.
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, stopped_before_it_began)
    if command in ("release", "ci"):
        # python3-debian, which reads Debian's formats.
        if importlib.util.find_spec("debian") is None:
            print(f"delivery: {sys.executable} has no python3-debian: run it with Debian's /usr/bin/python3, "
                  "for which scripts/install-dependencies.sh installs it", file=sys.stderr)
            return 1
    if command == "release":
        from . import release
        return release.main(rest)
    if command == "roots":
        from . import roots
        return said_in_one_line("roots", roots.make_roots)
    if command == "cross-compilers":
        print("\n".join(f"g++-{cpu.triplet}" for cpu in model.CPUS if cpu.debian != model.HOST_ARCHITECTURE))
        return 0
    if command == "page-tools":
        print("\n".join((*model.PAGE_TOOLS, *model.PAGE_TEST_TOOLS)))
        return 0
    if command == "presets" and len(rest) <= 1 and not any(option.startswith("-") for option in rest):
        from . import presets
        presets.write_presets(*rest)
        return 0
    if command == "web-test-packages" and rest in ([], ["--fetch"]):
        if not rest:
            print(model.web_test_packages_folder())
            return 0
        from . import web_packages

        def fetch():
            if web_packages.fetch():
                print(f"The page's test packages are in {model.web_test_packages_folder()}")
        return said_in_one_line("web-test-packages", fetch)
    if command == "documents" and not rest:
        from . import documents
        return said_in_one_line("documents", documents.write_documents, ValueError)
    if command == "missing-file":
        from . import archive
        print(archive.missing_in(sys.stdin.read()))
        return 0
    if command == "ci":
        from . import ci
        return ci.main(rest)
    print(__doc__.strip(), file=sys.stderr if command not in ("-h", "--help") else sys.stdout)
    return 0 if command in ("-h", "--help") else 2


sys.exit(main(sys.argv[1:]))
