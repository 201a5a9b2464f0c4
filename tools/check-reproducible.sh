#!/usr/bin/env bash
# Checks that the images the boot stick carries and the stick itself are
# reproducible: the sources git knows of, as they stand in <source dir>, are
# copied into two fresh folders at paths of different lengths and built there
# one after the other, a few seconds and a time zone apart; each image must
# come out byte for byte the same. Then each copy writes the stick
# (tools/make-stick.sh) from its own images and the cached UEFI Shell, again a
# few seconds and a time zone apart, and the two sticks must be the same too.
# Only the images the stick carries are built.
# Without the firmware (make csm-firmware) the stick is not checked: that is
# said, and the exit status is 77, which CTest shows as skipped.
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
  TZ=$2 cmake --build "$1/build" --target "${targets[@]}" >"$work/build.log" 2>&1 ||
    fail "building $1 failed: $(tail -n 5 "$work/build.log")"
}

# The images are the stick's, marrowgate.efi first; their targets bear their names.
read -r -a stick_images <<<"$("$source_dir/tools/make-stick.sh" --images)"
targets=("${stick_images[@]%.efi}")

first=$work/a
second=$work/second-build-in-a-longer-folder/b
copy_sources "$first"
copy_sources "$second"
build "$first" UTC
sleep 2
build "$second" Pacific/Auckland

for name in "${stick_images[@]}"; do
  image_a=$first/build/$name
  image_b=$second/build/$name
  [ -s "$image_a" ] && [ -s "$image_b" ] || fail "a build made no $name"
  if ! cmp -s "$image_a" "$image_b"; then
    echo "check-reproducible: the two $name images differ ($(stat -c %s "$image_a") and" \
      "$(stat -c %s "$image_b") bytes); first differing bytes:" >&2
    cmp -l "$image_a" "$image_b" | head -n 8 >&2 || true
    exit 1
  fi
  echo "check-reproducible: two builds in different folders gave the same" \
    "$(stat -c %s "$image_a")-byte $name ($(sha256sum "$image_a" | cut -c1-16))"
done

if ! firmware=$("$source_dir/csm-firmware/build.sh" --print-dir); then
  echo "check-reproducible: the boot stick was NOT checked: the firmware with its CSM, whose" \
    "UEFI Shell the stick carries, is not built (make csm-firmware builds it; make check" \
    "builds it before the tests)"
  exit 77
fi
stick() { # source copy, time zone
  (cd "$1" && TZ=$2 tools/make-stick.sh build/stick.img "$firmware/Shell.efi" build) \
    >"$work/stick.log" 2>&1 || fail "writing the stick in $1 failed: $(tail -n 5 "$work/stick.log")"
}
stick "$first" UTC
sleep 2
stick "$second" Pacific/Auckland
stick_a=$first/build/stick.img
stick_b=$second/build/stick.img
if ! cmp -s "$stick_a" "$stick_b"; then
  echo "check-reproducible: the two sticks differ; first differing bytes:" >&2
  cmp -l "$stick_a" "$stick_b" | head -n 8 >&2 || true
  exit 1
fi
echo "check-reproducible: and the same $(stat -c %s "$stick_a")-byte stick" \
  "($(sha256sum "$stick_a" | cut -c1-16)) with ${stick_images[*]} and the shell of $firmware"
