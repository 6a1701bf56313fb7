#!/usr/bin/env bash
# Checks the house style on every file git tracks: shell scripts by
# ShellCheck at its default level (an intended exception carries a disable
# comment with its reason), C++ by clang-format against the root
# .clang-format, and every C++ include against the layers' direction
# (check-includes.sh). Lists what is off and exits 1 if anything is.
set -euo pipefail
kolvar_script=lint
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kolvar_root"

scripts=()
while IFS= read -r file; do
  case "$file" in
    *.sh) scripts+=("$file") ;;
    *.*) ;;
    *) if head -n 1 "$file" | grep -q '^#!.*\(bash\|/sh\)'; then scripts+=("$file"); fi ;;
  esac
done < <(git ls-files)
mapfile -t sources < <(git ls-files '*.cpp' '*.h')

status=0
echo "shellcheck: ${#scripts[@]} scripts"
shellcheck -x "${scripts[@]}" || status=1
echo "clang-format: ${#sources[@]} C++ files"
clang-format --dry-run --Werror "${sources[@]}" || status=1
tools/check-includes.sh || status=1
[ "$status" -eq 0 ] || die "the house style is not met (above)"
echo "lint: clean"
