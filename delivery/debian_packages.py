# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The release's Debian packages: each CPU's dynamic program, built in its root with the flags
Debian builds its own packages with, its dependencies read off the program by dpkg-shlibdeps,
and made into a package by cpack."""

import os
import shutil
import tempfile

from debian import substvars

from . import model
from .own_papers import add_copyright_stanzas
from .refused import Refused
from .roots import output_in_root, runs_like

# Debian 12's dpkg-buildflags predates the control-flow protection that Debian 13's adds (its
# "branch" hardening) where the CPU has it; a package adds it as Debian's packages did before.
BRANCH_PROTECTION = {"amd64": "-fcf-protection", "arm64": "-mbranch-protection=standard"}


class DebianPackages:
    def __init__(self, workspace):
        """Packages made in WORKSPACE."""
        self.workspace = workspace

    def build_flags(self, architecture, root, link):
        """The C and C++ compiler and linker flags that Debian builds its own packages of
        ARCHITECTURE with in ROOT, all its hardening among them, and DEB_BUILD_OPTIONS as the
        caller sets it (noopt, say), as CMake options; LINK are linker flags of its own."""
        flags = self.workspace.output(root, [
            "env", "DEB_BUILD_MAINT_OPTIONS=hardening=+all", f"DEB_HOST_ARCH={architecture}",
            f"DEB_BUILD_OPTIONS={os.environ.get('DEB_BUILD_OPTIONS', '')}",
            f"DEB_CXXFLAGS_MAINT_APPEND={BRANCH_PROTECTION.get(architecture, '')}",
            "sh", "-c", 'echo "$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"; '
                        'dpkg-buildflags --get LDFLAGS 2>/dev/null'])
        if flags is None:
            raise Refused(f"dpkg-buildflags cannot give {architecture}'s flags")
        compile_flags, link_flags = flags.splitlines()[:2]
        return [f"-DCMAKE_CXX_FLAGS={compile_flags}", f"-DCMAKE_EXE_LINKER_FLAGS={(link + ' ') if link else ''}{link_flags}"]

    def shlibs_depends(self, program, root):
        """What a Debian package of PROGRAM depends on, as dpkg-shlibdeps reads it off the libraries
        and their symbols files in ROOT. It reads them in a folder of the workspace's."""
        folder = tempfile.mkdtemp(prefix="shlibdeps.", dir=self.workspace.in_folder(root, "build"))
        try:
            os.mkdir(os.path.join(folder, "debian"))
            with open(os.path.join(folder, "debian/control"), "w", encoding="utf-8") as control:
                control.write("Source: permlist\n\nPackage: permlist\nArchitecture: any\n")
            shutil.copy(program, os.path.join(folder, "permlist"))
            said = output_in_root(model.root_folder(root), ["sh", "-c", "dpkg-shlibdeps -O -e permlist 2>/dev/null"],
                                  f"{self.workspace.folder_in_root}/build/{os.path.basename(folder)}")
        finally:
            shutil.rmtree(folder)
        if said is None:
            raise Refused(f"dpkg-shlibdeps, inside {model.root_folder(root)}, cannot read what {program} needs")
        said_substvars = substvars.Substvars()
        said_substvars.read_substvars(said.splitlines())
        if "shlibs:Depends" not in said_substvars:
            raise Refused(f"dpkg-shlibdeps, inside {model.root_folder(root)}, names no dependency of {program}")
        return said_substvars["shlibs:Depends"]

    def package(self, cpu, reference):
        """The Debian package of CPU, built in its root: the dynamic program, built with Debian's
        own flags alone (the build type None, as debhelper builds, so that DEB_BUILD_OPTIONS'
        noopt and nostrip hold), its verbose log kept, run on that CPU's own libraries (it must
        write what has the SHA-256 REFERENCE), and made by cpack, with its dependencies read off
        the program from those libraries. Returns the package's name and its third-party
        components."""
        workspace = self.workspace
        download = model.debian_package_name(workspace.version, cpu)
        native = cpu.debian == model.HOST_ARCHITECTURE
        # This machine's program is built by the debian-amd64 preset, the others' by their CPU's preset.
        preset = "debian-amd64" if native else cpu.preset
        own = "" if native else workspace.own_c_library_flags(cpu.debian, cpu.root)
        strip = "OFF" if "nostrip" in os.environ.get("DEB_BUILD_OPTIONS", "").split() else "ON"
        folder = f"debian-{cpu.debian}"
        workspace.configure_and_build(folder, preset, "-DCMAKE_BUILD_TYPE=None", "-DPERMLIST_STATIC=OFF",
                                      "-DPERMLIST_DEBIAN_PACKAGE=ON", "-DCMAKE_INSTALL_PREFIX=/usr",
                                      *self.build_flags(cpu.debian, cpu.root, own), root=cpu.root,
                                      log=f"{download}.build")
        linked = workspace.read_and_keep_link_map(folder, download, cpu.root)
        add_copyright_stanzas(workspace.in_folder(cpu.root, "build", folder, "copyright"), workspace.own_inputs[download])
        program = workspace.in_folder(cpu.root, "build", folder, "permlist")
        root = model.root_folder(cpu.root)
        if native:
            runs_like(reference, program, [f"{workspace.folder_in_root}/build/{folder}/permlist"], root)
        else:
            runs_like(reference, program, [cpu.qemu, "-L", root, program])
        depends = self.shlibs_depends(program, cpu.root)
        workspace.quietly(cpu.root, ["cpack", "-G", "DEB", "-B", f"{workspace.folder_in_root}/build/{folder}/packages",
                                     "--config", f"build/{folder}/CPackConfig.cmake",
                                     "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF",
                                     "-D", f"CPACK_DEBIAN_PACKAGE_DEPENDS={depends}", "-D", f"CPACK_STRIP_FILES={strip}"])
        workspace.add_to_release(workspace.in_folder(cpu.root, "build", folder, "packages", download))
        return download, linked
