#!/usr/bin/env bats
# Tests tools/lint.sh's first-lines check: a script without its summary and usage fails.
# Usage: bats tests/shell/lint.bats   (make test-scripts runs every file here)
#
# lint.sh runs in a repository of its own holding only the tools and the
# scripts each case adds; ShellCheck, pyflakes and clang-format are stubs
# that pass, so the first-lines check alone decides.

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

setup() {
  stub_setup
  stub shellcheck 'exit 0'
  stub pyflakes3 'exit 0'
  stub clang-format 'exit 0'
  checkout_copy tools/lint.sh tools/common.sh tools/check-includes.sh tools/check-imports.py
}

@test "lint: scripts that start with their summary and usage pass" {
  checkout_add tools/good.py '#!/usr/bin/env python3\n"""Does one thing.\n\nUsage: tools/good.py\n"""\n'
  checkout_add tools/good '#!/bin/sh\n# shellcheck disable=SC2317\n# Does one thing.\n# Usage: tools/good\n'
  run "$checkout/tools/lint.sh"
  [ "$status" -eq 0 ]
  [[ "$output" == *"headers: 6 scripts, each starting with its summary and usage"* ]]
  [ "${lines[-1]}" = "lint: clean" ]
}

# One row per script: its name, then its first lines (\n ends a line).
header_cases='
shell, no usage           | tools/no-usage.sh  | #!/usr/bin/env bash\n# Does one thing.\necho done\n
shell, usage first        | tools/usage.sh     | #!/usr/bin/env bash\n# Usage: tools/usage.sh\n# Does one thing.\n
shell by its first line   | tools/bare         | #!/bin/sh\necho done\n
Python, docstring alone   | tools/no-usage.py  | #!/usr/bin/env python3\n"""Does one thing."""\n
bats, no summary          | tests/no-summary.bats | #!/usr/bin/env bats\n# Usage: bats tests/no-summary.bats\n
'

@test "lint: each script without its summary and usage fails, named" {
  local name file text failures=0
  while IFS='|' read -r name file text; do
    [ -n "$name" ] || continue
    checkout_add "$file" "$text"
    run "$checkout/tools/lint.sh"
    if [ "$status" -ne 1 ] \
       || [[ "$output" != *"$file: no one-line summary and usage line at the top (as tools/common.sh's)"* ]] \
       || [[ "$output" != *"lint: the house style is not met (above)"* ]]; then
      echo "$name: exit code $status, want 1 naming $file; got:"
      echo "$output"
      failures=$((failures + 1))
    fi
    git -C "$checkout" rm --quiet --force "$file"
  done < <(sed 's/ *| */|/g; s/ *$//' <<<"$header_cases")
  [ "$failures" -eq 0 ]
}
