#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Tests of scripts/release.sh itself: with --sign, a signature that gpgv verifies with the public
key alone and a release that is the unsigned one byte for byte but for the signature; a second
release at once in its checkout refused; the refusals, of bad options, bad keys, a missing
emulator, a missing, outdated or damaged root; releases stopped by a signal or killed, which
must leave nothing in the roots; a disk that fills as the release publishes; the failures said in
the failing tool's own words (qemu's, git's) or found at the start (TMPDIR), a closed standard
output, a relative PERMLIST_ROOTS; what a checkout has not committed, named as left out; and a
clone made with core.autocrlf, which must release the same bytes and pass the README's commands.

Usage: release_script_test.py --checkout DIR --unsigned-dist DIST
Makes a signed release in DIR, a clone of the project, with throwaway keys made for the purpose
in a temporary GNUPGHOME, and compares it with DIST, an unsigned release of the same commit.
"""

import argparse
import filecmp
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock

from program_runs import expected_output, run_suite
from release_support import Keyring, path_with_stub, path_without
from targets import BUILD_ROOT, CPUS, ROOTS
from delivery import signing  # noqa: E402  (targets puts the source tree on the path)
from delivery.refused import Refused  # noqa: E402

# A whole release takes about 40 s here, and many minutes on two busy cores; this only catches one
# that hangs.
RELEASE_TIMEOUT_SECONDS = 2400
# A fingerprint that names no key in the test's keyring.
UNKNOWN_FINGERPRINT = "0123456789ABCDEF0123456789ABCDEF01234567"

config = argparse.Namespace()


def release(*arguments, env=None, checkout=None):
    return subprocess.run([os.path.join(checkout or config.checkout, "scripts", "release.sh"), *arguments],
                          stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=RELEASE_TIMEOUT_SECONDS,
                          check=False)


# How long a release may take to end once it is stopped: a few seconds; this only catches a hang.
STOP_TIMEOUT_SECONDS = 120


def start_release(*arguments, checkout=None, env=None):
    return subprocess.Popen([os.path.join(checkout or config.checkout, "scripts", "release.sh"), *arguments],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def read_until(process, opening):
    """The lines PROCESS writes on its standard output up to the first that begins with OPENING."""
    lines = []
    for line in process.stdout:
        lines.append(line)
        if line.startswith(opening):
            return lines
    raise AssertionError(f"the release ended before it said {opening!r}: {b''.join(lines)!r}")


def roots_tmp(root):
    return os.path.join(os.environ.get("PERMLIST_ROOTS") or "/var/cache/permlist", root, "tmp")


def in_the_roots():
    """{(root, name)} of what each root's /tmp holds."""
    return {(root, name) for root in ROOTS for name in os.listdir(roots_tmp(root))}


def lock_id(path):
    """How /proc/locks names the file PATH: its device, as major:minor in hex, and its inode."""
    status = os.stat(path)
    return f"{os.major(status.st_dev):02x}:{os.minor(status.st_dev):02x}:{status.st_ino}"


def flocked(pid=None):
    """{lock_id} of the files that are flock'ed (by the process PID, where one is named)."""
    held = set()
    with open("/proc/locks", encoding="utf-8") as locks:
        for fields in (line.split() for line in locks):
            # "1: FLOCK  ADVISORY  WRITE 1234 fe:00:1328145 0 EOF"; one waiting for it has "->" second.
            if fields[1] == "FLOCK" and (pid is None or fields[4] == str(pid)):
                held.add(fields[5])
    return held


def workspace_of(pid):
    """The name of the folder in the build root's /tmp that the release PID holds."""
    held = flocked(pid)
    for name in os.listdir(roots_tmp(BUILD_ROOT)):
        path = os.path.join(roots_tmp(BUILD_ROOT), name)
        if os.path.isdir(path) and lock_id(path) in held:
            return name
    return None


def left_in_the_roots(before):
    """What the roots' /tmp hold that was not there BEFORE ({(root, name)}) and that no live
    release holds (a live release's workspace is held in the build root), after what a live
    release of another checkout may be removing has had time to go."""
    deadline = time.monotonic() + 10
    while True:
        held = flocked()
        left = []
        for root, name in sorted(in_the_roots() - before):
            holder = os.path.join(roots_tmp(BUILD_ROOT), name)
            try:
                if os.path.isdir(holder) and lock_id(holder) in held:
                    continue
            except FileNotFoundError:
                pass
            left.append(os.path.join(roots_tmp(root), name))
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.5)


def wait_for_path(process, path):
    """Waits until PATH is there, while PROCESS runs."""
    while not os.path.exists(path):
        if process.poll() is not None:
            raise AssertionError(f"the release ended before it made {path}: {process.stderr.read()!r}")
        time.sleep(0.05)


def configuring(process):
    """Waits until the release PROCESS configures its first build, as its compiler checks run, and
    returns the name of its workspace."""
    read_until(process, b"made permlist-")
    name = workspace_of(process.pid)
    wait_for_path(process, os.path.join(roots_tmp(BUILD_ROOT), name, "build/windows/CMakeFiles"))
    return name


def building(process):
    """Waits until the release PROCESS builds, its first download made, and returns the name of
    its workspace."""
    read_until(process, b"made permlist-")
    name = workspace_of(process.pid)
    read_until(process, b"made permlist-")
    native = next(cpu for cpu in CPUS if cpu.debian == "amd64")
    wait_for_path(process, os.path.join(roots_tmp(BUILD_ROOT), name, "build", native.preset, "CMakeFiles"))
    return name


def build_folder():
    """{path: (size, modification time)} of everything in the checkout's build folder."""
    found = {}
    for place, folders, names in os.walk(os.path.join(config.checkout, "build")):
        for name in folders + names:
            status = os.lstat(os.path.join(place, name))
            found[os.path.relpath(os.path.join(place, name), config.checkout)] = (status.st_size, status.st_mtime_ns)
    return found


def dist(*name):
    return os.path.join(config.checkout, "build", "dist", *name)


def assert_refused(test, result, *words, before_building=True):
    """The release exited 1 with one line on standard error holding WORDS, and left no signature
    and no build/dist."""
    test.assertEqual(result.returncode, 1, result.stderr)
    if before_building:
        test.assertEqual(result.stdout, b"", "the release names each artefact it makes")
    test.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
    for word in words:
        test.assertIn(word.encode(), result.stderr)
    test.assertEqual(signatures_left(), [])
    test.assertFalse(os.path.exists(dist()), "a failed release leaves no build/dist")


# What --sign adds to a release, and nothing else does.
SIGNED_FILES = ["SHA256SUMS.asc", "InRelease", "Release.gpg", "permlist-archive-keyring.pgp"]


def signatures_left():
    """Every file under the checkout's build folder whose name begins like a signature's or the key's."""
    return [os.path.join(place, name) for place, _, names in os.walk(os.path.join(config.checkout, "build"))
            for name in names if name.startswith(tuple(SIGNED_FILES))]


def interrupted_gpg(signed):
    """A stub's script: gpg as it behaves when it is stopped part-way through signing the file
    named SIGNED: it has written the start of the signature, and fails. Every other call goes on
    to the real gpg."""
    return ('for input; do :; done\n'
            f'case $input in */{signed})\n'
            '    while [ "$1" != --output ]; do shift; done\n'
            '    echo "-----BEGIN PGP SIGNATURE-----" >"$2"\n'
            '    echo "gpg: signing failed: Operation cancelled" >&2\n'
            '    exit 2 ;;\n'
            'esac\n')


class SignedRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keyring = Keyring()
        # The first key in a keyring is gpg's default; the release must sign with the one it names.
        cls.default_key = cls.keyring.make_key("default signer", "sign")
        cls.release_key = cls.keyring.make_key("release signer", "sign")
        cls.public_keyring = cls.keyring.export(cls.release_key)
        first = start_release("--sign", cls.release_key, env=cls.keyring.environment)
        with first:
            # A second release in the same checkout, once the first is under way.
            said = read_until(first, b"made ")
            cls.build_before = build_folder()
            cls.second = release(env=cls.keyring.environment)
            cls.build_after = build_folder()
            rest, complained = first.communicate(timeout=RELEASE_TIMEOUT_SECONDS)
        cls.first_pid = first.pid
        cls.result = subprocess.CompletedProcess(first.args, first.returncode, b"".join(said) + rest, complained)

    @classmethod
    def tearDownClass(cls):
        cls.keyring.close()

    def gpgv(self, checksums, signature=None, keyring=None):
        return subprocess.run(["gpgv", "--keyring", keyring or self.public_keyring, "--status-fd", "1",
                               signature or dist("SHA256SUMS.asc"), *([checksums] if checksums else [])],
                              capture_output=True, check=False, timeout=60)

    def assert_made_by_the_release_key_alone(self, verified):
        self.assertEqual(verified.returncode, 0, verified.stderr)
        signers = re.findall(rb"^\[GNUPG:\] VALIDSIG ([0-9A-F]{40}) ", verified.stdout, re.MULTILINE)
        self.assertEqual(signers, [self.release_key.encode()])

    def test_a_second_release_at_once_refuses_naming_the_first_and_changes_nothing(self):
        self.assertEqual(self.second.returncode, 1, self.second.stderr)
        self.assertEqual(self.second.stdout, b"")
        self.assertEqual(self.second.stderr.count(b"\n"), 1, self.second.stderr)
        self.assertRegex(self.second.stderr, rb"^release: another release, process %d, is running in this checkout"
                         % self.first_pid)
        self.assertEqual(self.build_after, self.build_before)

    def test_release_succeeds_with_an_armoured_detached_signature(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        with open(dist("SHA256SUMS.asc"), "rb") as signature:
            self.assertTrue(signature.read().startswith(b"-----BEGIN PGP SIGNATURE-----\n"))

    def test_gpgv_verifies_it_with_the_public_key_alone_as_made_by_that_key(self):
        self.assert_made_by_the_release_key_alone(self.gpgv(dist("SHA256SUMS")))

    def test_the_repository_is_signed_inline_and_detached_by_the_key_it_publishes_and_by_no_other(self):
        published = dist("permlist-archive-keyring.pgp")
        with open(published, "rb") as key:
            self.assertFalse(key.read().startswith(b"-----BEGIN"), "apt's keyrings are binary")
        shown = subprocess.run(["gpg", "--batch", "--with-colons", "--show-keys", published], capture_output=True,
                               check=True, timeout=60).stdout.decode()
        self.assertEqual(re.findall(r"^pub:(?:[^:]*:){3}([0-9A-F]{16}):", shown, re.MULTILINE),
                         [self.release_key[-16:]])

        for keyring in (self.public_keyring, published):
            with self.subTest(keyring=os.path.basename(keyring)):
                self.assert_made_by_the_release_key_alone(self.gpgv(None, dist("InRelease"), keyring))
                self.assert_made_by_the_release_key_alone(self.gpgv(dist("Release"), dist("Release.gpg"), keyring))
        with open(dist("InRelease"), encoding="utf-8") as inline, open(dist("Release"), encoding="utf-8") as release:
            self.assertIn(release.read(), inline.read())

    def test_an_altered_checksum_file_fails_verification(self):
        with open(dist("SHA256SUMS"), "rb") as checksums:
            genuine = checksums.read()
        alterations = {
            "one digit changed": genuine.replace(genuine[:1], b"0" if genuine[:1] != b"0" else b"1", 1),
            "a line added": genuine + b"0" * 64 + b"  permlist-evil.tar.gz\n",
            "a line removed": genuine.split(b"\n", 1)[1],
        }
        with tempfile.TemporaryDirectory() as folder:
            for name, altered in alterations.items():
                with self.subTest(alteration=name):
                    path = os.path.join(folder, "SHA256SUMS")
                    with open(path, "wb") as checksums:
                        checksums.write(altered)

                    verified = self.gpgv(path)

                    self.assertNotEqual(verified.returncode, 0)
                    self.assertIn(b"[GNUPG:] BADSIG", verified.stdout)

    def test_it_is_the_unsigned_release_byte_for_byte_but_for_the_signature(self):
        signed = sorted(os.listdir(dist()))
        unsigned = sorted(os.listdir(config.unsigned_dist))

        self.assertEqual(signed, sorted([*unsigned, *SIGNED_FILES]))
        _, mismatched, errors = filecmp.cmpfiles(dist(), config.unsigned_dist, unsigned, shallow=False)
        self.assertEqual((mismatched, errors), ([], []))
        with open(dist("SHA256SUMS"), "rb") as checksums:
            listed = checksums.read()
        for name in SIGNED_FILES:
            self.assertNotIn(name.encode(), listed)


class RefusedSigning(unittest.TestCase):
    """Each refusal exits 1 with one line on standard error and leaves no signature and no build/dist;
    all but a failure of the release's own signature come before anything is built."""

    @classmethod
    def setUpClass(cls):
        cls.keyring = Keyring()
        cls.environment = cls.keyring.environment

    @classmethod
    def tearDownClass(cls):
        cls.keyring.close()

    def test_an_unknown_key_is_refused(self):
        assert_refused(self, release("--sign", UNKNOWN_FINGERPRINT, env=self.environment), UNKNOWN_FINGERPRINT)

    def test_a_key_that_cannot_sign_is_refused(self):
        certifying_only = self.keyring.make_key("certifier", "cert")

        assert_refused(self, release("--sign", certifying_only, env=self.environment), certifying_only, "cannot sign")

    def test_a_key_that_is_no_key_id_or_fingerprint_is_refused(self):
        for key in ("release signer", "0123ABCD", "0123456789ABCDEF0123456789ABCDEF0123456", "-u", "$(id)"):
            with self.subTest(key=key):
                assert_refused(self, release("--sign", key, env=self.environment), "fingerprint")

    def test_missing_gpg_is_refused(self):
        with path_without("gpg") as path:
            result = release("--sign", UNKNOWN_FINGERPRINT, env={**self.environment, "PATH": path})

        assert_refused(self, result, "gpg is not installed")

    def test_a_key_gpg_cannot_unlock_is_refused_before_the_build(self):
        # Its passphrase is asked by no one: the agent has no way to ask for it.
        locked = self.keyring.make_key("locked signer", "sign", passphrase="not given to the release")

        assert_refused(self, release("--sign", locked, env=self.environment), locked)

    def test_a_signer_that_gpg_conf_adds_is_refused(self):
        with Keyring() as keyring:
            wanted = keyring.make_key("wanted signer", "sign")
            other = keyring.make_key("other signer", "sign")
            with open(os.path.join(keyring.home, "gpg.conf"), "w", encoding="utf-8") as settings:
                settings.write(f"local-user {other}\n")
            result = release("--sign", wanted, env=keyring.environment)

        assert_refused(self, result, wanted, "alone")

    def test_signing_that_fails_after_the_build_leaves_no_signature(self):
        wanted = self.keyring.make_key("interrupted signer", "sign")
        # The repository's Release is signed after SHA256SUMS, whose signature is made by then
        # (Signatures tests a single signature stopped part-way).
        with path_with_stub("gpg", interrupted_gpg("Release")) as path:
            result = release("--sign", wanted, env={**self.environment, "PATH": path})

        assert_refused(self, result, wanted, "Operation cancelled", before_building=False)
        self.assertIn(b"made permlist-", result.stdout)


class Signatures(unittest.TestCase):
    """signing.sign() itself: a signature is kept only when the key it was asked for alone made it."""

    def test_gpg_stopped_part_way_leaves_no_signature(self):
        with Keyring() as keyring, unittest.mock.patch.dict(os.environ, {"GNUPGHOME": keyring.home}):
            wanted = keyring.make_key("interrupted signer", "sign")
            text = os.path.join(keyring.folder.name, "SHA256SUMS")
            with open(text, "w", encoding="utf-8") as written:
                written.write("the checksums\n")
            with path_with_stub("gpg", interrupted_gpg("SHA256SUMS")) as path:
                with unittest.mock.patch.dict(os.environ, {"PATH": path}):
                    with self.assertRaisesRegex(Refused, f"could not sign with key {wanted}: .*Operation cancelled"):
                        signing.sign(wanted, text, text + ".asc")
            self.assertEqual(sorted(os.listdir(keyring.folder.name)), ["SHA256SUMS", "gnupg"])

    def test_a_second_signer_is_refused_and_leaves_no_signature(self):
        # What gpg.conf may add to every signature gpg makes, and whether the release keeps it.
        for settings, kept in (("", True), ("local-user {other}\n", False)):
            with (self.subTest(settings=settings), Keyring() as keyring,
                  unittest.mock.patch.dict(os.environ, {"GNUPGHOME": keyring.home})):
                wanted = keyring.make_key("wanted signer", "sign")
                other = keyring.make_key("other signer", "sign")
                with open(os.path.join(keyring.home, "gpg.conf"), "w", encoding="utf-8") as conf:
                    conf.write(settings.format(other=other))
                text = os.path.join(keyring.folder.name, "SHA256SUMS")
                with open(text, "w", encoding="utf-8") as written:
                    written.write("the checksums\n")

                if kept:
                    signing.sign(wanted, text, text + ".asc")
                    verified = subprocess.run(["gpg", "--batch", "--status-fd", "1", "--verify", text + ".asc", text],
                                              capture_output=True, text=True, check=True, timeout=60,
                                              env={**os.environ, "GNUPGHOME": keyring.home})
                    self.assertEqual(re.findall(r"^\[GNUPG:\] VALIDSIG (\S+)", verified.stdout, re.MULTILINE),
                                     [wanted])
                else:
                    with self.assertRaisesRegex(Refused, f"not key {wanted}'s alone"):
                        signing.sign(wanted, text, text + ".asc")
                    self.assertEqual(sorted(os.listdir(keyring.folder.name)), ["SHA256SUMS", "gnupg"])

    def test_the_key_with_any_other_signer_is_refused_whichever_comes_first(self):
        # What gpg --verify reports of the signature, stubbed, whatever gpg itself made.
        other = "0123456789ABCDEF0123456789ABCDEF01234567"
        with Keyring() as keyring, unittest.mock.patch.dict(os.environ, {"GNUPGHOME": keyring.home}):
            wanted = keyring.make_key("wanted signer", "sign")
            text = os.path.join(keyring.folder.name, "SHA256SUMS")
            with open(text, "w", encoding="utf-8") as written:
                written.write("the checksums\n")
            for signers, kept in (([wanted], True), ([other, wanted], False), ([wanted, other], False),
                                  ([wanted, wanted], False), ([other], False), ([], False)):
                with self.subTest(signers=signers):
                    said = "".join(f"echo '[GNUPG:] VALIDSIG {signer} 2026-01-01 1767225600 0 4 0 22 10 00 {signer}'\n"
                                   for signer in signers)
                    stub = f'case " $* " in *" --verify "*)\n{said}    exit 0 ;;\nesac\n'
                    with path_with_stub("gpg", stub) as path, unittest.mock.patch.dict(os.environ, {"PATH": path}):
                        if kept:
                            signing.sign(wanted, text, text + ".asc")
                            os.remove(text + ".asc")
                        else:
                            with self.assertRaisesRegex(Refused, f"^the signature is not key {wanted}'s alone"):
                                signing.sign(wanted, text, text + ".asc")
                    self.assertEqual(sorted(os.listdir(keyring.folder.name)), ["SHA256SUMS", "gnupg"])


class MissingTools(unittest.TestCase):
    """A release without one of its emulators, or without a root made for it, stops before it builds."""

    def test_a_missing_emulator_is_named(self):
        for program in ("qemu-s390x", "qemu-riscv64"):
            with self.subTest(program=program), path_without(program) as path:
                assert_refused(self, release(env={**os.environ, "PATH": path}), program, "install-dependencies.sh")

    def roots_with(self, roots, **made):
        """Fills the folder ROOTS with the real roots, but for those MADE names: a recipe for each,
        or None for a root that is not there."""
        real = os.environ.get("PERMLIST_ROOTS", "/var/cache/permlist")
        for name in ROOTS:
            recipe = made.get(name, "real")
            if recipe == "real":
                os.symlink(os.path.join(real, name), os.path.join(roots, name))
            elif recipe is not None:
                os.mkdir(os.path.join(roots, name))
                with open(os.path.join(roots, name, ".recipe"), "w", encoding="utf-8") as text:
                    text.write(recipe + "\n")

    def test_a_missing_root_is_named_with_what_makes_it(self):
        for missing in ROOTS:
            with self.subTest(root=missing), tempfile.TemporaryDirectory() as roots:
                self.roots_with(roots, **{missing: None})
                result = release(env={**os.environ, "PERMLIST_ROOTS": roots})

                assert_refused(self, result, os.path.join(roots, missing), "install-dependencies.sh --all")

    def test_a_root_made_for_another_release_is_refused(self):
        with tempfile.TemporaryDirectory() as roots:
            # As a root made before the release took a tool more.
            self.roots_with(roots, **{BUILD_ROOT: f"{ROOTS[BUILD_ROOT].suite} amd64 g++,cmake,libc6:i386"})
            result = release(env={**os.environ, "PERMLIST_ROOTS": roots})

        assert_refused(self, result, os.path.join(roots, BUILD_ROOT), "another release", "install-dependencies.sh --all")


def committed_clone(folder, files, message):
    """A clone of the checkout in FOLDER with FILES ({path: bytes}) written and committed."""
    clone = os.path.join(folder, "permlist")
    subprocess.run(["git", "clone", "--quiet", config.checkout, clone], check=True, timeout=120)
    for path, content in files.items():
        os.makedirs(os.path.dirname(os.path.join(clone, path)), exist_ok=True)
        with open(os.path.join(clone, path), "wb") as written:
            written.write(content)
    subprocess.run(["git", "-C", clone, "add", "--", *files], check=True, timeout=60)
    subprocess.run(["git", "-C", clone, "-c", "user.name=permlist tests", "-c", "user.email=tests@example.invalid",
                    "commit", "--quiet", "--message", message], check=True, timeout=60)
    return clone


def release_of(clone):
    return subprocess.run([os.path.join(clone, "scripts", "release.sh")], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=RELEASE_TIMEOUT_SECONDS, check=False)


class CommittedBinaries(unittest.TestCase):
    def test_an_archive_or_object_file_committed_to_the_source_is_refused_whatever_its_name(self):
        # An object file, a static library and a Windows object, under names that hide what they are.
        cases = [("src/prebuilt.o", b"\x7fELF\x02\x01\x01\x00" + bytes(56)),
                 ("doc/notes.txt", b"!<arch>\n" + bytes(60)),
                 ("cmake/helper.cmake", b"\x4c\x01\x03\x00" + bytes(16))]
        for path, content in cases:
            with self.subTest(path=path), tempfile.TemporaryDirectory() as folder:
                clone = committed_clone(folder, {path: content}, "A file built elsewhere")

                result = release_of(clone)

                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertRegex(result.stderr, rb"^release: the source holds what no build made from it: "
                                                + re.escape(path.encode()) + rb", an archive or object file\n$")
                self.assertNotIn(b"made ", result.stdout, "refused before anything is made")
                self.assertFalse(os.path.exists(os.path.join(clone, "build", "dist")))


class RunawayProgram(unittest.TestCase):
    def test_a_program_that_runs_away_stops_the_release_in_one_line(self):
        # The successor search starting one place too far left: the program lists without end.
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(config.checkout, "src", "next_arrangement.cpp"), encoding="utf-8") as text:
                source = text.read()
            planted = source.replace("successor = element_count - 1;", "successor = element_count - 2;")
            self.assertNotEqual(planted, source)
            clone = committed_clone(folder, {"src/next_arrangement.cpp": planted.encode()}, "A runaway step")
            result = release_of(clone)

            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
            self.assertRegex(result.stderr, rb"^release: \S+/permlist (wrote more than \d+ bytes|did not end within "
                                            rb"\d+ s) when it ran; it was stopped\n$")
            self.assertFalse(os.path.exists(os.path.join(clone, "build", "dist")))


class StoppedRelease(unittest.TestCase):
    """A release stopped by a signal ends in one line, with 128 and the signal's number, leaving
    nothing in the roots and no build/dist; one killed outright leaves its workspace, which the
    next release removes, saying so."""

    def assert_stopped(self, process, number):
        _, said = process.communicate(timeout=STOP_TIMEOUT_SECONDS)
        self.assertEqual(process.returncode, 128 + number, said)
        self.assertEqual(said, f"release: stopped by {signal.Signals(number).name}; nothing was published\n".encode())
        for name in ("dist", "dist.partial"):
            self.assertFalse(os.path.exists(os.path.join(config.checkout, "build", name)))

    def test_sigint_sigterm_and_sighup_end_it_in_one_line_and_leave_nothing_in_the_roots(self):
        for number, when in ((signal.SIGINT, configuring), (signal.SIGTERM, building), (signal.SIGHUP, configuring)):
            with self.subTest(signal=signal.Signals(number).name, when=when.__name__):
                before = in_the_roots()
                process = start_release()
                with process:
                    name = when(process)
                    process.send_signal(number)
                    self.assert_stopped(process, number)

                self.assertNotIn(name, {name for _, name in in_the_roots()})
                self.assertEqual(left_in_the_roots(before), [])

    def test_what_a_killed_release_left_the_next_one_removes_and_says_so(self):
        before = in_the_roots()
        killed = start_release()
        with killed:
            name = configuring(killed)
            killed.kill()
            killed.communicate(timeout=STOP_TIMEOUT_SECONDS)
        self.assertEqual({root for root, left in in_the_roots() - before if left == name}, set(ROOTS))

        process = start_release()
        with process:
            said = read_until(process, b"removed ")
            process.send_signal(signal.SIGTERM)
            self.assert_stopped(process, signal.SIGTERM)

        self.assertEqual(len(said), 1, said)
        self.assertRegex(said[0], rb"^removed from the roots' /tmp what a release that died left: .*"
                         + re.escape(name.encode()))
        self.assertEqual(left_in_the_roots(before), [])


def clone_of_the_checkout(folder):
    clone = os.path.join(folder, "permlist")
    subprocess.run(["git", "clone", "--quiet", config.checkout, clone], check=True, timeout=120)
    return clone


def size_of(folder):
    return sum(os.lstat(os.path.join(place, name)).st_size for place, _, names in os.walk(folder) for name in names)


class FullDisk(unittest.TestCase):
    def test_a_disk_that_fills_as_it_publishes_leaves_no_dist_and_names_the_file_in_one_line(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        # Room for the link maps and the logs, and half of the release's files, as the first release made them.
        made = os.path.dirname(config.unsigned_dist)
        room = size_of(os.path.join(made, "link-maps")) + size_of(os.path.join(made, "logs")) + size_of(
            config.unsigned_dist) // 2
        with tempfile.TemporaryDirectory() as folder:
            clone = clone_of_the_checkout(folder)
            build = os.path.join(clone, "build")
            os.mkdir(build)
            subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={room}", "tmpfs", build], check=True, timeout=60)
            try:
                result = release(checkout=clone)
                left = sorted(os.listdir(build))
            finally:
                subprocess.run(["umount", build], check=True, timeout=60)

        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr, rb"^release: cannot write build/dist\.partial/[^/\s]+: No space left on device\n$")
        self.assertEqual(left, ["release.lock"])


class DamagedRoot(unittest.TestCase):
    """A root one of whose packages' files is missing or cut short is refused before anything is
    built, naming the root, the package and the file, with what makes the root again. On a copy of
    the build root, never the root itself: its files are linked to the root's where they share a
    file system, so that a damaged file is always a new file in the copy, never written over."""

    @classmethod
    def setUpClass(cls):
        cls.real = os.environ.get("PERMLIST_ROOTS") or "/var/cache/permlist"
        cls.roots = tempfile.mkdtemp(prefix="damaged-roots.", dir="/var/tmp")
        for name in ROOTS:
            if name != BUILD_ROOT:
                os.symlink(os.path.join(cls.real, name), os.path.join(cls.roots, name))
        cls.copy = os.path.join(cls.roots, BUILD_ROOT)
        os.mkdir(cls.copy)
        # Its /tmp holds what other releases are working on, which is no part of the root.
        for entry in sorted(set(os.listdir(os.path.join(cls.real, BUILD_ROOT))) - {"tmp"}):
            original, copied = os.path.join(cls.real, BUILD_ROOT, entry), os.path.join(cls.copy, entry)
            linked = subprocess.run(["cp", "-a", "--link", original, copied], capture_output=True, check=False,
                                    timeout=600)
            if linked.returncode != 0:
                subprocess.run(["rm", "-rf", copied], check=True, timeout=600)
                subprocess.run(["cp", "-a", original, copied], check=True, timeout=600)
        os.mkdir(os.path.join(cls.copy, "tmp"))
        os.chmod(os.path.join(cls.copy, "tmp"), 0o1777)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.roots)

    def owner(self, path):
        """The package that dpkg says holds PATH in the copy."""
        said = subprocess.run(["dpkg-query", f"--admindir={self.copy}/var/lib/dpkg", "--search", path],
                              capture_output=True, text=True, check=True, timeout=60,
                              env={**os.environ, "LC_ALL": "C.UTF-8", "DPKG_NLS": "0"}).stdout
        [line] = said.splitlines()
        return line.split(": ", 1)[0]

    def test_a_deleted_cross_compiler_or_a_library_cut_short_is_named_with_its_root_and_package(self):
        aarch64 = next(cpu for cpu in CPUS if cpu.debian == "arm64")
        cases = [(f"/usr/bin/{aarch64.triplet}-g++-12", None),
                 ("/usr/lib/x86_64-linux-gnu/libc.a", 4096)]
        for path, kept in cases:
            with self.subTest(path=path, kept=kept):
                damaged = os.path.join(self.copy, path.lstrip("/"))
                with open(damaged, "rb") as whole:
                    start = whole.read(kept or 0)
                # Unlinked, never written, for it may be the root's own file.
                os.remove(damaged)
                if kept:
                    with open(damaged, "wb") as cut:
                        cut.write(start)
                try:
                    result = release(env={**os.environ, "PERMLIST_ROOTS": self.roots})
                finally:
                    if os.path.exists(damaged):
                        os.remove(damaged)
                    shutil.copy2(os.path.join(self.real, BUILD_ROOT, path.lstrip("/")), damaged)

                assert_refused(self, result, f"the root {self.copy} is damaged", f"{path} of {self.owner(path)} ",
                               f"sudo rm -rf {self.copy} && ", "scripts/install-dependencies.sh --all")


class Uncommitted(unittest.TestCase):
    def test_what_a_checkout_has_not_committed_is_named_as_left_out_before_anything_is_made(self):
        with tempfile.TemporaryDirectory() as folder:
            clone = clone_of_the_checkout(folder)
            with open(os.path.join(clone, "README.md"), "a", encoding="utf-8") as readme:
                readme.write("A line not committed.\n")
            with open(os.path.join(clone, "notes.txt"), "w", encoding="utf-8") as notes:
                notes.write("Not tracked.\n")
            process = start_release(checkout=clone)
            with process:
                said = read_until(process, b"made ")
                process.send_signal(signal.SIGTERM)
                process.communicate(timeout=STOP_TIMEOUT_SECONDS)

        self.assertEqual(said[0], b"left out of the release, as they are not committed: README.md (not committed), "
                                  b"notes.txt (not tracked)\n")


class LineEnds(unittest.TestCase):
    def test_a_clone_made_with_autocrlf_releases_the_same_bytes_and_runs_the_readmes_commands(self):
        with tempfile.TemporaryDirectory() as folder:
            clone = os.path.join(folder, "permlist")
            # Made as on Windows, and the setting kept in force for the release.
            subprocess.run(["git", "-c", "core.autocrlf=true", "clone", "--quiet", config.checkout, clone], check=True,
                           timeout=120)
            subprocess.run(["git", "-C", clone, "config", "core.autocrlf", "true"], check=True, timeout=60)

            released = release_of(clone)
            self.assertEqual(released.returncode, 0, released.stderr)
            with open(os.path.join(clone, "build/dist/SHA256SUMS"), encoding="utf-8") as ours, \
                    open(os.path.join(config.unsigned_dist, "SHA256SUMS"), encoding="utf-8") as reference:
                self.assertEqual(ours.read(), reference.read())

            listed = subprocess.run("cmake --preset program >&2 && cmake --build --preset program >&2 && "
                                    "build/program/permlist", shell=True, cwd=clone, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=RELEASE_TIMEOUT_SECONDS, check=False)
            self.assertEqual((listed.returncode, listed.stdout), (0, expected_output(b"\n")), listed.stderr[-4000:])
            tested = subprocess.run(["cmake", "--workflow", "--preset", "default"], cwd=clone, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=RELEASE_TIMEOUT_SECONDS, check=False)
            self.assertEqual(tested.returncode, 0, tested.stdout[-6000:])


# What qemu-user says where it cannot run a program, under a tight ulimit -v.
QEMU_CANNOT_RESERVE = ("qemu-i386: Unable to reserve 0xfffff000 bytes of virtual address space at 0x1000 (Cannot "
                       "allocate memory) for use as guest address space (check your virtual memory ulimit setting, "
                       "min_mmap_addr or reserve less using -R option)")


class InTheirOwnWords(unittest.TestCase):
    """What stops a release is said in one line, in the words of the tool that failed, or found at
    the start; a closed standard output ends it quietly."""

    def test_a_program_that_qemu_cannot_run_is_refused_in_qemus_words(self):
        with path_with_stub("qemu-i386", f"echo '{QEMU_CANNOT_RESERVE}' >&2\nexit 1\n") as path:
            result = release(env={**os.environ, "PATH": path})

        assert_refused(self, result, "fails when it runs as qemu-i386 ", f"(status 1): {QEMU_CANNOT_RESERVE}\n",
                       before_building=False)

    def test_another_users_checkout_is_refused_in_gits_words_and_left_as_it_was(self):
        if os.geteuid() != 0:
            self.skipTest("a checkout of another user's is made by chown, which needs root")
        with tempfile.TemporaryDirectory() as folder:
            clone = clone_of_the_checkout(folder)
            subprocess.run(["chown", "-R", "65534:65534", clone], check=True, timeout=120)
            # No safe.directory of the machine's own lets it pass.
            result = release(checkout=clone, env={**os.environ, "GIT_CONFIG_GLOBAL": "/dev/null",
                                                  "GIT_CONFIG_NOSYSTEM": "1"})

            self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
            self.assertRegex(result.stderr, rb"^release: git rev-parse fails: fatal: detected dubious ownership in "
                                            rb"repository at '[^\n]*' / [^\n]*safe\.directory [^\n]*\n$")
            self.assertFalse(os.path.exists(os.path.join(clone, "build")))

    def test_a_tmpdir_that_is_not_there_is_refused_before_anything_is_built(self):
        with tempfile.TemporaryDirectory() as folder:
            missing = os.path.join(folder, "gone")
            result = release(env={**os.environ, "TMPDIR": missing})

        assert_refused(self, result, f"release: TMPDIR names {missing}, where the release cannot write: No such file "
                                     "or directory\n")

    def test_a_relative_permlist_roots_is_taken_from_where_it_was_typed(self):
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "roots"))
            result = subprocess.run([os.path.join(config.checkout, "scripts", "release.sh")], cwd=folder,
                                    env={**os.environ, "PERMLIST_ROOTS": "roots"}, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=RELEASE_TIMEOUT_SECONDS, check=False)

            assert_refused(self, result, f"there is no root {os.path.join(folder, 'roots', BUILD_ROOT)} ")

    def test_a_closed_standard_output_ends_it_quietly_and_leaves_nothing_in_the_roots(self):
        before = in_the_roots()
        process = start_release()
        with process:
            first = process.stdout.readline()
            process.stdout.close()
            _, said = process.communicate(timeout=RELEASE_TIMEOUT_SECONDS)

        self.assertTrue(first.startswith(b"made permlist-"), first)
        self.assertIn(process.returncode, (141, 1), said)
        self.assertEqual(said, b"")
        self.assertFalse(os.path.exists(dist()))
        self.assertEqual(left_in_the_roots(before), [])


class Usage(unittest.TestCase):
    def test_an_unknown_option_or_a_missing_key_prints_the_usage_and_exits_2(self):
        for arguments in (["--sign"], ["--sign", ""], ["--signature", UNKNOWN_FINGERPRINT], ["sign"], ["-x"]):
            with self.subTest(arguments=arguments):
                result = release(*arguments)

                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr.startswith(b"usage: scripts/release.sh"), result.stderr)
                self.assertEqual(result.stdout, b"")

    def test_help_prints_the_usage_and_succeeds(self):
        result = release("--help")

        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith(b"usage: scripts/release.sh"), result.stdout)
        self.assertEqual(result.stderr, b"")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--checkout", required=True, help="a clone of the project to release from")
    parser.add_argument("--unsigned-dist", required=True, help="an unsigned release of the same commit")
    arguments = parser.parse_args()
    config.checkout = os.path.abspath(arguments.checkout)
    config.unsigned_dist = os.path.abspath(arguments.unsigned_dist)
    if shutil.which("gpg") is None or shutil.which("gpgv") is None:
        print("gpg and gpgv are needed (scripts/install-dependencies.sh installs them)", file=sys.stderr)
        return 1
    # The refusals run last, so that the signed release is compared before they clear build/dist.
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in (SignedRelease, Usage, Signatures, RefusedSigning, MissingTools,
                                            CommittedBinaries, RunawayProgram, DamagedRoot, StoppedRelease, FullDisk,
                                            InTheirOwnWords, Uncommitted, LineEnds))
    return run_suite(suite)


if __name__ == "__main__":
    sys.exit(main())
