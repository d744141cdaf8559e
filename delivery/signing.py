# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""OpenPGP signatures of a release, made by gpg with one key alone: the key is checked, and
signs once, before anything is built; each signature is written beside its name and takes it
only once it is known to be that key's alone. Unlocking the key is gpg's agent's business."""

import os
import re
import subprocess
import tempfile

from . import model
from .refused import Refused

KEY = re.compile(r"^(0x)?([0-9A-Fa-f]{16}|[0-9A-Fa-f]{40})$")


def gpg(*arguments, **options):
    return subprocess.run(["gpg", "--batch", *arguments], stdin=subprocess.DEVNULL, check=False, **options)


def sign(key, text, signature, inline=False):
    """Writes KEY's armoured signature of the file TEXT to SIGNATURE, detached or, INLINE, with
    the text inside it, and checks that it is KEY's alone."""
    partial = signature + ".partial"
    signed = gpg("--yes", "--armor", "--clearsign" if inline else "--detach-sign", "--local-user", key,
               "--output", partial, "--", text, capture_output=True, text=True)
    if signed.returncode != 0:
        if os.path.exists(partial):
            os.remove(partial)
        said = signed.stderr.strip().splitlines()
        raise Refused(f"gpg could not sign with key {key}: {said[-1] if said else ''}")
    # gpg's own settings (a local-user in gpg.conf) could add signers of their own.
    checked = gpg("--status-fd", "1", "--verify", "--", *([partial] if inline else [partial, text]),
                  capture_output=True, text=True)
    signers = [line.split()[2:] for line in checked.stdout.splitlines() if line.split()[1:2] == ["VALIDSIG"]]
    wanted = key.removeprefix("0x").upper()
    if len(signers) != 1 or not (signers[0][0].endswith(wanted) or signers[0][-1].endswith(wanted)):
        os.remove(partial)
        raise Refused(f"the signature is not key {key}'s alone (does gpg.conf name a local-user?)")
    os.rename(partial, signature)


def try_key(key):
    """Checks that KEY names one secret key that can sign, and signs once with it: the agent asks
    for the passphrase now, if it must, rather than after the build."""
    if not KEY.match(key):
        raise Refused(f"--sign takes a long key id (16 hex digits) or a fingerprint (40), not '{key}'")
    listed = gpg("--with-colons", "--list-secret-keys", "--", key, capture_output=True, text=True)
    secret = [line for line in listed.stdout.splitlines() if line.startswith("sec:")]
    if listed.returncode != 0 or not secret:
        home = os.environ.get("GNUPGHOME")
        raise Refused(f"no secret key {key} in the keyring{' in ' + home if home else ''}")
    if len(secret) != 1:
        raise Refused(f"{key} names more than one secret key")
    # Field 12 of the key's record lists what the key and its subkeys can do; S is signing.
    if "S" not in secret[0].split(":")[11]:
        raise Refused(f"key {key} cannot sign")
    with tempfile.TemporaryDirectory() as trial:
        text = os.path.join(trial, "text")
        with open(text, "w", encoding="utf-8") as written:
            written.write("a trial of the permlist release's signing key\n")
        sign(key, text, text + ".asc")


def export_key(key, path):
    """Writes KEY's public part, as apt is told to trust it, to PATH."""
    with open(path + ".partial", "wb") as keyring:
        exported = gpg("--export", "--export-options", "export-minimal", "--", key, stdout=keyring)
    if exported.returncode != 0 or os.path.getsize(path + ".partial") == 0:
        os.remove(path + ".partial")
        raise Refused(f"gpg cannot export key {key}")
    os.rename(path + ".partial", path)


def sign_release(key, dist):
    """KEY's signatures of the release in DIST, made last, for they alone carry their own time: its
    checksums', detached; the apt repository's Release, inline (InRelease) and detached; and KEY's
    public part, which apt is told to trust."""
    sums, release = (os.path.join(dist, name) for name in (model.CHECKSUMS, "Release"))
    sign(key, sums, sums + ".asc")
    sign(key, release, os.path.join(dist, "InRelease"), inline=True)
    sign(key, release, release + ".gpg")
    export_key(key, os.path.join(dist, model.KEYRING))
