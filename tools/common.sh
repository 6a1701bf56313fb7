# shellcheck shell=bash
# shellcheck disable=SC2034 # its variables are for the scripts that source it
# The helper every script sources: root, npm tools, messages, exit codes, version, sudo, release, mirror.
# Usage: kolvar_script=NAME; source tools/common.sh   (NAME leads messages; default: the file's name)
#
# Exit codes of the project's scripts, the harness's own failures included:
#   0         done; a check passed
#   1         die: a usage or setup error, or a check that failed (as
#             Python's sys.exit with a message)
#   77        skipped, as CTest's SKIP_RETURN_CODE: a 32-bit program where
#             32-bit code cannot run, but under CI (exit_skipped)
#   125       tools/wine/run.sh could not start Wine: apart from every code of
#             the program it runs for CTest, which passes through (exit_wine_failed)
#   130, 143  interrupted (SIGINT, SIGTERM)
# A script that answers a question (how-32bit-runs.sh) exits 1 for "no".

kolvar_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kolvar_script="${kolvar_script:-$(basename "$0")}"
exit_skipped=77
exit_wine_failed=125
# Where tools/install-deps.sh installs the npm registry's tools; their
# commands are in node_modules/.bin.
npm_prefix="$kolvar_root/build/npm"

warn() { echo "$kolvar_script: $*" >&2; }
# Under CI (CI set, and not "false"), what CI has must be there: a missing
# prerequisite fails instead of skipping. The one rule: the shell tests'
# helper and release/check-installers.py ask this function.
under_ci() { [ -n "${CI:-}" ] && [ "$CI" != false ]; }
die() { die_with 1 "$@"; }
die_with() { local code="$1"; shift; warn "$*"; exit "$code"; }  # exit code, message

# The version from project(), as CMake wrote it for the 32-bit tree.
kolvar_version() {
  local file="$kolvar_root/build/win/version.txt"
  [ -f "$file" ] || die "${file#"$kolvar_root"/} is missing: run 'make build'"
  cat "$file"
}

# sudo where the script does not already run as root.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The Debian releases the project supports: codename and number, one a
# line. tools/install-deps.sh keeps what each one installs.
debian_releases='bookworm 12
trixie 13'
# Where this machine says which release it is (a test points it elsewhere).
os_release=/etc/os-release

# A field of this machine's os-release (a shell file), empty when missing.
os_release_field() {  # name
  [ -f "$os_release" ] || return 0
  # shellcheck disable=SC1090 # the machine's own file
  (source "$os_release" && echo "${!1:-}") 2>/dev/null || true
}
# This machine's release codename, empty when it names none.
debian_release() { os_release_field VERSION_CODENAME; }
# "Debian NN (codename)" for a supported codename; nothing for any other.
debian_release_name() {
  awk -v codename="$1" '$1 == codename { printf "Debian %s (%s)\n", $2, $1 }' <<<"$debian_releases"
}
# The supported releases in words, for messages.
debian_releases_named() {
  awk '{ names = names (NR > 1 ? " and " : "") "Debian " $2 " (" $1 ")" } END { print names }' <<<"$debian_releases"
}
# This machine's codename; dies, naming the supported releases, on any other.
supported_release() {
  local codename name
  codename="$(debian_release)"
  [ -n "$codename" ] && [ -n "$(debian_release_name "$codename")" ] && { echo "$codename"; return; }
  name="$(os_release_field PRETTY_NAME)"
  die "${name:-this system} is not supported: Kolvar builds on $(debian_releases_named) only"
}

# Where this machine's apt sources are (a test points it elsewhere).
apt_dir=/etc/apt

# The first mirror that this machine's apt sources give for the Debian suite
# named (bookworm, trixie), from deb822 .sources files or one-line lists;
# nothing is printed when none names it. sed reads to the end: a reader that
# stopped after one line would break the pipe, and stop a caller under
# pipefail.
debian_mirror() { debian_mirrors "$1" | sed -n 1p; }
debian_mirrors() {  # suite
  local file suite="$1"
  for file in "$apt_dir"/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822: blank lines end a stanza; take URIs of a deb stanza for the suite.
    awk -v want="$suite" '
      function flush() { if (deb && suite && uri != "") { print uri; found = 1; exit } deb = suite = 0; uri = "" }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == want) suite = 1 }
      END { if (!found) flush() }' "$file"
  done
  for file in "$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    # "deb [options] URI suite components"
    awk -v want="$suite" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while (i <= NF && $i !~ /\]$/) i++; if ($2 ~ /^\[/) i++; if ($(i + 1) == want) print $i }' "$file"
  done
} 2>/dev/null

# The scripts git tracks, one a line: shell (by its name's ending or its
# first line) and Python.
tracked_scripts() {
  local file
  git -C "$kolvar_root" ls-files | while IFS= read -r file; do
    case "${file##*/}" in  # the name alone: .ci/run has no ending
      *.sh | *.bash | *.bats | *.py) echo "$file" ;;
      *.*) ;;
      *) if head -n 1 "$kolvar_root/$file" 2>/dev/null | grep -q '^#!.*\(bash\|/sh\)'; then echo "$file"; fi ;;
    esac
  done
}

# A script's summary and its usage, a line each, from its first lines: after
# the shebang and ShellCheck's directives, "# SUMMARY" then "# Usage: ...";
# in Python, the docstring's first line, then (after blank lines) "Usage: ...".
# Whatever is not there is not printed.
script_header() {  # file
  awk '
    !summary && (/^#!/ || /^# shellcheck /) { next }
    !summary {
      if (sub(/^"""/, "")) python = 1; else if (!sub(/^# /, "")) exit
      if ($0 == "" || $0 ~ /^Usage:/) exit
      summary = 1; print; next
    }
    python && $0 == "" { next }
    { if (sub(python ? "^Usage: " : "^# Usage: ", "")) print; exit }' "$1"
}
