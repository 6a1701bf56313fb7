#!/usr/bin/env bash
# Runs a build command without the linker's harmless "duplicate section" notes.
# Usage: tools/quiet-notes.sh COMMAND [ARG...]
#
# The GNU linker's "duplicate section ... has different size" notes come from
# clang's objects against GCC's C++ library and mean nothing here; the
# command's exit code is kept.
set -uo pipefail
"$@" 2>&1 | grep -v "duplicate section"
exit "${PIPESTATUS[0]}"
