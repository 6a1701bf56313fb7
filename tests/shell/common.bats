#!/usr/bin/env bats
# Tests tools/common.sh: the Debian release and mirror, read from os-release and apt's sources.
# Usage: bats tests/shell/common.bats   (make test-scripts runs every file here)

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

setup() {
  stub_setup
  # shellcheck source=tools/common.sh
  source "$kolvar_checkout/tools/common.sh"
  apt_dir="$BATS_TEST_TMPDIR/apt"
}

# One row per machine: its one apt source file under apt_dir (\n ends a
# line), the suite asked for, and the mirror read (empty: none).
mirror_cases='
deb822, bookworm then security | bookworm | sources.list.d/debian.sources | Types: deb\nURIs: http://deb.example/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\nTypes: deb\nURIs: http://deb.example/debian-security\nSuites: bookworm-security\nComponents: main | http://deb.example/debian
deb822, bookworm second        | bookworm | sources.list.d/debian.sources | Types: deb\nURIs: http://deb.example/debian-security\nSuites: bookworm-security\n\nTypes: deb\nURIs: http://deb.example/debian\nSuites: bookworm\nComponents: main\n | http://deb.example/debian
deb822, only deb-src           | bookworm | sources.list.d/debian.sources | Types: deb-src\nURIs: http://deb.example/debian\nSuites: bookworm\nComponents: main |
deb822, only bookworm-updates  | bookworm | sources.list.d/debian.sources | Types: deb\nURIs: http://deb.example/debian\nSuites: bookworm-updates\nComponents: main |
one line with signed-by        | bookworm | sources.list | deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian bookworm main\n | http://mirror.example/debian
one line in sources.list.d     | bookworm | sources.list.d/mirror.list | # deb http://old.example/debian bookworm main\ndeb http://mirror.example/debian bookworm main contrib\n | http://mirror.example/debian
one line, only deb-src         | bookworm | sources.list | deb-src http://mirror.example/debian bookworm main\n |
one line, only bookworm-updates| bookworm | sources.list | deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian bookworm-updates main\n |
deb822, trixie                 | trixie   | sources.list.d/debian.sources | Types: deb\nURIs: http://deb.example/debian\nSuites: trixie trixie-updates\nComponents: main | http://deb.example/debian
deb822, bookworm asked, trixie | bookworm | sources.list.d/debian.sources | Types: deb\nURIs: http://deb.example/debian\nSuites: trixie\nComponents: main |
one line, trixie, two options  | trixie   | sources.list | deb [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian trixie main\ndeb http://other.example/debian bookworm main\n | http://mirror.example/debian
one line, trixie-security only | trixie   | sources.list | deb http://mirror.example/debian-security trixie-security main\n |
'

@test "debian_mirror: every row of the table" {
  local name suite file lines want got failures=0
  while IFS='|' read -r name suite file lines want; do
    [ -n "$name" ] || continue
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/sources.list.d"
    printf '%b' "$lines" >"$apt_dir/$file"
    got="$(debian_mirror "$suite")"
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
  seq -f 'deb http://mirror%g.example/debian bookworm main' 3000 >"$apt_dir/sources.list.d/mirrors.list"
  set -o pipefail
  run debian_mirror bookworm
  [ "$status" -eq 0 ]
  [ "$output" = http://first.example/debian ]
}

@test "tracked_scripts: shell by ending or first line, and Python, of what git tracks" {
  kolvar_root="$BATS_TEST_TMPDIR/checkout"
  mkdir -p "$kolvar_root"/{.ci,tools,tests,docs}
  printf '#!/usr/bin/env bash\n' >"$kolvar_root/.ci/run"
  printf '#!/bin/sh\n' >"$kolvar_root/tools/plain"
  printf 'echo\n' >"$kolvar_root/tools/x.sh"
  printf '# shellcheck shell=bash\n' >"$kolvar_root/tests/helper.bash"
  printf '#!/usr/bin/env bats\n' >"$kolvar_root/tests/a.bats"
  printf 'import os\n' >"$kolvar_root/tools/y.py"
  printf '#!/usr/bin/env python3\n' >"$kolvar_root/tools/z"
  printf 'text\n' >"$kolvar_root/docs/README"
  printf 'set(x)\n' >"$kolvar_root/CMakeLists.txt"
  printf '#!/bin/sh\n' >"$kolvar_root/tools/untracked.sh"
  git -C "$kolvar_root" init -q
  git -C "$kolvar_root" add .ci tools/plain tools/x.sh tests tools/y.py tools/z docs CMakeLists.txt
  run tracked_scripts
  [ "$status" -eq 0 ]
  [ "$(sort <<<"$output")" = "$(printf '%s\n' .ci/run tests/a.bats tests/helper.bash tools/plain tools/x.sh tools/y.py | sort)" ]
}

# One row per file: its first lines (\n ends a line), then the summary and
# the usage read from them (empty: none).
header_cases='
shell               | #!/usr/bin/env bash\n# Does a thing.\n# Usage: x.sh [A]\n#\n# More.\nset -e\n | Does a thing. | x.sh [A]
sourced, directives | # shellcheck shell=bash\n# shellcheck disable=SC2034 # why\n# A helper.\n# Usage: source x.sh\n | A helper. | source x.sh
Python              | #!/usr/bin/env python3\n"""Packs it.\n\nUsage: p.py [F]\n\nMore.\n"""\n | Packs it. | p.py [F]
no usage            | #!/usr/bin/env bash\n# Does a thing.\n#\n# Usage: x.sh, too late\n | Does a thing. |
usage, no summary   | #!/usr/bin/env bash\n# Usage: x.sh\n# Does a thing.\n | |
no comment          | #!/usr/bin/env bash\nset -e\n# Does a thing.\n# Usage: x.sh\n | |
Python, no summary  | #!/usr/bin/env python3\n"""\nPacks it.\n\nUsage: p.py\n"""\n | |
'

@test "script_header: every row of the table" {
  local name lines summary usage got want failures=0
  while IFS='|' read -r name lines summary usage; do
    [ -n "$name" ] || continue
    printf '%b' "$lines" >"$BATS_TEST_TMPDIR/script"
    got="$(script_header "$BATS_TEST_TMPDIR/script")"
    want="$(printf '%s\n' "$summary" "$usage" | grep .)" || true
    if [ "$got" != "$want" ]; then
      echo "$name: got '$got', want '$want'"
      failures=$((failures + 1))
    fi
  done < <(sed 's/ *| */|/g; s/ *$//' <<<"$header_cases")
  [ "$failures" -eq 0 ]
}
