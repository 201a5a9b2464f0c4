#!/usr/bin/env bash
# How the firmware recipe chooses its sources (csm-firmware/build.sh
# --sources and --fetch), against a mirror of its own on the file system
# with a Release file signed by a throw-away key: the pinned versions while
# the pool has them; after a point release, the newest successor that the
# signed Sources index lists, fetched against the index's sums; and a clear
# failure for a bad signature, no successor, or a file that does not match.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../../csm-firmware/build.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/mg-sources-test.XXXXXX")
trap 'gpgconf --homedir "$work/gnupg" --kill all >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
failures=0
passes=0
check() { # name, then a command that must succeed
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name" >&2; failures=$((failures + 1)); fi
}
fails() { ! "$@"; }

# Two signing keys: the mirror's (in the keyring the recipe is given) and a
# stranger's.
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'Test mirror <mirror@example.invalid>' ed25519 sign never
gpg --batch --quiet --passphrase '' --quick-gen-key 'Stranger <stranger@example.invalid>' ed25519 sign never
gpg --batch --export 'Test mirror' >"$work/keyring.gpg"

# A mirror: pool files (name=content), Sources stanzas, and who signs.
# mirror DIR SIGNER [FILE...]; the Sources index comes from stdin.
mirror() {
  local dir=$1 signer=$2 file
  shift 2
  mkdir -p "$dir/dists/bookworm/main/source"
  cat >"$dir/Sources"
  for file in "$@"; do
    local package=${file%%_*}
    mkdir -p "$dir/pool/main/${package:0:1}/$package"
    printf 'content of %s\n' "$file" >"$dir/pool/main/${package:0:1}/$package/$file"
  done
  xz -c "$dir/Sources" >"$dir/dists/bookworm/main/source/Sources.xz"
  {
    echo "Suite: stable"
    echo "Codename: bookworm"
    echo "SHA256:"
    printf ' %s %s main/source/Sources.xz\n' \
      "$(sha256sum <"$dir/dists/bookworm/main/source/Sources.xz" | cut -d' ' -f1)" \
      "$(stat -c %s "$dir/dists/bookworm/main/source/Sources.xz")"
  } >"$dir/Release"
  gpg --batch --quiet --yes --local-user "$signer" --clearsign -o "$dir/dists/bookworm/InRelease" "$dir/Release"
}
# A Sources stanza whose files are the pool's test files, with their sums.
stanza() { # package version file...
  local package=$1 version=$2 file
  shift 2
  printf 'Package: %s\nVersion: %s\nChecksums-Sha256:\n' "$package" "$version"
  for file in "$@"; do
    printf ' %s %s %s\n' "$(printf 'content of %s\n' "$file" | sha256sum | cut -d' ' -f1)" 30 "$file"
  done
  printf 'Directory: pool/main/%s/%s\n\n' "${package:0:1}" "$package"
}
run() { # mirror dir, action...
  local dir=$1
  shift
  MG_DEBIAN_MIRROR="file://$dir" MG_DEBIAN_KEYRING="$work/keyring.gpg" MG_CSM_CACHE="$work/cache" \
    "$build" "$@" >"$work/out" 2>"$work/err"
}
has() { grep -qF -- "$2" "$work/$1"; }

edk2_u10=(edk2_2022.11-6+deb12u10.dsc edk2_2022.11.orig.tar.xz edk2_2022.11-6+deb12u10.debian.tar.xz)
seabios_1=(seabios_1.16.2-1.dsc seabios_1.16.2.orig.tar.gz seabios_1.16.2-1.debian.tar.xz)
successors() {
  stanza edk2 2022.11-6+deb12u3 edk2_2022.11-6+deb12u3.dsc
  stanza edk2 2022.11-6+deb12u10 "${edk2_u10[@]}"
  stanza edk2 2022.11-6+deb12u9 edk2_2022.11-6+deb12u9.dsc
  stanza edk2 2023.11-6 edk2_2023.11-6.dsc
  stanza seabios 1.16.3-2 seabios_1.16.3-2.dsc
  stanza seabios 1.16.2-1 "${seabios_1[@]}"
}

# The pin while the pool has it: no index is read (this mirror has none
# that verifies).
mirror "$work/pinned" Stranger edk2_2022.11-6+deb12u2.dsc seabios_1.16.2-1.dsc </dev/null
check "the pin is kept while the pool has it" run "$work/pinned" --sources
check "  edk2 pinned" has out "edk2 2022.11-6+deb12u2"
check "  seabios pinned" has out "seabios 1.16.2-1"
check "  the pinned sums" has out "edk2_2022.11.orig.tar.xz 64257dd8a2778c969b8a869cd3b6eda2db2a346bfcf24dc729859745968f1fd6"
check "  nothing said" test ! -s "$work/err"

# A point release: the newest edk2 2022.11-6+deb12u* by Debian's version
# order (u10 after u9), the seabios of the same upstream and revision.
successors | mirror "$work/released" 'Test mirror' "${edk2_u10[@]}" "${seabios_1[@]}"
check "a successor is chosen" run "$work/released" --fetch "$work/fetched"
check "  the newest edk2 2022.11-6+deb12u*" has out "edk2 2022.11-6+deb12u10"
check "  seabios 1.16.2-1" has out "seabios 1.16.2-1"
check "  in one line" test "$(wc -l <"$work/err")" -eq 1
check "  that names both" has err "pinned sources (edk2 2022.11-6+deb12u2); using edk2 2022.11-6+deb12u10 and seabios 1.16.2-1"
check "  the files fetched" test -f "$work/fetched/edk2_2022.11-6+deb12u10.debian.tar.xz"

# A pool file that is not what the signed index says.
printf 'tampered\n' >"$work/released/pool/main/e/edk2/edk2_2022.11-6+deb12u10.debian.tar.xz"
check "a file unlike the index is refused" fails run "$work/released" --fetch "$work/fetched2"
check "  saying so" has err "fetching the sources failed"

# An index signed by a key outside the keyring.
successors | mirror "$work/stranger" Stranger "${edk2_u10[@]}" "${seabios_1[@]}"
check "a foreign signature is refused" fails run "$work/stranger" --sources
check "  saying so" has err "signature does not verify"

# No successor listed.
stanza edk2 2023.11-6 edk2_2023.11-6.dsc | mirror "$work/none" 'Test mirror'
check "no successor fails" fails run "$work/none" --sources
check "  naming what it looked for" has err "lists no edk2 2022.11-6+deb12u*"

echo "sources: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
