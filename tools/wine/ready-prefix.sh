#!/usr/bin/env bash
# Makes the Wine prefix ready before any test uses it: made, booted, its server settled.
# Usage: tools/wine/ready-prefix.sh   (CTest's fixture set-up; KOLVAR_WINEPREFIX names another prefix)
#
# A prefix's first minutes are busy: wineboot's services and the first
# processes of each architecture start while the server is new, and a test
# started then can die in Wine's start-up (server_init_process_done:
# Assertion '!status' failed). This makes the prefix through
# tools/wine/run.sh, starts a 64-bit and, where 32-bit code runs, a 32-bit
# cmd.exe in it, then waits until the server has ended, so that every test
# meets a settled prefix. Exits 0 when ready, or tools/wine/run.sh's code.
set -euo pipefail
kolvar_script=ready-prefix
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

[ $# -eq 0 ] || die "usage: ready-prefix.sh"
decide_i386_mode
programs=('C:\windows\system32\cmd.exe')
if [ "$i386_mode" != no ]; then programs+=('C:\windows\syswow64\cmd.exe'); fi
mkdir -p "$(dirname "$wine_prefix")"
log="$wine_prefix.ready.log"
started=$SECONDS
for program in "${programs[@]}"; do
  code=0
  "$wine_run" "$program" /c echo ready >"$log" 2>&1 </dev/null || code=$?
  if [ "$code" -ne 0 ] || ! grep -q '^ready' "$log"; then
    cat "$log"
    [ "$code" -ne 0 ] || code=1
    die_with "$code" "$program did not run in ${wine_prefix#"$kolvar_root"/} (exit code $code)"
  fi
done
# Until the server has ended, wineboot's services may still be starting.
WINEPREFIX="$wine_prefix" timeout 120 "$wine_server" -w \
  || die "Wine's server in ${wine_prefix#"$kolvar_root"/} did not settle within 120 s"
echo "ready-prefix: ${wine_prefix#"$kolvar_root"/} ready in $((SECONDS - started)) s (${#programs[@]} architectures)"
