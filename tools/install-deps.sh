#!/usr/bin/env bash
# Installs what the project needs on Debian 12 or 13 and checks that every command it calls is there.
# Usage: tools/install-deps.sh   (make deps, which every target runs; root or sudo)
#
# Covers building, testing, the demo, the bench, the release and the checks;
# names each missing command with the package that gives it. Idempotent:
# installs nothing when everything is there. Each release gets its own
# compilers, Wine and qemu (GCC 12, clang 14, Wine 8 on Debian 12; GCC 14,
# clang 19, Wine 10 on Debian 13); any other system is refused.
set -euo pipefail
kolvar_script=install-deps
# shellcheck source=tools/wine/env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine/env.sh"

release="$(supported_release)"

# The packages of the same name on every release.
packages=(
  make cmake g++ libgtest-dev googletest
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  "wine64" "wine32:i386" xvfb x11-utils
  clang
  python3 time git debootstrap shellcheck clang-format bats pyflakes3
  osslsigncode openssl nodejs npm
  # The MSIs and the package managers' manifests (release/msi.py and its
  # checks); xmllint for the Group Policy template.
  msitools wixl faketime python3-jsonschema python3-yaml libxml2-utils
)

# What differs between the releases: a row per need, a column per release
# (named in the first row), what that release gives it from; no spaces in a
# cell.
by_release='
need          bookworm                                                           trixie
fuzz_runtime  libclang-rt-14-dev                                                 libclang-rt-19-dev
fuzz_library  /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a  /usr/lib/llvm-19/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a
qemu_suite    bookworm-backports                                                 trixie
'
# This release's cell of a row.
for_release() {  # need
  awk -v need="$1" -v release="$release" '
    $1 == "need" { for (i = 2; i <= NF; i++) if ($i == release) column = i }
    $1 == need && column { print $column }' <<<"$by_release"
}
fuzz_runtime="$(for_release fuzz_runtime)"
packages+=("$fuzz_runtime")
# qemu-user 10, where 32-bit code runs emulated: on Debian 12 from its
# backports (its own 7.2 ignores MAP_FIXED_NOREPLACE, and Wine then takes
# minutes to start each process); Debian 13 has it.
qemu_suite="$(for_release qemu_suite)"

# Every command the Makefile, the scripts, CMake and the tests call, and the
# package it comes from. A command a script uses that is missing here is a
# bug of that script. Paths stand for what is not on PATH.
commands=(
  "make make"
  "cmake cmake"
  "ctest cmake"
  "g++ g++"
  "/usr/include/gtest/gtest.h libgtest-dev"
  "/usr/src/googletest/CMakeLists.txt googletest"
  "i686-w64-mingw32-g++-win32 g++-mingw-w64-i686-win32"
  "x86_64-w64-mingw32-g++-win32 g++-mingw-w64-x86-64-win32"
  "i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix"
  "x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix"
  "i686-w64-mingw32-windres binutils-mingw-w64-i686"
  "x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64"
  "i686-w64-mingw32-windmc binutils-mingw-w64-i686"
  "x86_64-w64-mingw32-windmc binutils-mingw-w64-x86-64"
  "xmllint libxml2-utils"
  "x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64"
  "$wine_loader wine64"
  "$wine_server wine64"
  "$wine_loader32 wine32:i386"
  "Xvfb xvfb"
  "xev x11-utils"
  "xprop x11-utils"
  "clang clang"
  "clang++ clang"
  "$(for_release fuzz_library) $fuzz_runtime"
  "python3 python3"
  "/usr/bin/time time"
  "git git"
  "debootstrap debootstrap"
  "shellcheck shellcheck"
  "pyflakes3 pyflakes3"
  "bats bats"
  "clang-format clang-format"
  "unshare util-linux"
  "flock util-linux"
  "pivot_root util-linux"
  "findmnt util-linux"
  "timeout coreutils"
  "stdbuf coreutils"
  "sha256sum coreutils"
  "apt-get apt"
  "dpkg-deb dpkg"
  "dpkg-query dpkg"
  "osslsigncode osslsigncode"
  "wixl wixl"
  "msiinfo msitools"
  "msiextract msitools"
  "faketime faketime"
  "openssl openssl"
  "node nodejs"
  "npm npm"
)

# Tools from the npm registry, each pinned, with the file it gives (under
# $npm_prefix): installed into the project, never for the whole machine.
# CycloneDX's library carries the bill of materials' schemas and its strict
# validator, which runs on ajv and its formats (release/validate-sbom.js).
npm_tools=(
  "@action-validator/cli@0.6.0 node_modules/.bin/action-validator"
  "@cyclonedx/cyclonedx-library@10.5.1 node_modules/@cyclonedx/cyclonedx-library/package.json"
  "ajv@8.21.0 node_modules/ajv/package.json"
  "ajv-formats@3.0.1 node_modules/ajv-formats/package.json"
  "ajv-formats-draft2019@1.6.1 node_modules/ajv-formats-draft2019/package.json"
)

# Installed, or provided by an installed package (as another vendor's
# nodejs provides npm). Not grep -q on the long list: under pipefail, its
# early exit would fail dpkg-query.
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" && return 0
  dpkg-query -W -f='${Status}|${Provides}\n' 2>/dev/null | grep '^install ok installed|' \
    | grep -E "[|, ]$1( |,|\$)" >/dev/null
}

missing=()
for package in "${packages[@]}"; do installed "$package" || missing+=("$package"); done
new_architecture=""
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  new_architecture=1
fi
if [ "${#missing[@]}" -gt 0 ] || [ -n "$new_architecture" ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq || die "apt-get update failed"
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
    || die "apt-get could not install: ${missing[*]}"
fi

# Where the kernel refuses i386 programs, Wine's 32-bit loader runs under
# qemu-user (tools/wine/with-i386-emulation.sh), from $qemu_suite: it is
# downloaded with a sources list of its own and only qemu-i386 is kept, in
# the project's build folder. The machine's apt sources and packages do not
# change, and nothing is registered with its binfmt_misc (installed, the
# package would ask for that).
fetch_qemu() {
  local mirror options deb
  mirror="$(debian_mirror "$release")"
  [ -n "$mirror" ] || die "no Debian mirror for $release in /etc/apt/sources*, from which to fetch $qemu_package"
  work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-qemu.XXXXXX")"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $qemu_suite main" >"$work/sources.list"
  options=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
           -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1
           -o "APT::Sandbox::User=$(id -un)")
  echo "Fetching $qemu_package from $qemu_suite: the kernel refuses i386 programs"
  apt-get "${options[@]}" -qq update || die "could not read $qemu_suite from $mirror"
  (cd "$work" && apt-get "${options[@]}" -qq download "$qemu_package/$qemu_suite" >/dev/null) \
    || die "could not download $qemu_package from $qemu_suite"
  deb="$(ls "$work"/"$qemu_package"_*.deb)"
  mkdir -p "$work/x" "$(dirname "$qemu_i386")"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/x" ./usr/bin/qemu-i386 \
    || die "no usr/bin/qemu-i386 in $(basename "$deb")"
  mv "$work/x/usr/bin/qemu-i386" "$qemu_i386"
  echo "$("$qemu_i386" --version | head -n1) in ${qemu_i386#"$kolvar_root"/}"
}
work=""
trap '[ -z "$work" ] || rm -rf "$work"' EXIT
if [ "${KOLVAR_EMULATE_32BIT:-0}" != 0 ] || ! "$wine_loader32" --version >/dev/null 2>&1; then
  qemu_recent || fetch_qemu
  commands+=("$qemu_i386 $qemu_package/$qemu_suite")
fi

npm_version() {  # the version of an npm package installed into $npm_prefix, if any
  node -p "require(process.argv[1]).version" "$npm_prefix/node_modules/$1/package.json" 2>/dev/null
}
for entry in "${npm_tools[@]}"; do
  read -r pinned file <<<"$entry"
  name="${pinned%@*}"
  if [ "$(npm_version "$name")" != "${pinned##*@}" ]; then
    echo "Installing $pinned into ${npm_prefix#"$kolvar_root"/}"
    npm install --prefix "$npm_prefix" --save-exact --no-audit --no-fund --loglevel=error \
      "$pinned" >/dev/null || die "npm could not install $pinned"
  fi
  commands+=("$npm_prefix/$file $pinned")
done

absent=()
for entry in "${commands[@]}"; do
  read -r what package <<<"$entry"
  if [[ "$what" == /* ]]; then
    compgen -G "$what" >/dev/null || absent+=("$what (package $package)")
  else
    command -v "$what" >/dev/null || absent+=("$what (package $package)")
  fi
done
if [ "${#absent[@]}" -gt 0 ]; then
  printf '  %s\n' "${absent[@]}" >&2
  die "missing after installing (above)"
fi
