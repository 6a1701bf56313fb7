# shellcheck shell=bash
# shellcheck disable=SC2034 # its variables are for the scripts that source it
# Sourced by every script of the project: the checkout's root, how a script
# gives up, the version, root rights for installing, and the Debian mirror
# this machine's own apt sources name. Set kolvar_script before sourcing to name the script
# in messages (default: its file name).

kolvar_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
kolvar_script="${kolvar_script:-$(basename "$0")}"

die() { echo "$kolvar_script: $*" >&2; exit 1; }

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

# The first mirror that this machine's apt sources give for Debian's stable
# suite (bookworm), from deb822 .sources files or one-line lists; nothing is
# printed when none names it.
apt_dir=/etc/apt  # a test points it elsewhere
# (sed reads to the end: a reader that stops after one line would break the
# pipe, and a caller with pipefail would stop.)
debian_mirror() { debian_mirrors | sed -n 1p; }
debian_mirrors() {
  local file
  for file in "$apt_dir"/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822: blank lines end a stanza; take URIs of a deb stanza for bookworm.
    awk '
      function flush() { if (deb && suite && uri != "") { print uri; found = 1; exit } deb = suite = 0; uri = "" }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      /^URIs:/ { uri = $2 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") suite = 1 }
      END { if (!found) flush() }' "$file"
  done
  for file in "$apt_dir"/sources.list "$apt_dir"/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    # "deb [options] URI bookworm components"
    sed -n -E 's/^deb[ \t]+(\[[^]]*\][ \t]+)?([^ \t]+)[ \t]+bookworm[ \t].*/\2/p' "$file"
  done
} 2>/dev/null
