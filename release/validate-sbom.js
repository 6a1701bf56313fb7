#!/usr/bin/env node
// Validates CycloneDX 1.6 JSON files against the official schema, strictly.
// Usage: node release/validate-sbom.js FILE...   (release/check-sbom.py runs it)
//
// The schemas and the validator are CycloneDX's own JavaScript library,
// installed pinned into build/npm by tools/install-deps.sh. Prints one line
// per file, "ok <file>" or the schema's errors, and exits 1 if any failed.
'use strict';
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..');
const library = path.join(root, 'build/npm/node_modules/@cyclonedx/cyclonedx-library');
const CDX = require(library);
// The library names its schema versions by their strings; 1.6 is what we publish.
const CYCLONEDX_VERSION = '1.6';

async function main(files) {
  if (files.length === 0) {
    console.error('validate-sbom: name the files to validate');
    return 2;
  }
  const validator = new CDX.Validation.JsonStrictValidator(CYCLONEDX_VERSION);
  let failed = 0;
  for (const file of files) {
    const errors = await validator.validate(fs.readFileSync(file, 'utf8'));
    if (errors === null) {
      console.log(`ok ${file}`);
    } else {
      failed += 1;
      console.log(`FAIL ${file}: ${JSON.stringify(errors)}`);
    }
  }
  const version = require(path.join(library, 'package.json')).version;
  console.log(`validate-sbom: @cyclonedx/cyclonedx-library ${version}, CycloneDX ${CYCLONEDX_VERSION} strict JSON schema`);
  return failed ? 1 : 0;
}

main(process.argv.slice(2)).then((code) => { process.exitCode = code; },
  (error) => { console.error(`validate-sbom: ${error}`); process.exitCode = 1; });
