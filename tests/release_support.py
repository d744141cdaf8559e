# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""What the release tests share: a throwaway OpenPGP keyring, and PATHs that lack a program or
put a stub of it first."""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile


class Keyring:
    """A temporary GNUPGHOME with throwaway keys, which lives and dies with its folder."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.folder.name, "gnupg")
        os.mkdir(self.home, 0o700)
        self.environment = {**os.environ, "GNUPGHOME": self.home}

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def gpg(self, *arguments, **options):
        return subprocess.run(["gpg", "--batch", "--homedir", self.home, *arguments], capture_output=True,
                              check=True, timeout=60, **options)

    def make_key(self, name, usage, passphrase=""):
        """Makes an ed25519 key with the given usage and returns its fingerprint."""
        user_id = f"{name} <{name.replace(' ', '.')}@example.invalid>"
        self.gpg("--pinentry-mode", "loopback", "--passphrase", passphrase, "--quick-generate-key", user_id,
                 "ed25519", usage, "never")
        # The agent would otherwise remember the passphrase it was just given.
        subprocess.run(["gpgconf", "--homedir", self.home, "--kill", "gpg-agent"], capture_output=True, check=True)
        listing = self.gpg("--with-colons", "--list-secret-keys", f"={user_id}")
        return re.search(r"^fpr:(?:[^:]*:){8}([0-9A-F]{40}):", listing.stdout.decode(), re.MULTILINE)[1]

    def export(self, key):
        """A keyring file that holds KEY's public key alone."""
        path = os.path.join(self.folder.name, "public-key.gpg")
        self.gpg("--output", path, "--export", key)
        return path

    def close(self):
        subprocess.run(["gpgconf", "--homedir", self.home, "--kill", "all"], capture_output=True, check=False)
        self.folder.cleanup()


@contextlib.contextmanager
def path_without(*missing):
    """A PATH that finds every program the current one does, but the MISSING ones."""
    with tempfile.TemporaryDirectory() as folder:
        for place in os.environ["PATH"].split(os.pathsep):
            for name in os.listdir(place) if os.path.isdir(place) else []:
                if name not in missing and not os.path.lexists(os.path.join(folder, name)):
                    os.symlink(os.path.join(place, name), os.path.join(folder, name))
        yield folder


@contextlib.contextmanager
def path_with_stub(name, script):
    """A PATH on which NAME is a shell script that runs SCRIPT first, and the real NAME after it."""
    with tempfile.TemporaryDirectory() as folder:
        stub = os.path.join(folder, name)
        with open(stub, "w", encoding="utf-8") as text:
            text.write(f'#!/bin/sh\n{script}exec {shutil.which(name)} "$@"\n')
        os.chmod(stub, 0o755)
        yield folder + os.pathsep + os.environ["PATH"]
