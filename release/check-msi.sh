#!/usr/bin/env bash
# Installs, upgrades, refuses and removes the MSIs under Wine, in a prefix of their own.
# Usage: release/check-msi.sh [FOLDER]   (after make dist; make check-msi does both)
#
# FOLDER holds the release's MSIs (default dist/; a test gives it a broken copy).
# With msiexec /qn, as a deployment tool runs it, in build/wineprefix-msi
# (a 64-bit prefix, made again when an earlier run left anything of ours):
# the release's x64 MSI installs; its x86 MSI replaces it (the same version)
# and installs into Program Files (x86); a newer x64 MSI, the same files
# given the next version a release may have (the third field raised: Windows
# Installer ignores the fourth), upgrades it; the release's x64 MSI is then
# refused with its message; each installed program removes a read-only
# file; each install registers the event-log source with the installed
# program; msiexec /x removes everything: no folder, file or key of ours is
# left. msiexec's exit code is read through cmd, whole (Wine's loader
# would cut it to 8 bits). Prints each check and its time; exits 1 if any
# failed.
set -euo pipefail
kolvar_script=check-msi
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/wine/env.sh"

version="$(kolvar_version)"
IFS=. read -r major minor build _ <<<"$version"
newer_version="$major.$minor.$((build + 1)).0"
release="${1:-$kolvar_root/dist}"
for arch in x64 x86; do
  [ -f "$release/Kolvar-$version-$arch.msi" ] || die "$release/Kolvar-$version-$arch.msi is missing: run 'make dist'"
done
decide_i386_mode
[ "$i386_mode" != no ] || die "the x86 MSI cannot be checked: $(i386_refusal)"

export KOLVAR_WINEPREFIX="$kolvar_root/build/wineprefix-msi"
prefix="$KOLVAR_WINEPREFIX"
drive_c="$prefix/drive_c"
event_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Kolvar'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
uninstall_key32='HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall'

work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-msi.XXXXXX")"
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
started=$SECONDS

echo "== The MSIs: the release's and a newer version of the same files"
"$kolvar_root/release/msi.py" --version "$newer_version" --out "$work" >"$work/newer.log" 2>&1 \
  || { cat "$work/newer.log"; die "could not build the newer MSIs"; }
cp "$release/Kolvar-$version-x64.msi" "$release/Kolvar-$version-x86.msi" "$work/"
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
newer_code="$(product_code "$work/Kolvar-$newer_version-x64.msi")"
x64_code="$(product_code "$work/Kolvar-$version-x64.msi")"
x86_code="$(product_code "$work/Kolvar-$version-x86.msi")"

# Windows Installer's registry keys name a code packed: each group's hex
# digits reversed, then each of the last two groups' bytes swapped.
packed() {
  local hex="${1//[\{\}-]/}" out="" i
  for i in 7 6 5 4 3 2 1 0 11 10 9 8 15 14 13 12; do out+="${hex:$i:1}"; done
  for ((i = 16; i < 32; i += 2)); do out+="${hex:i+1:1}${hex:i:1}"; done
  echo "$out"
}
upgrade_code="$(msiinfo export "$work/Kolvar-$version-x64.msi" Property | tr -d '\r' | sed -n 's/^UpgradeCode\t//p')"
# Anything of ours in the prefix: a name, a code or a packed code.
ours() {
  local code
  grep -il kolvar "$prefix"/*.reg 2>/dev/null || true
  for code in "$upgrade_code" "$newer_code" "$x64_code" "$x86_code"; do
    grep -ilE "${code//[\{\}]/}|$(packed "$code")" "$prefix"/*.reg 2>/dev/null | sed "s/\$/: $code/" || true
  done
  find "$drive_c" -iname '*kolvar*' 2>/dev/null || true
}
if [ -d "$prefix" ] && [ -n "$(ours)" ]; then
  echo "an earlier run left Kolvar in ${prefix#"$kolvar_root"/}: made again"
  WINEPREFIX="$prefix" "$wine_server" -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
fi
"$wine_run" cmd.exe /c exit >"$work/prefix.log" 2>&1 || { cat "$work/prefix.log"; die "Wine could not make its prefix"; }
files_before="$work/files-before"
(cd "$drive_c" && find . ! -path './windows/Installer' ! -path './users/*/Temp*' | sort) >"$files_before"

failed=0
report() {  # ok WHAT, or FAIL WHAT and what was found
  if [ "$1" = ok ]; then echo "ok    $2"; else
    echo "FAIL  $2"
    sed 's/^/        /' "$work/step.out"
    failed=$((failed + 1))
  fi
}
# in_wine LINE...: runs the lines as a batch file in cmd, output in $work/step.out.
in_wine() {
  printf '@echo off\r\n' >"$work/step.cmd"
  printf '%s\r\n' "$@" >>"$work/step.cmd"
  "$wine_run" cmd.exe /c "$(windows_path "$work/step.cmd")" >"$work/step.raw" 2>&1 || true
  tr -d '\r' <"$work/step.raw" >"$work/step.out"
}
# msiexec ARGS...: runs msiexec, logging to $work/msi.log; its exit code in $msi_exit.
msiexec() {
  in_wine "msiexec $* /qn /l*v \"$(windows_path "$work/msi.log")\"" 'echo msiexec-exit=%ERRORLEVEL%'
  msi_exit="$(sed -n 's/^msiexec-exit=//p' "$work/step.out")"
}
msi() { windows_path "$work/$1"; }
check_exit() {  # WHAT EXPECTED
  if [ "$msi_exit" = "$2" ]; then report ok "$1 (exit code $2)"; else
    echo "msiexec exit code: ${msi_exit:-none}, not $2" >>"$work/step.out"
    report FAIL "$1"
  fi
}
# installed FOLDER CODE UNINSTALL_KEY: the program, the guide, the licence and
# the third-party notices are there, the product is in Apps & Features with
# our entry, the event source names the program, and the program removes a
# read-only file.
installed() {
  local folder="${1//\//\\}" code="$2" key="$3" file="$work/read-only $RANDOM.txt"
  local listing
  listing="$(cd "$drive_c/$1" 2>/dev/null && find . -mindepth 1 -printf '%f\n' | sort | tr '\n' ' ')" || true
  if [ "$listing" = "Kolvar.exe LICENSE README.txt THIRD-PARTY-NOTICES.txt " ]; then report ok "C:\\$folder holds Kolvar.exe, LICENSE, README.txt and THIRD-PARTY-NOTICES.txt"; else
    echo "it holds: ${listing:-nothing}" >"$work/step.out"
    report FAIL "C:\\$folder holds Kolvar.exe, LICENSE, README.txt and THIRD-PARTY-NOTICES.txt"
  fi
  echo "Kolvar removes me." >"$file"
  in_wine "reg query \"$event_key\"" "reg query \"$key\\$code\"" \
    "attrib +r \"$(windows_path "$file")\"" \
    "attrib \"$(windows_path "$file")\"" \
    "start \"\" /wait \"C:\\$folder\\Kolvar.exe\" \"$(windows_path "$file")\"" \
    'echo kolvar-exit=%ERRORLEVEL%'
  local expected=(
    "EventMessageFile    REG_SZ    C:\\$folder\\Kolvar.exe"
    "TypesSupported    REG_DWORD    0x7"
    "Publisher    REG_SZ    The Kolvar authors"
    "URLInfoAbout    REG_SZ    https://"
    "NoModify    REG_DWORD    0x1"
    "NoRepair    REG_DWORD    0x1"
    "kolvar-exit=0"
  ) line missing=""
  for line in "${expected[@]}"; do
    grep -qF -- "$line" "$work/step.out" || missing+="$line; "
  done
  if [ -z "$missing" ]; then report ok "the event source names C:\\$folder\\Kolvar.exe; Apps & Features names the publisher and page, no modify, no repair"; else
    echo "missing: $missing" >>"$work/step.out"
    report FAIL "the event source and the Apps & Features entry"
  fi
  if grep -qE "^A? +R +.*read-only" "$work/step.out" && [ ! -e "$file" ]; then report ok "the installed program removed a read-only file"; else
    report FAIL "the installed program removed a read-only file"
  fi
}
gone() {  # CODE KEY: the product is not in Apps & Features
  in_wine "reg query \"$2\\$1\"" 'echo reg-exit=%ERRORLEVEL%'
  grep -q "^reg-exit=1" "$work/step.out"
}
step_time() { echo "   ($((SECONDS - started)) s so far)"; }

echo "== This version, x64, then x86 over it: into Program Files (x86)"
msiexec /i "\"$(msi "Kolvar-$version-x64.msi")\""
check_exit "msiexec /i Kolvar-$version-x64.msi" 0
installed "Program Files/Kolvar" "$x64_code" "$uninstall_key"
msiexec /i "\"$(msi "Kolvar-$version-x86.msi")\""
check_exit "msiexec /i Kolvar-$version-x86.msi over it" 0
if gone "$x64_code" "$uninstall_key" && [ ! -e "$drive_c/Program Files/Kolvar" ]; then report ok "the x64 one is gone, its folder too"; else
  report FAIL "the x64 one is gone, its folder too"
fi
installed "Program Files (x86)/Kolvar" "$x86_code" "$uninstall_key32"
step_time

echo "== Newer x64 ($newer_version) over it: an upgrade"
msiexec /i "\"$(msi "Kolvar-$newer_version-x64.msi")\""
check_exit "msiexec /i Kolvar-$newer_version-x64.msi" 0
if gone "$x86_code" "$uninstall_key32" && [ ! -e "$drive_c/Program Files (x86)/Kolvar" ]; then report ok "this version is gone, its folder too"; else
  report FAIL "this version is gone, its folder too"
fi
if ! gone "$newer_code" "$uninstall_key" && [ -f "$drive_c/Program Files/Kolvar/Kolvar.exe" ]; then report ok "the newer version is installed"; else
  report FAIL "the newer version is installed"
fi
step_time

echo "== This version over the newer one: refused"
msiexec /i "\"$(msi "Kolvar-$version-x64.msi")\""
check_exit "msiexec /i Kolvar-$version-x64.msi is refused" 1603
# Wine's log leaves out the condition's message (check-installers.py reads
# it from the MSI): it shows the newer one found and the condition failing.
if grep -q "KOLVAR_NEWER_INSTALLED = $newer_code" "$work/msi.log" \
  && grep -q "LaunchConditions. Return value 0" "$work/msi.log"; then
  report ok "its log shows the newer version found and the launch condition failing"
else
  tail -n 20 "$work/msi.log" >"$work/step.out"
  report FAIL "its log shows the newer version found and the launch condition failing"
fi
if ! gone "$newer_code" "$uninstall_key"; then report ok "the newer version stays installed"; else report FAIL "the newer version stays installed"; fi
step_time

echo "== msiexec /x: nothing of ours is left"
msiexec /x "\"$(msi "Kolvar-$newer_version-x64.msi")\""
check_exit "msiexec /x Kolvar-$newer_version-x64.msi" 0
in_wine "reg query \"$event_key\"" 'echo reg-exit=%ERRORLEVEL%'
if grep -q "^reg-exit=1" "$work/step.out"; then report ok "the event source's key is gone"; else report FAIL "the event source's key is gone"; fi
WINEPREFIX="$prefix" "$wine_server" -w  # the registry is on disk once the server has ended
(cd "$drive_c" && find . ! -path './windows/Installer' ! -path './users/*/Temp*' | sort) >"$work/files-after"
diff "$files_before" "$work/files-after" >"$work/step.out" || true
ours >>"$work/step.out"
if [ ! -s "$work/step.out" ]; then report ok "no folder, file or registry entry of ours is left"; else
  report FAIL "no folder, file or registry entry of ours is left"
fi

echo "check-msi: $((SECONDS - started)) s"
[ "$failed" -eq 0 ] || die "$failed checks failed"
echo "check-msi: every check passed"
