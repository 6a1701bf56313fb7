#!/usr/bin/env bats
# Tests tools/check-includes.sh and check-imports.py: an include against the layers, or a circle of imports, fails and is named.
# Usage: bats tests/shell/check-includes.bats   (make test-scripts runs every file here)
#
# check-includes.sh runs in a repository of its own that holds only the
# tools and the C++ files each case adds; check-imports.py on release/ as it
# is, and on small folders of modules.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

setup() {
  checkout_copy tools/check-includes.sh tools/common.sh
  # Includes along the layers: a folder's own header, and an allowed arrow.
  checkout_add removal/removal.cpp '#include "removal/removal.h"\n'
  checkout_add removal/windows/event_log.cpp '#include "removal/removal.h"\n#include "win32/windows_api.h"\n'
}

@test "check-includes: includes along the layers pass" {
  run "$checkout/tools/check-includes.sh"
  [ "$status" -eq 0 ]
  [ "$output" = "includes: 3 checked, each along the layers' direction" ]
}

# One row per fault: the file added (its include on line 2) and the
# include, then the line that must name it.
fault_cases='
against the arrow   | removal/bad.cpp  | removal/windows/event_log.h | removal -> removal/windows: not allowed (removal/bad.cpp:2)
upward to framework | win32/bad.h      | framework/application.h     | win32 -> framework: not allowed (win32/bad.h:2)
a relative path     | shell/bad.cpp    | ../win32/windows_api.h      | shell -> "../win32/windows_api.h": not written as folder/file.h of a layer (shell/bad.cpp:2)
a folder not listed | extras/bad.cpp   | win32/windows_api.h         | extras: a folder not in the layers'"'"' table (extras/bad.cpp)
'

@test "check-includes: each include against the layers fails, naming its arrow" {
  local name file include want failures=0
  while IFS='|' read -r name file include want; do
    [ -n "$name" ] || continue
    checkout_add "$file" "// $name\n#include \"$include\"\n"
    run "$checkout/tools/check-includes.sh"
    if [ "$status" -ne 1 ] || [ "${lines[0]}" != "$want" ] \
       || [[ "$output" != *"check-includes: 1 include(s) against the layers' direction (above)"* ]]; then
      echo "$name: exit code $status, want 1 and '$want'; got:"
      echo "$output"
      failures=$((failures + 1))
    fi
    git -C "$checkout" rm --quiet --force "$file"
  done < <(sed 's/ *| */|/g; s/ *$//' <<<"$fault_cases")
  [ "$failures" -eq 0 ]
}

@test "check-imports: release/'s modules import each other in layers, with no circle" {
  run "$kolvar_checkout/tools/check-imports.py" "$kolvar_checkout/release"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == "imports: "*" modules of release/ in "*" layers, no circle" ]]
}

# One row per circle: the modules' imports (module: what it imports, ";"
# between modules; "late" imports inside a function), then the line that
# must name it.
circle_cases='
two modules         | dist: sbom; sbom: dist                        | circle: dist -> sbom -> dist
inside a function   | dist: sbom; sbom: late dist                   | circle: dist -> sbom -> dist
through a third     | dist: sbom; sbom: late msi; msi: dist project | circle: dist -> sbom -> msi -> dist
a from-import       | names: from layout import x; layout: names    | circle: layout -> names -> layout
'

@test "check-imports: each circle of imports fails, naming its modules" {
  local name modules want failures=0 folder module imports imported
  while IFS='|' read -r name modules want; do
    [ -n "$name" ] || continue
    folder="$BATS_TEST_TMPDIR/${name// /-}"
    mkdir -p "$folder"
    echo "" >"$folder/project.py"
    while IFS=: read -r module imports; do
      module="${module// /}"
      case "$imports" in
        " late "*) printf 'def f():\n    import %s\n' "${imports# late }" ;;
        " from "*) printf '%s\n' "${imports# }" ;;
        *) for imported in $imports; do echo "import $imported"; done ;;
      esac >"$folder/$module.py"
    done < <(tr ';' '\n' <<<"$modules")
    run "$kolvar_checkout/tools/check-imports.py" "$folder"
    if [ "$status" -ne 1 ] || [ "${lines[0]}" != "$want" ]; then
      echo "$name: exit code $status, want 1 and '$want'; got:"
      echo "$output"
      failures=$((failures + 1))
    fi
  done < <(sed 's/ *| */|/g; s/ *$//' <<<"$circle_cases")
  [ "$failures" -eq 0 ]
}
