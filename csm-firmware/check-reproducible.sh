#!/usr/bin/env bash
# Checks that the firmware recipe gives the same bytes twice: builds it
# (build.sh) twice, each into an empty cache of its own, under two host
# names (each build in a UTS namespace of its own), in two time zones and
# minutes apart, then compares OVMF_CODE.fd, OVMF_VARS.fd, Shell.efi and the
# CSM16 inside the code image (Csm16.bin) byte for byte, and checks that
# SeaBIOS's version string names the recipe's digest and neither host.
# Takes two builds' time (about 10 minutes on 2 cores); make check does not
# run it.
# usage: check-reproducible.sh [WORK_DIR]   (default: a fresh temporary
#        folder, removed afterwards; a given one is kept, with both caches
#        and both build logs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
say() { printf 'check-reproducible: %s\n' "$*" >&2; }
if [ -n "${1-}" ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/mg-csm-repro.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
# A new UTS namespace needs root, or a user namespace that maps the caller
# to root in it.
unshare_uts=(unshare --uts)
[ "$(id -u)" -eq 0 ] || unshare_uts=(unshare --map-root-user --uts)

build() { # n, host name, time zone
  local n=$1 host=$2 tz=$3 t0=$SECONDS
  rm -rf "$work/cache-$n"
  say "build $n: host name $host, TZ=$tz, cache $work/cache-$n ($(date -u +%H:%M:%S) UTC)"
  # shellcheck disable=SC2016  # expanded by the inner shell
  if ! MG_CSM_CACHE="$work/cache-$n" TZ=$tz "${unshare_uts[@]}" \
      sh -c 'hostname "$1" && shift && exec "$@"' sh "$host" "$here/build.sh" \
      >"$work/build-$n.out" 2>"$work/build-$n.log"; then
    say "build $n failed; the last lines of its log:"
    tail -n 20 "$work/build-$n.log" | sed 's/^/    /' >&2
    exit 1
  fi
  say "build $n: done in $((SECONDS - t0)) s"
}
build 1 mg-repro-first UTC
build 2 mg-repro-second-host Pacific/Kiritimati

one=$(cat "$work/build-1.out")
two=$(cat "$work/build-2.out")
status=0
for file in OVMF_CODE.fd OVMF_VARS.fd Shell.efi Csm16.bin; do
  if cmp -s "$one/$file" "$two/$file"; then
    say "$file: the same ($(stat -c %s "$one/$file") bytes, sha256 $(sha256sum <"$one/$file" | cut -c1-16)...)"
  else
    say "$file: DIFFERS ($(cmp "$one/$file" "$two/$file" 2>&1 | head -n 1))"
    status=1
  fi
done
digest=${one##*_recipe-}
version=$(grep -a -o "1\.16\.2-[[:alnum:]_.-]*" "$one/Csm16.bin" | head -n 1 || true)
if [ "$version" = "1.16.2-marrowgate-$digest" ]; then
  say "SeaBIOS version string: $version"
else
  say "SeaBIOS version string is '$version', not 1.16.2-marrowgate-$digest"
  status=1
fi
if grep -a -q -e mg-repro-first -e mg-repro-second-host "$one/Csm16.bin" "$two/Csm16.bin"; then
  say "a build host's name is in Csm16.bin"
  status=1
fi
[ "$status" -eq 0 ] && say "the two builds are the same byte for byte"
exit "$status"
