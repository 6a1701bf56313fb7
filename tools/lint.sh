#!/usr/bin/env bash
# Checks every tracked file's style: ShellCheck, pyflakes, clang-format, includes, headers, workflows.
# Usage: tools/lint.sh   (make lint)
#
# Shell scripts by ShellCheck at its default level (an intended exception
# carries a disable comment with its reason), Python by pyflakes, C++ by
# clang-format against the root .clang-format, every C++ include against the
# layers' direction (check-includes.sh), release/'s Python imports for a
# circle (check-imports.py), every script's first lines
# (its summary and its usage), and the GitHub Actions workflows by
# action-validator (offline, against the schemas it carries). Lists what is
# off and exits 1 if anything is.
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
mapfile -t workflows < <(git ls-files '.github/workflows/*.yml')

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
tools/check-includes.sh || status=1
tools/check-imports.py || status=1
echo "action-validator: ${#workflows[@]} workflows"
for workflow in "${workflows[@]}"; do
  "$npm_prefix/node_modules/.bin/action-validator" "$workflow" || status=1
done
[ "$status" -eq 0 ] || die "the house style is not met (above)"
echo "lint: clean"
