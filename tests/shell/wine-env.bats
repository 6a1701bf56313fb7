#!/usr/bin/env bats
# Tests tools/wine/env.sh's decisions: 32-bit runs, architectures, Windows paths.
# Usage: bats tests/shell/wine-env.bats   (make test-scripts runs every file here)

# shellcheck source=tests/shell/helper.bash
source "$BATS_TEST_DIRNAME/helper.bash"

setup() {
  stub_setup
  # shellcheck source=tools/wine/env.sh
  source "$kolvar_checkout/tools/wine/env.sh"
  # Every probe of the real machine points into the scratch folder.
  wine_loader32="$BATS_TEST_TMPDIR/wine"
  qemu_i386="$BATS_TEST_TMPDIR/qemu-i386"
  binfmt_misc="$BATS_TEST_TMPDIR/binfmt_misc"
}

# One row per machine: KOLVAR_NO_32BIT, KOLVAR_EMULATE_32BIT, Wine's 32-bit
# loader (missing, runs, refused by the kernel), qemu-i386 (missing, the
# version it reports, or silent: it prints nothing and fails), user
# namespaces, binfmt_misc; then the decision and a piece of its reason.
i386_cases='
no-32-bit variable set  | 1 | 0 | runs    | 10.0.2 | yes | yes | no       | KOLVAR_NO_32BIT is set
i386 loader missing     | 0 | 0 | missing | 10.0.2 | yes | yes | no       | wine32:i386
loader runs natively    | 0 | 0 | runs    | missing| no  | no  | natively |
emulation asked for     | 0 | 1 | runs    | 10.0.2 | yes | yes | emulated |
qemu 10 (emulated)      | 0 | 0 | refused | 10.0.2 | yes | yes | emulated |
qemu missing            | 0 | 0 | refused | missing| yes | yes | no       | qemu-i386 is missing
qemu 7 (refused)        | 0 | 0 | refused | 7.2.19 | yes | yes | no       | older than qemu 10
qemu prints no version  | 0 | 0 | refused | silent | yes | yes | no       | reports no version
no user namespaces      | 0 | 0 | refused | 10.0.2 | no  | yes | no       | user namespaces
no binfmt_misc          | 0 | 0 | refused | 10.0.2 | yes | no  | no       | no binfmt_misc
'

@test "decide_i386_mode: every row of the table" {
  local name no32 emulate loader qemu userns binfmt mode reason failures=0
  while IFS='|' read -r name no32 emulate loader qemu userns binfmt mode reason; do
    [ -n "$name" ] || continue
    rm -rf "$wine_loader32" "$qemu_i386" "$binfmt_misc"
    case "$loader" in
      runs) stub "$wine_loader32" 'echo wine-8.0' ;;
      refused) stub "$wine_loader32" 'exit 126' ;;  # as for "Exec format error"
    esac
    case "$qemu" in
      missing) ;;
      silent) stub "$qemu_i386" 'exit 1' ;;
      *) stub "$qemu_i386" "echo 'qemu-i386 version $qemu (Debian 1:$qemu+ds-1)'; echo 'Copyright (c) 2003-2025'" ;;
    esac
    if [ "$userns" = yes ]; then stub unshare 'exit 0'; else stub unshare 'echo "unshare: Operation not permitted" >&2; exit 1'; fi
    if [ "$binfmt" = yes ]; then mkdir "$binfmt_misc"; fi

    KOLVAR_NO_32BIT=$no32 KOLVAR_EMULATE_32BIT=$emulate decide_i386_mode
    if [ "$i386_mode" != "$mode" ] || [[ "$i386_reason" != *"$reason"* ]] \
       || { [ -z "$reason" ] && [ -n "$i386_reason" ]; }; then
      echo "$name: got '$i386_mode' ($i386_reason), want '$mode' (${reason:-no reason})"
      failures=$((failures + 1))
    fi
  done < <(sed 's/ *| */|/g; s/ *$//' <<<"$i386_cases")
  [ "$failures" -eq 0 ]
}

@test "qemu_recent: only a qemu-i386 that reports version 10 or later" {
  local reported want failures=0
  # What qemu-i386 --version prints (or "missing"), and whether it is recent.
  while IFS='|' read -r reported want; do
    rm -f "$qemu_i386"
    case "$reported" in
      missing) ;;
      silent) stub "$qemu_i386" 'exit 0' ;;
      *) stub "$qemu_i386" "echo '$reported'" ;;
    esac
    local got=no
    if qemu_recent; then got=yes; fi
    if [ "$got" != "$want" ]; then
      echo "$reported: got $got, want $want"
      failures=$((failures + 1))
    fi
  done <<'TABLE'
qemu-i386 version 10.0.2 (Debian 1:10.0.2+ds-2)|yes
qemu-i386 version 11.1.0|yes
qemu-i386 version 7.2.19 (Debian 1:7.2+dfsg-7)|no
qemu-i386: unknown option --version|no
silent|no
missing|no
TABLE
  [ "$failures" -eq 0 ]
}

@test "pe_arch: the architecture objdump names" {
  local format want failures=0 program="$BATS_TEST_TMPDIR/program.exe"
  : >"$program"
  # objdump -f's format line; "unrecognised" fails as objdump does on other files.
  while read -r format want; do
    if [ "$format" = unrecognised ]; then
      # shellcheck disable=SC2016 # expanded by the stub
      stub x86_64-w64-mingw32-objdump 'echo "objdump: $2: file format not recognized" >&2; exit 1'
    else
      stub x86_64-w64-mingw32-objdump "printf '\n%s:     file format $format\narchitecture: any\n' \"\$2\""
    fi
    if [ "$(pe_arch "$program")" != "$want" ]; then
      echo "$format: got $(pe_arch "$program"), want $want"
      failures=$((failures + 1))
    fi
  done <<'TABLE'
pei-i386      x86
pei-x86-64    x64
pe-x86-64     other
elf64-x86-64  other
unrecognised  other
TABLE
  [ "$failures" -eq 0 ]
}

@test "windows_path: a Unix path as Wine's drive Z: names it" {
  local path want failures=0
  while IFS='|' read -r path want; do
    if [ "$(windows_path "$path")" != "$want" ]; then
      echo "$path: got $(windows_path "$path"), want $want"
      failures=$((failures + 1))
    fi
  done <<'TABLE'
/|Z:\
/tmp/kolvar-bench.x1/x64-Kolvar.txt|Z:\tmp\kolvar-bench.x1\x64-Kolvar.txt
/work/a folder/Read-only demo.txt|Z:\work\a folder\Read-only demo.txt
/tmp/dir/|Z:\tmp\dir\
TABLE
  [ "$failures" -eq 0 ]
}

@test "run.sh: a 32-bit program where 32-bit code cannot run is skipped with 77, under CI fails; Wine not started" {
  [ -x "$wine_loader" ] || skip "$wine_loader is not installed"
  stub x86_64-w64-mingw32-objdump "printf '\n%s:     file format pei-i386\n' \"\$2\""
  : >"$BATS_TEST_TMPDIR/program.exe"
  local ci expected
  for ci in "" false true 1 yes; do
    expected=1
    case "$ci" in "" | false) expected=77 ;; esac
    CI="$ci" KOLVAR_NO_32BIT=1 KOLVAR_WINEPREFIX="$BATS_TEST_TMPDIR/prefix" \
      run "$kolvar_checkout/tools/wine/run.sh" "$BATS_TEST_TMPDIR/program.exe"
    echo "CI=$ci: exit code $status, expected $expected; output: $output"
    [ "$status" -eq "$expected" ]
    [[ "$output" == *"cannot run 32-bit programs"*"KOLVAR_NO_32BIT is set"* ]]
    [ ! -e "$BATS_TEST_TMPDIR/prefix" ]
  done
}

@test "tools/run.sh: a link is passed as itself, never as the file it leads to" {
  checkout_copy tools/run.sh tools/common.sh tools/wine/env.sh
  stub "$checkout/tools/wine/pick-program.sh" 'echo Kolvar.exe'
  # shellcheck disable=SC2016 # the stub's own $2, its second argument
  stub "$checkout/tools/wine/run.sh" 'printf "%s\n" "$2"'
  mkdir "$BATS_TEST_TMPDIR/files"
  : >"$BATS_TEST_TMPDIR/files/target.txt"
  ln -s target.txt "$BATS_TEST_TMPDIR/files/link"
  ln -s gone.txt "$BATS_TEST_TMPDIR/files/dangling"
  cd "$BATS_TEST_TMPDIR/files"
  local name
  for name in link dangling; do
    run "$checkout/tools/run.sh" "$name"
    [ "$status" -eq 0 ]
    [ "${lines[0]}" = "$(windows_path "$BATS_TEST_TMPDIR/files/$name")" ]
  done
}
