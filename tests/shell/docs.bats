#!/usr/bin/env bats
# Tests that README.md's exit-code table says what the guide's, its source, says.
# Usage: bats tests/shell/docs.bats   (make test-scripts runs every file here)
#
# The guide (docs/README.txt) ships alone, so it keeps the table; README.md
# repeats it. Each table is read as "code|words" lines, the words on one
# line with single spaces and no Markdown code marks, so the two compare
# word for word.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

# The guide's table: the lines after "Exit codes" and its underline that
# start with two spaces; a code opens a row and deeper lines continue it.
guide_exit_codes() {
  awk '
    /^Exit codes$/ { section = 1; next }
    section && /^-+$/ { next }
    section && /^  [^ ]/ {
      if (row != "") print row
      code = $1; sub(/^  [^ ]+ +/, ""); row = code "|" $0; next
    }
    section && /^        +[^ ]/ && row != "" { sub(/^ +/, ""); row = row " " $0; next }
    section && row != "" { print row; exit }
  ' "$1"
}

# README.md's table: the rows under "## Exit codes" but its heading and rule.
readme_exit_codes() {
  awk -F '|' '
    /^## / { section = ($0 == "## Exit codes"); next }
    section && /^\|/ && $2 !~ /^ *(Code|-+:?) *$/ {
      code = $2; words = $3
      gsub(/^ +| +$/, "", code); gsub(/^ +| +$/, "", words); gsub(/`/, "", words)
      print code "|" words
    }
  ' "$1"
}

@test "README.md's exit codes are the guide's, word for word" {
  local guide readme
  guide="$(guide_exit_codes "$kolvar_checkout/docs/README.txt")"
  readme="$(readme_exit_codes "$kolvar_checkout/README.md")"
  # Both read, or an empty table on each side would agree.
  [ "$(cut -d '|' -f 1 <<<"$guide" | tr '\n' ' ')" = "0 1 4 other " ] || {
    echo "the guide's table, as read: $guide"
    return 1
  }
  diff <(echo "$guide") <(echo "$readme")
}
