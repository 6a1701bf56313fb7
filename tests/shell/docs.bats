#!/usr/bin/env bats
# Tests that the documents say what their sources say: README.md's exit codes, the guide's, and the guide's event source, the MSI's.
# Usage: bats tests/shell/docs.bats   (make test-scripts runs every file here)
#
# The guide (docs/README.txt) ships alone, so it keeps the exit-code table;
# README.md repeats it. Each table is read as "code|words" lines, the words on one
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

# The values the MSI writes under the event source's key, as release/msi.py's
# WiX source types them, against the guide's list and its recipe for the zip.
@test "the guide names the event source's values with the MSI's types and TypesSupported" {
  local guide="$kolvar_checkout/docs/README.txt" values name type wix reg
  values="$(cd "$kolvar_checkout/release" && python3 -c '
import re, msi
source = msi.wxs("1.0.0.0", "x64", "{00000000-0000-0000-0000-000000000000}", {})
for name, kind, value in re.findall(r"<RegistryValue Name=\"(\w+)\" Type=\"(\w+)\" Value=\"([^\"]*)\"", source):
    print(name, kind, value)')"
  [ "$(wc -l <<<"$values")" -eq 2 ] || { echo "the MSI's values, as read: $values"; return 1; }
  while read -r name wix value; do
    case "$wix" in
      string) type=REG_SZ ;;
      expandable) type=REG_EXPAND_SZ ;;
      integer) type=REG_DWORD ;;
      *) echo "a WiX type this test does not know: $wix"; return 1 ;;
    esac
    reg="/v $name /t $type"
    [ "$type" = REG_DWORD ] && reg+=" /d $value"
    grep -qF -- "$reg" "$guide" || { echo "the guide's recipe lacks '$reg'"; return 1; }
    tr '\n' ' ' <"$guide" | tr -s ' ' | grep -qF -- "$name, $type" \
      || { echo "the guide's list lacks '$name, $type'"; return 1; }
  done <<<"$values"
  tr '\n' ' ' <"$guide" | tr -s ' ' | grep -qF "TypesSupported, REG_DWORD $(grep -oP '^EVENT_TYPES = \K\d+' "$kolvar_checkout/release/msi.py")" \
    || { echo "the guide's list names another TypesSupported"; return 1; }
}
