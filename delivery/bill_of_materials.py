# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""The release's CycloneDX bill of materials: bom() names every file of the release by SHA-256,
the components that each download's program links (as third_party.linked_components gives them)
with each linked file's terms, and what each Debian package depends on; tool_components() names
the packages that built the release."""

import os
import subprocess
import time
import urllib.parse
import uuid

from .dpkg import installed_packages, package_depends
from .licence_terms import licence_expression
from .model import HOLDER
from .own_papers import bom_components
from .refused import Refused
from .sources import sha256
from .third_party import distribution

AUTHORS = {"name": HOLDER, "email": "permlist@example.org"}


def purl(name, version, architecture, distro):
    """The package URL of a Debian package, or of a source package with the architecture 'source'."""
    at = f"@{urllib.parse.quote(version, safe='')}" if version else ""
    return f"pkg:deb/debian/{name}{at}?arch={architecture}&distro={distro}"


def package_depends_of(package):
    """(architecture, [(name, constraint)]) of what the .deb PACKAGE says it depends on."""
    answer = subprocess.run(["dpkg-deb", "--field", package, "Depends", "Architecture"], capture_output=True,
                            text=True, check=False, timeout=60)
    if answer.returncode != 0:
        raise Refused(f"dpkg-deb cannot read {package}: {answer.stderr.strip()}")
    return package_depends(answer.stdout)


def tool_components(root, names):
    """The Debian packages of ROOT that built the release, as CycloneDX tool components."""
    packages = {name: package for (name, _), package in installed_packages(root).items()}
    distro = distribution(root)
    listed = []
    for name in names:
        package = packages.get(name)
        if package is None:
            raise Refused(f"the root {root} holds no package {name}, which builds the release")
        listed.append({"type": "application", "bom-ref": f"tool:{name}", "name": name, "version": package.version,
                      "purl": purl(name, package.version, package.architecture, distro)})
    return listed


def library_files(component, reference):
    """The components of a source package's component: each file the program linked, by its name and
    SHA-256 as the root holds it, with its own terms, and within it each member of other terms, with
    theirs."""
    files = []
    for path in component["files"]:
        entries = [terms for terms in component["terms"] if terms["file"] == path]
        own = next((terms for terms in entries if terms["of_the_file"]), None)
        file_component = {"type": "library", "bom-ref": f"{reference}:{path}", "name": os.path.basename(path),
                          "hashes": [{"alg": "SHA-256", "content": sha256(os.path.join(component["root"], path.lstrip("/")))}],
                          "properties": [{"name": "permlist:linked-file", "value": path}]}
        # A file all of whose members are of other terms has theirs.
        file_component["licenses"] = [{"expression": own["licence"] if own else
                                       licence_expression([terms["licence"] for terms in entries])}]
        if own and own["members"]:
            file_component["properties"].append({"name": "permlist:members", "value": ", ".join(own["members"])})
        members = [{"type": "library", "bom-ref": f"{reference}:{path}({member})",
                    "name": f"{os.path.basename(path)}({member})", "licenses": [{"expression": terms["licence"]}],
                    "properties": [{"name": "permlist:licence-stated-in", "value": terms["where"]}]}
                   for terms in entries if not terms["of_the_file"] for member in terms["members"]]
        if members:
            file_component["components"] = members
        files.append(file_component)
    return files


def module_components(name, members):
    """The bill's components of what the module of the page NAME links, each library member or
    object file, by its package's URL, where its terms are said in the package's copyright file;
    and the property that says how many it links, none included."""
    components = [{"type": "library", "bom-ref": f"{name}#module:{entry['file']}({member})" if member else
                   f"{name}#module:{entry['file']}", "supplier": {"name": "Debian"},
                   "name": f"{os.path.basename(entry['file'])}({member})" if member else os.path.basename(entry["file"]),
                   "purl": purl(entry["package"], entry["version"], entry["architecture"], entry["distro"]),
                   "properties": [{"name": "permlist:linked-file", "value": entry["file"]},
                                  {"name": "permlist:licence-stated-in", "value": entry["copyright"]}]}
                  for entry in members for member in (entry["members"] or [None])]
    return components, [{"name": "permlist:module-links-library-members", "value": str(len(components))}]


def bom(version, commit, epoch, dist, downloads, made_with, own=None, page_members=None):
    """The CycloneDX 1.6 bill of materials of every file in DIST, with the components that
    DOWNLOADS ({file name: components}) name in each and, for a Debian package, what it depends on;
    MADE_WITH are the tools that made it, and EPOCH (seconds) the commit's time, its own; OWN
    ({file name: own_inputs' answer}) what went into each download's own code; PAGE_MEMBERS
    ({file name: third_party.module_members' answer}) what the page's module links."""
    files, dependencies = [], []
    for name in sorted(os.listdir(dist)):
        entry = {"type": "file", "bom-ref": name, "name": name,
                 "hashes": [{"alg": "SHA-256", "content": sha256(os.path.join(dist, name))}]}
        inside = []
        for component in downloads.get(name, []):
            reference = f"{name}#{component['source']}@{component['version']}"
            properties = [{"name": "permlist:debian-package", "value": package} for package in component["packages"]]
            library = {"type": "library", "bom-ref": reference, "supplier": {"name": "Debian"},
                       "name": component["source"], "version": component["version"],
                       "purl": purl(component["source"], component["version"], "source", component["distro"]),
                       "licenses": [{"expression": component["licence"]}], "properties": properties,
                       "components": library_files(component, reference)}
            if component["built_using"]:
                library["pedigree"] = {"ancestors": [
                    {"type": "library", "name": source, "version": built,
                     "purl": purl(source, built, "source", component["distro"])}
                    for source, built in component["built_using"]]}
            inside.append(library)
        inside += bom_components(name, (own or {}).get(name), purl)
        if name in (page_members or {}):
            module, entry["properties"] = module_components(name, page_members[name])
            inside += module
        if name.endswith(".deb"):
            architecture, depends = package_depends_of(os.path.join(dist, name))
            distro = next(iter({component["distro"] for component in downloads.get(name, [])}), "")
            for package, constraint in depends:
                inside.append({"type": "library", "bom-ref": f"{name}#depends:{package}", "scope": "required",
                               "name": package, "purl": purl(package, "", architecture, distro),
                               "properties": [{"name": "permlist:version-constraint", "value": constraint}]
                               if constraint else []})
        if inside:
            entry["components"] = inside
        files.append(entry)
        dependencies.append({"ref": name, "dependsOn": [component["bom-ref"] for component in inside]})
        dependencies += [{"ref": component["bom-ref"], "dependsOn": []} for component in inside]
    return {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, f'permlist {version} {commit}')}",
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "tools": {"components": made_with},
            "authors": [AUTHORS],
            "supplier": {"name": AUTHORS["name"], "contact": [AUTHORS]},
            "component": {"type": "application", "bom-ref": "permlist", "name": "permlist", "version": version,
                          "supplier": {"name": AUTHORS["name"], "contact": [AUTHORS]}, "authors": [AUTHORS],
                          "licenses": [{"expression": "MIT"}], "purl": f"pkg:generic/permlist@{version}",
                          "properties": [{"name": "permlist:commit", "value": commit}]},
        },
        "components": files,
        "dependencies": [{"ref": "permlist", "dependsOn": [entry["bom-ref"] for entry in files]}, *dependencies],
    }
