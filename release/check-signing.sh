#!/usr/bin/env bash
# Checks the signed release end to end with a throwaway key and time-stamp authority.
# Usage: release/check-signing.sh [--keep FOLDER] [--break SCRIPT]   (after make dist; make check-signing does both)
#   --keep FOLDER   also leaves the signed release there, with the throwaway CA as authority.pem
#   --break SCRIPT  for this script's own tests: bash runs SCRIPT in the work folder, with the
#                   version as its argument, once the release is signed, to break what follows
#
# Makes a CA, a code-signing certificate and a time-stamp authority with
# openssl in a temporary folder, serves the authority on loopback, signs the
# release that `make dist` left in dist/ twice with release/sign.py, and
# checks what the signed release promises: each program verifies with a
# valid timestamp; without its signature it is the unsigned program, and the
# published signature attached to the unsigned program gives it back, byte
# for byte; one changed byte fails verification; signed twice, it is the
# same bytes before the timestamp; against another CA it does not verify;
# the signed program runs. The same for each MSI, but that its signature is
# attached, not removed; the program inside it (msiextract) verifies, is the
# signed zip's, and fails with a changed byte. The signed manifests and
# SHA256SUMS pass release/check-installers.py, and BUILDINFO's Attach lines,
# run as written, give the signed programs and MSIs from the rebuilt ones.
# SHA256SUMS.p7s verifies with the guide's own openssl command, names the
# signing certificate, and fails against another CA or with one changed
# byte; a file changed after signing fails sha256sum -c; BUILDINFO names
# the signer as openssl reads it from the throwaway certificate.
# Also that sign.py refuses to sign without what it needs, or with a key or
# password file that lies in the checkout however it is named. Prints each
# check; exits 1 if any failed, and says "every check passed" only if none did.
set -euo pipefail
kolvar_script=check-signing
# shellcheck source=tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"

keep="" break=""
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep="$(realpath -m "${2:?--keep needs a folder}")" && shift 2 ;;
    --break) break="$(realpath "${2:?--break needs a script}")" && shift 2 ;;
    *) die "usage: release/check-signing.sh [--keep FOLDER] [--break SCRIPT]" ;;
  esac
done

version="$(kolvar_version)"
unsigned_zip="$kolvar_root/dist/Kolvar-$version.zip"
[ -f "$unsigned_zip" ] || die "dist/Kolvar-$version.zip is missing: run 'make dist'"
sign="$kolvar_root/release/sign.py"

work="$(mktemp -d "${TMPDIR:-/tmp}/kolvar-signing.XXXXXX")"
key_in_checkout="$kolvar_root/build/check-signing.p12"
password_in_checkout="$kolvar_root/build/check-signing.password"
server=""
trap '[ -z "$server" ] || kill "$server"; rm -rf "$work" "$key_in_checkout" "$password_in_checkout"' EXIT
cd "$work"

failed=0
# check WHAT COMMAND...: runs the command and says ok, or FAIL and the end of its output.
check() {
  local what="$1"
  shift
  if "$@" >output 2>&1; then
    echo "ok    $what"
  else
    echo "FAIL  $what"
    tail -n 12 output | sed 's/^/        /'
    failed=$((failed + 1))
  fi
}
fails() { ! "$@"; }
# same_bytes A B: two files, not one named twice, with the same bytes.
same_bytes() { [ ! "$1" -ef "$2" ] && cmp "$1" "$2"; }

# issue NAME EXTENDED_KEY_USAGE SERIAL: NAME.key and NAME.pem, a certificate from the CA.
issue() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/O=Kolvar test/CN=Kolvar test $1"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n%s\n' "$2" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$3" -days 2 \
    -extfile "$1.ext" -out "$1.pem"
}

# The signer's serial number has its top bit set: its DER bytes, which
# Windows shows, begin with a 00 that OpenSSL leaves out.
signer_serial=8B0E5C3A71F2469D
echo "== A throwaway CA, code-signing key and time-stamp authority in $work"
{
  for ca in ca foreign-ca; do
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ca.key" -out "$ca.pem" -days 2 \
      -subj "/CN=Kolvar test $ca" -addext basicConstraints=critical,CA:TRUE \
      -addext keyUsage=critical,keyCertSign,cRLSign
  done
  issue signer extendedKeyUsage=codeSigning "$signer_serial"
  issue tsa extendedKeyUsage=critical,timeStamping 0123456789ABCDEF
  echo "a throwaway password" >password
  echo "not the password" >wrong-password
  openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem -out signer.p12 \
    -passout file:password
  echo 01 >tsa.serial
  cat >tsa.cnf <<'EOF'
[tsa]
default_tsa = throwaway
[throwaway]
serial = tsa.serial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
} >keys.log 2>&1 || { cat keys.log; die "openssl could not make the keys"; }

python3 "$kolvar_root/release/timestamp-server.py" "$work" >tsa.url 2>tsa.log &
server=$!
for _ in $(seq 50); do [ -s tsa.url ] && break; sleep 0.1; done
[ -s tsa.url ] || die "the time-stamp server did not start: $(cat tsa.log)"

export KOLVAR_SIGN_PKCS12="$work/signer.p12" KOLVAR_SIGN_PASSWORD_FILE="$work/password"
KOLVAR_TIMESTAMP_URL="$(cat tsa.url)"
export KOLVAR_TIMESTAMP_URL
echo "signing with $(osslsigncode --version | head -n 1 | cut -d, -f1), time stamps from $KOLVAR_TIMESTAMP_URL"

echo "== What sign.py refuses: one setting changed each time, and a word its message holds"
cp signer.p12 "$key_in_checkout"
cp password "$password_in_checkout"
# The same key named relatively (from here, where sign.py runs) and through a
# link from outside: only the resolved path shows where it lies.
key_relative="$(realpath --relative-to=. "$key_in_checkout")"
ln -s "$key_in_checkout" linked.p12
refusals=(
  "no key named|KOLVAR_SIGN_PKCS12|-u KOLVAR_SIGN_PKCS12"
  "no password file named|KOLVAR_SIGN_PASSWORD_FILE|-u KOLVAR_SIGN_PASSWORD_FILE"
  "no time-stamp authority named|KOLVAR_TIMESTAMP_URL|-u KOLVAR_TIMESTAMP_URL"
  "a key file that is not there|not a file|KOLVAR_SIGN_PKCS12=$work/none.p12"
  "a key kept in the checkout|inside the checkout|KOLVAR_SIGN_PKCS12=$key_in_checkout"
  "a key in the checkout, named relatively|inside the checkout|KOLVAR_SIGN_PKCS12=$key_relative"
  "a key in the checkout, named by a link outside it|inside the checkout|KOLVAR_SIGN_PKCS12=$work/linked.p12"
  "a password file kept in the checkout|inside the checkout|KOLVAR_SIGN_PASSWORD_FILE=$password_in_checkout"
  "a wrong password|signing|KOLVAR_SIGN_PASSWORD_FILE=$work/wrong-password"
  "a time-stamp authority that does not answer|timestamping|KOLVAR_TIMESTAMP_URL=http://127.0.0.1:9/"
)
# refuses WORD ENV_ARGUMENTS...: sign.py fails, says WORD and leaves no signed zip.
refuses() {
  local word="$1"
  shift
  rm -rf refused
  if env "$@" "$sign" refused 2>refused.err; then return 1; fi
  cat refused.err
  grep -q -- "$word" refused.err && [ ! -e "refused/Kolvar-$version-signed.zip" ]
}
for refusal in "${refusals[@]}"; do
  IFS='|' read -r what word change <<<"$refusal"
  read -r -a change <<<"$change"
  check "refuses: $what" refuses "$word" "${change[@]}"
done

echo "== Signing twice"
unsigned_sum="$(sha256sum <"$unsigned_zip")"
"$sign" first >sign.log 2>&1 || { cat sign.log; die "release/sign.py failed"; }
cp -r "$kolvar_root/build/sign" first-work
sleep 1 # so that a signing time taken from the clock would differ
"$sign" second >>sign.log 2>&1 || { cat sign.log; die "release/sign.py failed the second time"; }
signed_zip="$work/first/Kolvar-$version-signed.zip"
python3 -m zipfile -e "$unsigned_zip" unsigned
python3 -m zipfile -e "$signed_zip" signed
if [ -n "$keep" ]; then
  rm -rf "$keep" && mkdir -p "$keep" && cp first/* "$keep" && cp ca.pem "$keep/authority.pem"
  echo "the signed release, with the throwaway CA as authority.pem, is in $keep"
fi
[ -z "$break" ] || bash "$break" "$version"

echo "== The signed release"
sha256sum_c() { (cd "$1" && sha256sum --strict -c "$2"); }
check "dist/Kolvar-$version.zip is untouched" [ "$(sha256sum <"$unsigned_zip")" = "$unsigned_sum" ]
release_listing="$(cd first && find . -type f | LC_ALL=C sort | tr '\n' ' ')"
expected_listing=(./Kolvar-"$version"-x64-signed.msi ./Kolvar-"$version"-x64.msi.p7s.pem
  ./Kolvar-"$version"-x86-signed.msi ./Kolvar-"$version"-x86.msi.p7s.pem
  ./Kolvar-"$version"-signed.zip ./Kolvar-"$version"-signed.zip.sha256
  ./Kolvar-"$version"-x64-signed.cdx.json ./Kolvar-"$version"-x86-signed.cdx.json
  ./Kolvar.Kolvar.installer.yaml ./Kolvar.Kolvar.locale.en-US.yaml ./Kolvar.Kolvar.yaml
  ./SHA256SUMS ./SHA256SUMS.p7s ./kolvar.json)
check "it holds the signed zip and MSIs, the MSIs' signatures, the manifests, SHA256SUMS and its signature" \
  [ "$release_listing" = "$(printf '%s\n' "${expected_listing[@]}" | LC_ALL=C sort | tr '\n' ' ')" ]
check "sha256sum -c SHA256SUMS passes there" sha256sum_c first SHA256SUMS
check "its manifests, MSIs and SHA256SUMS pass release/check-installers.py --signed" \
  "$kolvar_root/release/check-installers.py" --signed first
# Manifests must name the signed files only: a name stands for one file.
check "its bills of materials pass release/check-sbom.py --signed" \
  "$kolvar_root/release/check-sbom.py" --signed --dist first
check "its manifests name no unsigned file" \
  fails grep -E "Kolvar-$version(-x64|-x86)?\.(zip|msi)" first/Kolvar.Kolvar.installer.yaml first/kolvar.json
check "the checksum beside the zip is right" sha256sum_c first "Kolvar-$version-signed.zip.sha256"
listing="$(cd signed && find . -type f | LC_ALL=C sort | tr '\n' ' ')"
check "it holds the programs, their signatures and the files of the unsigned zip" \
  [ "$listing" = "./BUILDINFO ./Kolvar-$version-x64-signed.cdx.json ./Kolvar-$version-x86-signed.cdx.json ./LICENSE ./README.txt ./SHA256SUMS ./THIRD-PARTY-NOTICES.txt ./policy/Kolvar.admx ./policy/en-US/Kolvar.adml ./x64/Kolvar.exe ./x64/Kolvar.exe.p7s.pem ./x64/KolvarCheck.exe ./x64/KolvarCheck.exe.p7s.pem ./x86/Kolvar.exe ./x86/Kolvar.exe.p7s.pem ./x86/KolvarCheck.exe ./x86/KolvarCheck.exe.p7s.pem " ]
check "SHA256SUMS names the four signed programs" [ "$(cut -d ' ' -f 3 signed/SHA256SUMS | tr '\n' ' ')" = "x64/Kolvar.exe x64/KolvarCheck.exe x86/Kolvar.exe x86/KolvarCheck.exe " ]
check "sha256sum -c SHA256SUMS passes" sha256sum_c signed SHA256SUMS
check "README.txt, LICENSE, the notices and the policy template are the unsigned zip's" \
  diff -r --exclude=BUILDINFO --exclude=SHA256SUMS --exclude='*.exe' --exclude='*.pem' --exclude='*.cdx.json' unsigned signed
epoch="$(sed -n 's/^Source-Date-Epoch: //p' unsigned/BUILDINFO)"
# The signer as this script made it (issue, rsa:2048) and as openssl reads
# the certificate: thumbprints are the hashes of its DER bytes.
thumbprint() { openssl x509 -in signer.pem -outform DER | "$1" | cut -d ' ' -f 1 | tr a-f A-F; }
stated_signer() {
  echo "Signer-Subject: CN=Kolvar test signer, O=Kolvar test"
  echo "Signer-Issuer: CN=Kolvar test ca"
  echo "Signer-Serial: 00$signer_serial"
  echo "Signer-SHA256: $(thumbprint sha256sum)"
  echo "Signer-SHA1: $(thumbprint sha1sum)"
  echo "Signer-Key: RSA 2048 bits"
  echo "Timestamp-Authority: CN=Kolvar test tsa, O=Kolvar test"
}
signed_build_info() {
  cat unsigned/BUILDINFO
  echo "Signed-With: $(osslsigncode --version | head -n 1 | cut -d, -f1)"
  echo "Signing-Time: $(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)"
  stated_signer
  echo "Attach:"
  echo " python3 -m zipfile -e <Kolvar-$version-signed.zip> signed"
  echo " mkdir -p attached/x86 attached/x64"
  for arch in x86 x64; do
    for program in Kolvar.exe KolvarCheck.exe; do
      echo " osslsigncode attach-signature -sigin signed/$arch/$program.p7s.pem -in rebuilt/$arch/$program -out attached/$arch/$program"
      echo " cmp attached/$arch/$program signed/$arch/$program"
    done
  done
  echo " release/msi.py --programs attached --out attached"
  for arch in x64 x86; do
    echo " osslsigncode attach-signature -sigin <Kolvar-$version-$arch.msi.p7s.pem> -in attached/Kolvar-$version-$arch.msi -out attached/Kolvar-$version-$arch-signed.msi"
    echo " cmp attached/Kolvar-$version-$arch-signed.msi <Kolvar-$version-$arch-signed.msi>"
  done
}
check "BUILDINFO is the unsigned zip's, then the signing tool, its time, the signer and how to attach" \
  diff <(signed_build_info) signed/BUILDINFO

# As OpenSSL prints a time.
signing_time="$(LC_ALL=C date -u -d "@$epoch" '+%b %e %H:%M:%S %Y GMT')"
# verify FILE [CA]: against the throwaway CA, or the one named.
verify() { osslsigncode verify -CAfile "${2:-ca.pem}" -TSA-CAfile ca.pem -in "$1"; }
verified_at_signing_time() {
  local status=0
  verify "$@" >verify.out 2>&1 || status=$?
  cat verify.out
  [ "$status" -eq 0 ] && grep -q "Timestamp Server Signature verification: ok" verify.out &&
    grep -q "Signing time: $signing_time" verify.out
}
# flipped FILE OFFSET [COPY]: a copy of FILE, COPY or tampered.exe, with the byte at OFFSET inverted.
flipped() {
  local byte copy="${3:-tampered.exe}"
  cp "$1" "$copy"
  byte="$(od -An -tu1 -j "$2" -N1 "$1")"
  printf '%b' "\\x$(printf %02x $((255 - byte)))" | dd of="$copy" bs=1 seek="$2" conv=notrunc status=none
}
tampered_fails() { flipped "$1" "$2" && fails verify tampered.exe; }
removed_is_unsigned() {
  rm -f removed.exe
  osslsigncode remove-signature -in "$1" -out removed.exe && cmp removed.exe "$2"
}
attached_is_signed() {
  rm -f attached.exe
  osslsigncode attach-signature -sigin "$1.p7s.pem" -CAfile ca.pem -TSA-CAfile ca.pem \
    -in "$2" -out attached.exe && cmp attached.exe "$1"
}

echo "== SHA256SUMS.p7s, the signature of the signed release's SHA256SUMS"
# The guide's command, as it stands in docs/README.txt (its lines joined).
guide_command="$(sed -n '/^ *openssl cms -verify /,/[^\\]$/ p' "$kolvar_root/docs/README.txt" |
  sed -e 's/^ *//' -e 's/ *\\$//' | tr '\n' ' ')"
echo "the guide's command: $guide_command"
# guide_verifies SUMS CA: the guide's command in a folder holding SUMS as
# SHA256SUMS, its signature and CA as authority.pem; then the signer it
# wrote (signer.pem) must be the signing certificate.
guide_verifies() {
  rm -rf by-guide && mkdir by-guide
  cp "$1" by-guide/SHA256SUMS && cp first/SHA256SUMS.p7s by-guide/ && cp "$2" by-guide/authority.pem
  (cd by-guide && bash -c "$guide_command") &&
    cmp <(openssl x509 -in by-guide/signer.pem -outform DER) <(openssl x509 -in signer.pem -outform DER)
}
# changed_fails_sums FILE: FILE of the release changed by one byte fails sha256sum -c, which names it.
changed_fails_sums() {
  rm -rf changed && cp -r first changed
  flipped "first/$1" 0 "changed/$1" || return 1
  if sha256sum_c changed SHA256SUMS >changed.out 2>&1; then return 1; fi
  cat changed.out
  grep -qxF "$1: FAILED" changed.out
}
sums_tampered_fails() { flipped first/SHA256SUMS 0 && fails guide_verifies tampered.exe ca.pem; }
check "the guide's command is there, and verifies it against the CA with the signing certificate" \
  guide_verifies first/SHA256SUMS ca.pem
check "it does not verify against another CA" fails guide_verifies first/SHA256SUMS foreign-ca.pem
check "it fails with one changed byte in SHA256SUMS" sums_tampered_fails
check "a file changed after signing (the signed zip) fails sha256sum -c" \
  changed_fails_sums "Kolvar-$version-signed.zip"

# Each program as sign.py worked on it: build/sign/<arch>/<folder>.
for signed_program in x86/Kolvar.exe:. x86/KolvarCheck.exe:check x64/Kolvar.exe:. x64/KolvarCheck.exe:check; do
  name="${signed_program%:*}"
  arch="${name%%/*}"
  work_folder="$arch/${signed_program#*:}"
  program="signed/$name"
  unsigned="unsigned/$name"
  echo "== $name"
  check "verifies against the CA, with a valid timestamp, signed at the package's time ($signing_time)" \
    verified_at_signing_time "$program"
  # Its timestamp still verifies then: only the verifier's status tells.
  check "does not verify against another CA" fails verified_at_signing_time "$program" foreign-ca.pem
  check "without its signature, it is the unsigned program" removed_is_unsigned "$program" "$unsigned"
  check "its published signature attached to the unsigned program gives it" \
    attached_is_signed "$program" "$unsigned"
  # Where one changed byte must fail verification. The first section starts
  # where the headers end (SizeOfHeaders).
  header="$(od -An -tu4 -j 60 -N 4 "$program" | tr -d ' ')"
  tampers=(
    "the link time in the file header|$((header + 8))"
    "the first byte of code|$(od -An -tu4 -j $((header + 84)) -N 4 "$program" | tr -d ' ')"
    "the last byte before the signature|$(($(stat -c %s "$unsigned") - 1))"
  )
  for tamper in "${tampers[@]}"; do
    IFS='|' read -r what offset <<<"$tamper"
    check "fails verification with $what ($offset) changed" tampered_fails "$program" "$offset"
  done
  check "signed twice, it is the same bytes before the timestamp" \
    same_bytes "first-work/$work_folder/untimestamped.exe" "$kolvar_root/build/sign/$work_folder/untimestamped.exe"
done
check "a file named twice is not taken for two files of the same bytes" \
  fails same_bytes "$signed_zip" "first/../first/Kolvar-$version-signed.zip"

echo "== BUILDINFO's Attach lines, run as written"
# In a folder like a rebuilder's checkout, where rebuilt/ holds the unsigned
# programs and release/ the scripts; <name> is that file of the signed
# release. osslsigncode verifies what it attached against the authorities
# it knows, which the throwaway CA is not among: its status is shown, not
# counted. Each cmp line must pass: one per program (four) and one per MSI.
attach_as_written() {
  local line compared=0 status=0
  rm -rf as-written && mkdir as-written && cp -r unsigned as-written/rebuilt
  ln -s "$kolvar_root/release" as-written/release
  while IFS= read -r line; do
    line="$(sed -E "s|<([^>]+)>|$work/first/\1|g" <<<"$line")"
    echo "\$ $line"
    case "$line" in
      "osslsigncode "*) (cd as-written && bash -c "$line") >/dev/null 2>&1 \
                          || echo "  (osslsigncode's status $?: its own verification)" ;;
      "cmp "*) compared=$((compared + 1)) && (cd as-written && bash -c "$line") || status=1 ;;
      *) (cd as-written && bash -c "$line") || status=1 ;;
    esac
  done < <(sed -n '/^Attach:$/,$ s/^ //p' signed/BUILDINFO)
  [ "$compared" -eq 6 ] && [ "$status" -eq 0 ]
}
check "they give the signed programs from the unsigned ones, and the signed MSIs from those" attach_as_written
for arch in x64 x86; do
  check "the $arch MSI made there from the attached programs is the one signed" \
    same_bytes "as-written/attached/Kolvar-$version-$arch.msi" "first-work/msi/Kolvar-$version-$arch.msi"
done

# offset_of FILE TEXT: where TEXT first is in FILE.
offset_of() { grep -a -b -o -F -- "$2" "$1" | head -n 1 | cut -d: -f1; }
for arch in x64 x86; do
  name="Kolvar-$version-$arch.msi"
  # The MSI of the signed programs, as sign.py made it before signing.
  unsigned="first-work/msi/$name"
  installer="first/Kolvar-$version-$arch-signed.msi"
  echo "== Kolvar-$version-$arch-signed.msi"
  check "verifies against the CA, with a valid timestamp, signed at the package's time ($signing_time)" \
    verified_at_signing_time "$installer"
  # Not remove-signature: it rewrites an MSI's layout, so the attach direction is the one that holds.
  attached_msi_is_signed() {
    rm -f attached.exe
    osslsigncode attach-signature -sigin "first/$name.p7s.pem" -CAfile ca.pem -TSA-CAfile ca.pem \
      -in "$unsigned" -out attached.exe && cmp attached.exe "$installer"
  }
  check "its published signature attached to the MSI of the signed programs gives it" attached_msi_is_signed
  rm -rf extracted && mkdir extracted
  msiextract -C extracted "$installer" >/dev/null
  installed_program="$(find extracted -name Kolvar.exe)"
  check "the program it installs verifies against the CA, with a valid timestamp" \
    verified_at_signing_time "$installed_program"
  check "the program it installs is the signed zip's $arch/Kolvar.exe, byte for byte" \
    cmp "$installed_program" "signed/$arch/Kolvar.exe"
  check "the program it installs fails verification with its first byte of code changed" \
    tampered_fails "$installed_program" \
    "$(od -An -tu4 -j $(($(od -An -tu4 -j 60 -N 4 "$installed_program" | tr -d ' ') + 84)) -N 4 "$installed_program" | tr -d ' ')"
  # Bytes the signature covers: the package code in the summary information,
  # and the publisher in the string pool.
  package_code="$(msiinfo suminfo "$unsigned" | sed -n 's/^Revision number (UUID): //p')"
  tampers=(
    "the package code|$(offset_of "$installer" "$package_code")"
    "the publisher|$(offset_of "$installer" "Kolvar authors")"
  )
  for tamper in "${tampers[@]}"; do
    IFS='|' read -r what offset <<<"$tamper"
    check "fails verification with $what ($offset) changed" tampered_fails "$installer" "$offset"
  done
  # Each signing's MSI holds programs timestamped anew: the same MSI signed
  # again with the same key and time must give the same bytes.
  signed_again() {
    rm -f again.msi
    osslsigncode sign -pkcs12 signer.p12 -readpass password -h sha256 -time "$epoch" \
      -in "$unsigned" -out again.msi && same_bytes again.msi "first-work/msi/untimestamped-$name"
  }
  check "signed again, the same MSI is the same bytes before the timestamp" signed_again
done

echo "== The demo with the signed zip"
check "release/dist-demo.sh removes a read-only file with the signed program" \
  "$kolvar_root/release/dist-demo.sh" "$signed_zip"

if [ "$failed" -gt 0 ]; then
  die "$failed checks failed"
fi
echo "check-signing: every check passed"
