#!/usr/bin/env bats
# Tests tools/common.sh: the Debian mirror read from apt's sources.
# Usage: bats tests/shell/common.bats

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

setup() {
  stub_setup
  # shellcheck source=tools/common.sh
  source "$kolvar_checkout/tools/common.sh"
  apt_dir="$BATS_TEST_TMPDIR/apt"
}

# One row per machine: its one apt source file under apt_dir (\n ends a
# line), and the mirror read from it (empty: none).
mirror_cases='
deb822, bookworm then security | sources.list.d/debian.sources | Types: deb\nURIs: http://deb.example/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb\nURIs: http://deb.example/debian-security\nSuites: bookworm-security\nComponents: main | http://deb.example/debian
deb822, bookworm second        | sources.list.d/debian.sources | Types: deb\nURIs: http://deb.example/debian-security\nSuites: bookworm-security\n\nTypes: deb\nURIs: http://deb.example/debian\nSuites: bookworm\nComponents: main\n | http://deb.example/debian
deb822, only deb-src           | sources.list.d/debian.sources | Types: deb-src\nURIs: http://deb.example/debian\nSuites: bookworm\nComponents: main |
deb822, only bookworm-updates  | sources.list.d/debian.sources | Types: deb\nURIs: http://deb.example/debian\nSuites: bookworm-updates\nComponents: main |
one line with signed-by        | sources.list | deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian bookworm main\n | http://mirror.example/debian
one line in sources.list.d     | sources.list.d/mirror.list | # deb http://old.example/debian bookworm main\ndeb http://mirror.example/debian bookworm main contrib\n | http://mirror.example/debian
one line, only deb-src         | sources.list | deb-src http://mirror.example/debian bookworm main\n |
one line, only bookworm-updates| sources.list | deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian bookworm-updates main\n |
'

@test "debian_mirror: every row of the table" {
  local name file lines want got failures=0
  while IFS='|' read -r name file lines want; do
    [ -n "$name" ] || continue
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/sources.list.d"
    printf '%b' "$lines" >"$apt_dir/$file"
    got="$(debian_mirror)"
    if [ "$got" != "$want" ]; then
      echo "$name: got '$got', want '$want'"
      failures=$((failures + 1))
    fi
  done < <(sed 's/ *| */|/g; s/ *$//' <<<"$mirror_cases")
  [ "$failures" -eq 0 ]
}

@test "debian_mirror: the first of several, and a clean exit under pipefail" {
  mkdir -p "$apt_dir/sources.list.d"
  printf 'Types: deb\nURIs: http://first.example/debian\nSuites: bookworm\nComponents: main\n' \
    >"$apt_dir/sources.list.d/debian.sources"
  # More than a pipe holds: whatever stops reading after one line breaks the pipe.
  for i in $(seq 3000); do echo "deb http://mirror$i.example/debian bookworm main"; done \
    >"$apt_dir/sources.list.d/mirrors.list"
  set -o pipefail
  run debian_mirror
  [ "$status" -eq 0 ]
  [ "$output" = http://first.example/debian ]
}
