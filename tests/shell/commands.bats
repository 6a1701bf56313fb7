#!/usr/bin/env bats
# Tests that every command the documents give is a row of the commands table, and that the check fails otherwise.
# Usage: bats tests/shell/commands.bats   (make test-scripts runs every file here)
#
# tests/commands/check-documents.py reads the guide, README.md and
# SECURITY.md; each case below gives it a copy of the tree's documents and
# table broken one way, which it must refuse, saying what.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

checker="$kolvar_checkout/tests/commands/check-documents.py"

# A copy of what the checker reads, under $root.
setup() {
  root="$BATS_TEST_TMPDIR/root"
  mkdir -p "$root/docs" "$root/tests/commands"
  cp "$kolvar_checkout/docs/README.txt" "$kolvar_checkout/docs/testing.md" "$root/docs/"
  cp "$kolvar_checkout/README.md" "$kolvar_checkout/SECURITY.md" "$root/"
  cp "$kolvar_checkout/tests/commands/commands.txt" "$root/tests/commands/"
}

@test "every command of the guide, README.md and SECURITY.md is a row of the table" {
  run "$checker"
  echo "$output"
  [ "$status" -eq 0 ]
}

@test "a command the table lacks, a stale row, an unlisted untested row, a bad runner, a stale GC list and a qualify row that changes the machine each fail" {
  local -a cases=(
    "guide|a command that is no row"
    "continued|a command that is no row"
    "stale|is given by no document"
    "unlisted|docs/testing.md lists"
    "runner|a row begins"
    "gc|lists KolvarCheck's GC checks"
    "qualify|'qualify' needs one of"
    "changes|which runs nothing that changes the machine: reg add"
  )
  local case what expected
  for case in "${cases[@]}"; do
    what="${case%%|*}" expected="${case#*|}"
    setup
    case "$what" in
      guide)  # a new command in the guide
        printf '\nTry it:\n  reg query HKLM\\SOFTWARE\\Policies\\Kolvar\n' >>"$root/docs/README.txt" ;;
      continued)  # a recipe's continuation line changed
        sed -i 's/^\(  *\)-FilterXPath "\*\[System\[Provider\[@Name=.Kolvar.\]\]\]" |$/\1-FilterXPath "*" |/' \
          "$root/docs/README.txt" ;;
      stale)  # a row whose command no document gives
        printf '\n== wine: gone from the guide\n$ reg query HKLM\\SOFTWARE\\Nothing\n' \
          >>"$root/tests/commands/commands.txt" ;;
      unlisted)  # a row marked none that testing.md does not list
        printf '\n== none: an unlisted one\n$ reg query HKLM\\SOFTWARE\\Nothing\n' \
          >>"$root/tests/commands/commands.txt"
        printf '\n    reg query HKLM\\SOFTWARE\\Nothing\n' >>"$root/SECURITY.md" ;;
      runner)
        sed -i '0,/^== wine: /s//== winee: /' "$root/tests/commands/commands.txt" ;;
      gc)  # the guide's GC list out of step with the table's qualify rows
        sed -i 's/^  GC-01  the policy read back/  GC-01  the policy, read back/' "$root/docs/README.txt" ;;
      qualify)  # qualify without a runner that says how it runs
        sed -i 's/^== cmd qualify: /== qualify: /' "$root/tests/commands/commands.txt" ;;
      changes)  # qualify given a row that sets the policy
        sed -i 's/^== wine: the policy set on one machine$/== wine qualify: the policy set on one machine/' \
          "$root/tests/commands/commands.txt" ;;
    esac
    run "$checker" --root "$root"
    echo "$what: $output"
    [ "$status" -eq 1 ]
    [[ "$output" == *"$expected"* ]]
  done
}
