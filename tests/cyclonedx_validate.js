// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// Validates a CycloneDX 1.6 JSON bill of materials against the CycloneDX project's own schema,
// with its own validator (npm: @cyclonedx/cyclonedx-library, with ajv and ajv-formats).
// Usage: NODE_PATH=DIR node tests/cyclonedx_validate.js BOM.json; exits 0 when it is valid.
"use strict";
const fs = require("fs");
const { Validation } = require("@cyclonedx/cyclonedx-library");

// The format's version, as the library names its versions.
const version = "1.6";
const validator = new Validation.JsonStrictValidator(version);
validator.validate(fs.readFileSync(process.argv[2], "utf-8")).then(
    (errors) => {
        if (errors === null) {
            console.log(`${process.argv[2]}: valid CycloneDX ${version}`);
        } else {
            console.error(JSON.stringify(errors, null, 2));
            process.exitCode = 1;
        }
    },
    (failure) => {
        console.error(String(failure));
        process.exitCode = 2;
    });
