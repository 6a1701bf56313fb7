#!/usr/bin/env bash
# Checks every C++ include against the layers' direction, naming each arrow broken.
# Usage: tools/check-includes.sh   (make lint runs it)
#
# A file may include the headers of its own folder and of the folders its
# folder's row below names, each written as "folder/file.h". Prints each
# include that breaks the direction, e.g.
#   removal -> framework: not allowed (removal/removal.cpp:3)
# and exits 1 if there is any. The build holds the same arrows (a target
# reaches only the headers of what it links); this names the arrow broken.
set -euo pipefail
kolvar_script=check-includes
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$kolvar_root"

# Each folder that holds C++, and the folders it may include besides its own.
declare -A may_include=(
  [win32]=""
  [removal]=""
  [removal/windows]="removal win32"
  [form_stream]=""
  [form_stream/form_compiler]="form_stream"
  [framework]="form_stream win32"
  [shell]="framework removal removal/windows win32"
  [check]="removal"
  [check/windows]="check removal removal/windows win32"
  [bench]="win32"
  [tests/support]="removal win32"
  [tests/host]="removal form_stream check tests/support"
  [tests/fuzz]="removal form_stream"
  [tests/win]="win32 removal removal/windows form_stream framework shell check check/windows tests/support"
  [tests/visibility]="win32"
  [tests/event_log]="win32"
)

broken=0
report() {
  echo "$1"
  broken=$((broken + 1))
}

checked=0
while IFS= read -r file; do
  from=$(dirname "$file")
  if [ -z "${may_include[$from]+set}" ]; then
    report "$from: a folder not in the layers' table ($file)"
    continue
  fi
  while IFS=: read -r line text; do
    [[ "$text" =~ \"([^\"]*)\" ]] || continue
    included=${BASH_REMATCH[1]}
    to=$(dirname "$included")
    checked=$((checked + 1))
    if [ -z "${may_include[$to]+set}" ] || [[ "$included" == *..* ]]; then
      report "$from -> \"$included\": not written as folder/file.h of a layer ($file:$line)"
    elif [ "$to" != "$from" ] && [[ " ${may_include[$from]} " != *" $to "* ]]; then
      report "$from -> $to: not allowed ($file:$line)"
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(git ls-files '*.cpp' '*.h')

[ "$broken" -eq 0 ] || die "$broken include(s) against the layers' direction (above)"
echo "includes: $checked checked, each along the layers' direction"
