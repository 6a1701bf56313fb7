#!/usr/bin/env bats
# Tests release/msi.py: a version Windows Installer would not tell apart from another is refused.
# Usage: bats tests/release   (make test-release)
#
# Each row gives project()'s version, as a copy of release/ in a scratch
# checkout reads it from build/win/version.txt, and what msi.py must say.
# A version it takes gets as far as looking for the zip, which is not there.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/../shell/helper.bash"

# Version|exit code|what the message says
cases='
1.0.0.1|1|its fourth field must be 0. Windows Installer compares only the first three, so this MSI would count as 1.0.0
2.3.4.65535|1|its fourth field must be 0
256.0.0.0|1|its first field is above 255
1.256.0.0|1|its second field is above 255
1.0.65536.0|1|its third field is above 65535
1.0|1|is not three or four numbers
1.0.1.0|1|Kolvar-1.0.1.0.zip is missing
255.255.65535|1|Kolvar-255.255.65535.zip is missing
'

@test "msi.py takes a version only if its fourth field is 0 and the rest within Windows Installer's limits" {
  local checkout="$BATS_TEST_TMPDIR/checkout" version code message failed=""
  mkdir -p "$checkout/build/win"
  cp -r "$kolvar_checkout/release" "$checkout/"
  while IFS='|' read -r version code message; do
    [ -n "$version" ] || continue
    echo "$version" >"$checkout/build/win/version.txt"
    run "$checkout/release/msi.py"
    if [ "$status" -ne "$code" ] || [[ "$output" != *"$message"* ]]; then
      failed+="$version: exit code $status, said: $output"$'\n'
    fi
  done <<<"$cases"
  [ -z "$failed" ] || { echo "$failed"; return 1; }
}
