# shellcheck shell=bash
# The Windows tests' driver run from a copy of their folder: what run-copied.sh and driver-self-test.sh share.
# Usage: source tests/win/copied-driver.sh   (after tools/wine/env.sh); install_tests BUILD COPY; run_driver COPY
#
# The copy is the test tree's tests folder as the workflow's artifact holds
# it, made afresh; the driver runs there with none of the project's
# variables set, so that each test program has to find everything from its
# own folder.

# Installs BUILD's tests folder into COPY, made afresh.
install_tests() {
  local build="$1" copy="$2"
  rm -rf "$copy"
  cmake --install "$build" --prefix "$copy" >"$copy.install.log" 2>&1 \
    || { cat "$copy.install.log"; die "could not install the tests of $build into $copy"; }
  [ -f "$copy/run_windows_tests.exe" ] || die "no run_windows_tests.exe in $copy"
}

# Starts COPY's run_windows_tests.exe under Wine with a clean environment;
# its output goes to COPY.log, shown once Wine is done with it. Returns the
# driver's exit code, or tools/wine/run.sh's.
run_driver() {
  local copy="$1" name code=0
  # Wine needs HOME, PATH and a UTF-8 locale (it names Unix files in the
  # locale's character set, and some tests' names are not ASCII); the
  # wrapper's own switches say how 32-bit code runs here, which prefix to
  # use and whether a run that cannot happen may be a skip (CI); no test
  # program reads them.
  local clean=(HOME="$HOME" PATH="$PATH" LANG=C.UTF-8)
  for name in KOLVAR_NO_32BIT KOLVAR_EMULATE_32BIT KOLVAR_WINEPREFIX CI; do
    if [ -n "${!name:-}" ]; then clean+=("$name=${!name}"); fi
  done
  # shellcheck disable=SC2154  # wine_run comes from tools/wine/env.sh
  env -i "${clean[@]}" "$wine_run" "$copy/run_windows_tests.exe" </dev/null >"$copy.log" 2>&1 \
    || code=$?
  cat "$copy.log"
  return "$code"
}
