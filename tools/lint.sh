#!/usr/bin/env bash
# Checks the house style of every tracked file: ShellCheck, pyflakes, clang-format, headers.
# Usage: tools/lint.sh   (make lint)
#
# Shell scripts by ShellCheck at its default level (an intended exception
# carries a disable comment with its reason), Python by pyflakes, C++ by
# clang-format against the root .clang-format, and every script's first
# lines: its summary and its usage. Lists what is off and exits 1 if
# anything is.
set -euo pipefail
kolvar_script=lint
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kolvar_root"

shell=() python=()
mapfile -t scripts < <(tracked_scripts)
for file in "${scripts[@]}"; do
  case "$file" in *.py) python+=("$file") ;; *) shell+=("$file") ;; esac
done
mapfile -t sources < <(git ls-files '*.cpp' '*.h')

status=0
echo "shellcheck: ${#shell[@]} scripts"
shellcheck -x "${shell[@]}" || status=1
echo "pyflakes: ${#python[@]} Python files"
pyflakes3 "${python[@]}" || status=1
echo "headers: ${#scripts[@]} scripts, each starting with its summary and usage"
for file in "${scripts[@]}"; do
  if [ "$(script_header "$file" | grep -c .)" -ne 2 ]; then
    echo "$file: no one-line summary and usage line at the top (as tools/common.sh's)"
    status=1
  fi
done
echo "clang-format: ${#sources[@]} C++ files"
clang-format --dry-run --Werror "${sources[@]}" || status=1
[ "$status" -eq 0 ] || die "the house style is not met (above)"
echo "lint: clean"
