#!/usr/bin/env bash
# Runs a build command without the GNU linker's "duplicate section ... has
# different size" notes, which clang's objects raise against GCC's C++
# library and which mean nothing here; keeps the command's exit code.
set -uo pipefail
"$@" 2>&1 | grep -v "duplicate section"
exit "${PIPESTATUS[0]}"
