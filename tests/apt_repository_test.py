#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The signed release as an apt repository, tested by apt itself in clean Debian 12 and Debian 13
systems, with the repository served over HTTP on 127.0.0.1 and set up as the README tells a user:
apt updates from it without a warning, installs the package of the system's own CPU and then
another CPU's, upgrades to a newer release served in its place, and refuses a repository that
has been tampered with.

Usage: apt_repository_test.py --checkout DIR --unsigned-dist DIST --work DIR [--bases DIR]
Signs with a throwaway key a copy of DIST, the unsigned release of the commit checked out in DIR,
as the release signs itself with --sign (whose signed release is the unsigned one byte for byte
but for its signatures and key, which release_script_test checks), and makes a signed release of
the next patch version in a clone of its own under --work. Needs root, mmdebstrap and qemu-user.
"""

import argparse
import concurrent.futures
import functools
import http.server
import lzma
import os
import re
import shutil
import subprocess
import sys
import threading
import unittest

from debian_system import SideBySide, System, base
from delivery import model, signing  # noqa: E402  (debian_system puts the source tree on the path)
from program_runs import RUN_SECONDS, expected_output, run_command
from program_runs import run_suite
from release_support import Keyring

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# A release takes about 70 s here, and 18 min on two busy cores; this only catches one that hangs.
RELEASE_TIMEOUT_SECONDS = 2400
config = argparse.Namespace()


def readme_section(heading):
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as readme:
        return readme.read().split(f"\n## {heading}\n", 1)[1].split("\n## ", 1)[0]


def readme_setup():
    """The commands the README's "Install with apt" section gives a user to add the repository."""
    return re.search(r"```sh\n(.*?)```", readme_section("Install with apt"), re.DOTALL)[1]


def readme_check(release):
    """The commands the README's "Get it" section gives a user of RELEASE (debian-13, say) to check
    a download: the signature's, from its table, then the checksums'."""
    section = readme_section("Get it")
    number = release.split("-")[1]
    signature = re.search(rf"^\| Debian {number} \| `([^`]+)` \|$", section, re.MULTILINE)[1]
    return [signature, re.search(r"```sh\n(.*?)\n```", section.split("check the signature", 1)[1], re.DOTALL)[1]]


class Repository(http.server.ThreadingHTTPServer):
    """An HTTP server on 127.0.0.1 serving one folder, which can be replaced while it runs."""

    def __init__(self, folder):
        self.folder = folder
        super().__init__(("127.0.0.1", 0), QuietHandler)
        self.address = f"http://127.0.0.1:{self.server_address[1]}"
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def finish_request(self, request, client_address):
        self.RequestHandlerClass(request, client_address, self, directory=self.folder)

    def close(self):
        self.shutdown()
        self.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        # The folder served may be replaced by one whose files are older (two releases built at
        # once): every answer is in full, never "not modified" by the files' times.
        del self.headers["If-Modified-Since"]
        return super().send_head()

    def log_message(self, *_):
        pass


# The version project() declares, in three numbers.
DECLARED_VERSION = re.compile(r"(project\(permlist\s+VERSION )(\d+)\.(\d+)\.(\d+)")


def sign_the_unsigned_release():
    """A copy of the unsigned release, --work/first, signed with the test's key by the release's
    own signing; returns its folder and version."""
    folder = os.path.join(config.work, "first")
    shutil.copytree(config.unsigned_dist, folder)
    signing.sign_release(config.key, folder)
    with open(os.path.join(config.checkout, "CMakeLists.txt"), encoding="utf-8") as text:
        return folder, ".".join(DECLARED_VERSION.search(text.read()).group(2, 3, 4))


def make_the_next_release():
    """Clones the checkout into --work/second, there commits the next patch version, makes a
    release signed with the test's key, and returns its folder and version."""
    clone = os.path.join(config.work, "second")
    subprocess.run(["git", "clone", "--quiet", config.checkout, clone], check=True, timeout=120)
    lists = os.path.join(clone, "CMakeLists.txt")
    with open(lists, encoding="utf-8") as text:
        content = text.read()
    declared = DECLARED_VERSION.search(content)
    version = f"{declared[2]}.{declared[3]}.{int(declared[4]) + 1}"
    with open(lists, "w", encoding="utf-8") as text:
        text.write(content[:declared.start()] + declared[1] + version + content[declared.end():])
    # A version's release notes come with it, newest first.
    news = os.path.join(clone, "NEWS.md")
    with open(news, encoding="utf-8") as text:
        notes = text.read()
    first = notes.index("\n## ") + 1
    with open(news, "w", encoding="utf-8") as text:
        text.write(f"{notes[:first]}## {version}\n\n- A release for the tests.\n\n{notes[first:]}")
    subprocess.run(["git", "-C", clone, "-c", "user.name=permlist tests", "-c", "user.email=tests@example.invalid",
                    "commit", "--quiet", "--all", "--message", f"Release {version}"], check=True, timeout=60)
    made = subprocess.run([os.path.join(clone, "scripts", "release.sh"), "--sign", config.key],
                          stdin=subprocess.DEVNULL, capture_output=True, env=config.keyring.environment,
                          timeout=RELEASE_TIMEOUT_SECONDS, check=False)
    if made.returncode != 0:
        raise RuntimeError(f"the release {version} failed: {made.stderr.decode(errors='replace')}")
    return os.path.join(clone, "build", "dist"), version


def tampered(name, change):
    """A copy of the first release, under --work/NAME, changed by CHANGE(folder)."""
    folder = os.path.join(config.work, name)
    shutil.copytree(config.first, folder)
    change(folder)
    return folder


def change_packages(folder):
    for index, opener in (("Packages", open), ("Packages.xz", lzma.open)):
        with opener(os.path.join(folder, index), "rt", encoding="utf-8") as text:
            content = text.read()
        with opener(os.path.join(folder, index), "wt", encoding="utf-8") as text:
            text.write(content.replace("Depends: libc6", "Depends: evil, libc6", 1))


def sign_with_another_key(folder):
    for flag, output in (("--clearsign", "InRelease"), ("--detach-sign", "Release.gpg")):
        config.keyring.gpg("--yes", "--armor", flag, "--local-user", config.other_key,
                           "--output", os.path.join(folder, output), os.path.join(folder, "Release"))


def change_a_package(folder):
    # One byte near the end of the package, so that its size stays what the index says.
    with open(os.path.join(folder, f"permlist_{config.first_version}_amd64.deb"), "r+b") as deb:
        deb.seek(-100, os.SEEK_END)
        byte = deb.read(1)
        deb.seek(-100, os.SEEK_END)
        deb.write(bytes([byte[0] ^ 0xFF]))


def remove_the_signatures(folder):
    # A release made without --sign is the signed one without its signatures (and without the
    # key, which the user already has from before).
    for name in ("InRelease", "Release.gpg"):
        os.remove(os.path.join(folder, name))


class User:
    """A fresh copy of a clean system, whose user adds the repository as the README says."""

    def __init__(self, release, repository):
        self.system = System(config.updated[release].result(), parent=config.work)
        self.repository = repository

    def __enter__(self):
        # The user downloads the key and checks its fingerprint before the README's commands.
        key = "/root/permlist-archive-keyring.pgp"
        self.system.run(f"/usr/lib/apt/apt-helper download-file {self.repository.address}/{key[6:]} {key}")
        shown = subprocess.run(["gpg", "--batch", "--with-colons", "--show-keys", self.system.path(key[1:])],
                               capture_output=True, text=True, check=True, timeout=60).stdout
        if re.findall(r"^fpr:(?:[^:]*:){8}([0-9A-F]{40}):", shown, re.MULTILINE)[:1] != [config.key]:
            raise AssertionError(f"the repository's key is not the release key:\n{shown}")
        self.system.run("cd /root && " + readme_setup().replace("<address>", self.repository.address))
        return self

    def __exit__(self, *_):
        self.system.close()

    def apt(self, command, check=True):
        result = self.system.apt_get(command, check=False)
        if check and result.returncode != 0:
            raise AssertionError(f"apt-get {command} failed:\n{result.output[-4000:]}")
        return result

    def installed(self):
        """The installed permlist's architecture and version, or None."""
        shown = self.system.run("dpkg-query --show --showformat '${db:Status-Abbrev}${Architecture} ${Version}' "
                                "permlist", check=False)
        return shown.output[3:].strip() if shown.returncode == 0 and shown.output.startswith("ii") else None

    def run_permlist(self, architecture):
        program = self.system.path("usr/bin/permlist")
        if architecture == "amd64":
            return run_command(["chroot", self.system.root, "/usr/bin/permlist"])
        return run_command([{"arm64": "qemu-aarch64"}[architecture], "-L", self.system.root, program],
                           timeout=RUN_SECONDS["qemu-user"])


def check_update_install_and_upgrade(release):
    check = unittest.TestCase()
    repository = Repository(config.first)
    try:
        with User(release, repository) as user:
            updated = user.apt("update")
            check.assertNotRegex(updated.output, r"(?m)^(W|E|Err):", "apt updates without a warning")
            user.apt("install --yes permlist")
            check.assertEqual(user.installed(), f"amd64 {config.first_version}")
            check.assertEqual(user.run_permlist("amd64").stdout, expected_output(b"\n"))

            user.system.run("dpkg --add-architecture arm64")
            user.apt("update")
            user.apt("install --yes permlist:arm64")
            check.assertEqual(user.installed(), f"arm64 {config.first_version}")
            check.assertEqual(user.run_permlist("arm64").stdout, expected_output(b"\n"))

            repository.folder = config.second
            updated = user.apt("update")
            check.assertNotRegex(updated.output, r"(?m)^(W|E|Err):", "apt updates without a warning")
            user.apt("upgrade --yes")
            check.assertEqual(user.installed(), f"arm64 {config.second_version}")
            check.assertEqual(user.run_permlist("arm64").stdout, expected_output(b"\n"))
    finally:
        repository.close()


# Each tampering, and what apt says when it refuses (the words of apt 2.6 and of apt 3).
TAMPERINGS = {
    "changed_packages": (change_packages, "update", r"Hash Sum mismatch|unexpected size"),
    "release_signed_by_another_key": (sign_with_another_key, "update",
                                      r"NO_PUBKEY|Missing key|is not signed|couldn't be verified"),
    "package_changed_after_signing": (change_a_package, "install", r"Hash Sum mismatch|unexpected size"),
    "unsigned_repository": (remove_the_signatures, "update", r"is not signed|no longer signed"),
}


def check_refusal(release, name):
    change, refused_at, refusal = TAMPERINGS[name]
    check = unittest.TestCase()
    # The user added the repository while it was whole; it is tampered with afterwards.
    repository = Repository(config.first)
    try:
        with User(release, repository) as user:
            repository.folder = config.tampered[name]
            updated = user.apt("update", check=False)
            installed = user.apt("install --yes permlist", check=False)
            said = updated.output + installed.output
            check.assertRegex(updated.output if refused_at == "update" else installed.output, refusal,
                              f"apt did not refuse the repository:\n{said[-4000:]}")
            check.assertNotEqual(installed.returncode, 0, said[-4000:])
            check.assertIsNone(user.installed(), "nothing is installed")
    finally:
        repository.close()


def check_a_download_as_the_readme_says(release):
    """A user of RELEASE who downloaded the signed checksums, the key and one tarball checks them
    with the README's commands, which also refuse a checksum file that was altered."""
    check = unittest.TestCase()
    system = System(config.clean[release].result(), parent=config.work)
    try:
        system.add_user("user")
        downloads = system.path("home/user/Downloads")
        os.mkdir(downloads)
        tarball = f"permlist-{config.first_version}-linux-x86_64.tar.gz"
        for name in ("SHA256SUMS", "SHA256SUMS.asc", "permlist-archive-keyring.pgp", tarball):
            shutil.copy(os.path.join(config.first, name), downloads)
        system.run("chown -R user: /home/user/Downloads")
        signature, checksums = readme_check(release)
        for command in (signature, checksums):
            ran = system.run(f"cd ~/Downloads && {command}", user="user", check=False)
            check.assertEqual(ran.returncode, 0, f"{command}:\n{ran.output}")
        check.assertIn(f"{tarball}: OK", ran.output)
        with open(os.path.join(downloads, "SHA256SUMS"), "a", encoding="utf-8") as sums:
            sums.write(f"{'0' * 64}  permlist-evil.tar.gz\n")
        refused = system.run(f"cd ~/Downloads && {signature}", user="user", check=False)
        check.assertNotEqual(refused.returncode, 0, refused.output)
    finally:
        system.close()


def copy_of(base_made, update=False):
    """A copy of the clean system that BASE_MADE (a future) gives; with UPDATE, with apt's lists of
    Debian's archive fetched, which every check that adds the repository would otherwise fetch in
    a copy of its own before its own update."""
    system = System(base_made.result(), parent=config.work)
    try:
        if update:
            system.apt_get("update")
    except BaseException:
        system.close()
        raise
    return system


class AptRepository(SideBySide):
    """Every check on both releases, run at once, each in a fresh system."""


SYSTEMS = tuple(model.root_name(release) for release in model.SHIPPING_RELEASES)
AptRepository.add_checks({
    **{f"{release.replace('-', '_')}_update_install_and_upgrade":
       functools.partial(check_update_install_and_upgrade, release) for release in SYSTEMS},
    **{f"{release.replace('-', '_')}_{name}": functools.partial(check_refusal, release, name)
       for release in SYSTEMS for name in TAMPERINGS},
    **{f"{release.replace('-', '_')}_readme_check_of_a_download": functools.partial(check_a_download_as_the_readme_says,
                                                                                    release) for release in SYSTEMS},
})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--checkout", required=True, help="a clone of the project to release from")
    parser.add_argument("--unsigned-dist", required=True, help="the unsigned release of the checkout's commit")
    parser.add_argument("--work", required=True, help="a folder for the releases and systems, on a disk with room")
    parser.add_argument("--bases", help="where debian_system.py made the base systems (else made in --work)")
    arguments = parser.parse_args()
    config.checkout = os.path.abspath(arguments.checkout)
    config.work = os.path.abspath(arguments.work)
    config.unsigned_dist = os.path.abspath(arguments.unsigned_dist)
    os.makedirs(config.work, exist_ok=True)
    with Keyring() as keyring, concurrent.futures.ThreadPoolExecutor() as pool:
        config.keyring = keyring
        # The release's signing runs gpg in this process's environment, as the release runs it in its own.
        os.environ["GNUPGHOME"] = keyring.home
        config.key = keyring.make_key("archive signer", "sign")
        config.other_key = keyring.make_key("impostor", "sign")
        # Multi-Arch: same wants one version of each C library on every CPU of a system, and
        # a security update may reach some CPUs days before others; so these systems, which
        # take arm64's package too, are made from each release's main suite alone.
        bases = {release: pool.submit(base, config.work, release, False, arguments.bases) for release in SYSTEMS}
        # Every check's system is a copy of one of these, made while the releases are; each check
        # waits for its own, and fails with it if it could not be made.
        config.clean = {release: pool.submit(copy_of, bases[release]) for release in SYSTEMS}
        config.updated = {release: pool.submit(copy_of, bases[release], update=True) for release in SYSTEMS}
        try:
            first = pool.submit(sign_the_unsigned_release)
            second = pool.submit(make_the_next_release)
            config.first, config.first_version = first.result()
            config.second, config.second_version = second.result()
            config.tampered = {name: tampered(name, change) for name, (change, _, _) in TAMPERINGS.items()}
            return run_suite(unittest.defaultTestLoader.loadTestsFromTestCase(AptRepository))
        finally:
            for system in (*config.clean.values(), *config.updated.values()):
                if not system.exception():
                    system.result().close()


if __name__ == "__main__":
    sys.exit(main())
