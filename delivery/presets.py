# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Each CPU's CMake presets, written from packaging/targets.tsv into cmake/cpu-presets.json,
which CMakePresets.json includes: so that a CPU more is a row of the table and this command,
and the presets never say of a CPU what the table does not."""

import json
import os

from . import model

PRESETS_FILE = os.path.join(model.SOURCE_DIR, "cmake", "cpu-presets.json")
# CMake 3.25's presets schema, the first with workflows (include needs 4).
SCHEMA_VERSION = 6


def display_name(cpu):
    names = cpu.name if cpu.name == cpu.debian else f"{cpu.name}, {cpu.debian}"
    if cpu.debian == model.HOST_ARCHITECTURE:
        return f"The program for {cpu.described} ({names}), built on one, fully static: the portable Linux program"
    return (f"The program for {cpu.described} ({names}), fully static (dynamic for its Debian package, with "
            f"PERMLIST_STATIC=OFF), tested under {cpu.qemu}")


def configure_preset(cpu):
    """This machine's CPU builds natively (native-static, in CMakePresets.json); the others
    cross-build (cross) for their triplet, tested under their emulator."""
    if cpu.debian == model.HOST_ARCHITECTURE:
        return {"name": cpu.preset, "displayName": display_name(cpu), "inherits": "native-static"}
    return {"name": cpu.preset, "displayName": display_name(cpu), "inherits": "cross",
            "cacheVariables": {"PERMLIST_TARGET": cpu.triplet, "PERMLIST_QEMU": cpu.qemu,
                               "PERMLIST_DEBIAN_ARCHITECTURE": cpu.debian}}


def presets_text(cpus):
    """The presets file of CPUS: each one's configure, build, test and workflow presets."""
    presets = {
        "version": SCHEMA_VERSION,
        # What they inherit, which CMakePresets.json includes too.
        "include": ["common-presets.json"],
        "configurePresets": [configure_preset(cpu) for cpu in cpus],
        "buildPresets": [{"name": cpu.preset, "inherits": "base", "configurePreset": cpu.preset} for cpu in cpus],
        "testPresets": [{"name": cpu.preset, "inherits": "base", "configurePreset": cpu.preset} for cpu in cpus],
        "workflowPresets": [{"name": cpu.preset, "steps": [{"type": kind, "name": cpu.preset}
                                                           for kind in ("configure", "build", "test")]}
                            for cpu in cpus],
    }
    return json.dumps(presets, indent=2, ensure_ascii=False) + "\n"


def write_presets(path=PRESETS_FILE, cpus=model.CPUS):
    with open(path, "w", encoding="utf-8") as file:
        file.write(presets_text(cpus))
