// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// Parses each package URL given with the package-url project's own library (npm: packageurl-js)
// and prints what it read of each, as a JSON list; exits 1 at the first that does not parse.
// Usage: NODE_PATH=DIR node tests/purl_parse.js PURL...
"use strict";
const { PackageURL } = require("packageurl-js");

const parsed = [];
for (const purl of process.argv.slice(2)) {
    try {
        const url = PackageURL.fromString(purl);
        parsed.push({ type: url.type, namespace: url.namespace, name: url.name, version: url.version,
                      qualifiers: url.qualifiers || {} });
    } catch (failure) {
        console.error(`${purl}: ${failure.message}`);
        process.exit(1);
    }
}
console.log(JSON.stringify(parsed));
