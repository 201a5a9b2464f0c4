#!/usr/bin/env bash
# Checks that the firmware image is reproducible: the sources git knows of,
# as they stand in <source dir>, are copied into two fresh folders at paths
# of different lengths and built there one after the other, a few seconds
# and a time zone apart; the two images must be byte for byte the same.
# Only the image target is built.
# usage: check-reproducible.sh <source dir>
set -euo pipefail
source_dir=$(cd "${1:?usage: check-reproducible.sh <source dir>}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "check-reproducible: $*" >&2; exit 1; }
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  fail "$source_dir is not a git work tree"

# Tracked files and new ones git does not ignore; build output never.
copy_sources() {
  mkdir -p "$1"
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_dir" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$1" -xf -
}

build() { # source copy, time zone
  TZ=$2 cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/efi-toolchain.cmake \
    -DCMAKE_BUILD_TYPE=MinSizeRel >"$work/configure.log" 2>&1 ||
    fail "configuring $1 failed: $(tail -n 5 "$work/configure.log")"
  TZ=$2 cmake --build "$1/build" --target marrowgate >"$work/build.log" 2>&1 ||
    fail "building $1 failed: $(tail -n 5 "$work/build.log")"
}

first=$work/a
second=$work/second-build-in-a-longer-folder/b
copy_sources "$first"
copy_sources "$second"
build "$first" UTC
sleep 2
build "$second" Pacific/Auckland

image_a=$first/build/marrowgate.efi
image_b=$second/build/marrowgate.efi
[ -s "$image_a" ] && [ -s "$image_b" ] || fail "a build made no image"
if ! cmp -s "$image_a" "$image_b"; then
  echo "check-reproducible: the two images differ ($(stat -c %s "$image_a") and" \
    "$(stat -c %s "$image_b") bytes); first differing bytes:" >&2
  cmp -l "$image_a" "$image_b" | head -n 8 >&2 || true
  exit 1
fi
echo "check-reproducible: two builds in different folders gave the same" \
  "$(stat -c %s "$image_a")-byte image ($(sha256sum "$image_a" | cut -c1-16))"
