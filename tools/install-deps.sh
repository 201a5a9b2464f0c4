#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the build and tests need and is
# missing. Does nothing when everything is there; otherwise says in one line
# what it installs, and shows apt-get's output only when it fails.
set -euo pipefail
# libclang-rt-14-dev holds the sanitizer and libFuzzer runtimes of clang 14;
# nasm and xorriso make the legacy test media; mtools and gdisk the boot stick
# without root; lava-dispatcher, telnet and ser2net run the legacy-boot jobs on a
# QEMU board wired like a lab PC.
packages=(cmake ninja-build g++ clang lld llvm libclang-rt-14-dev googletest libgtest-dev
          libbenchmark-dev libfmt-dev qemu-system-x86 ovmf nasm xorriso mtools gdisk
          lava-dispatcher telnet ser2net)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "install-deps: installing ${missing[*]} with apt-get (the build, the tests and the firmware machine need them)"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
log=$(mktemp "${TMPDIR:-/tmp}/marrowgate-apt.XXXXXX")
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -q >"$log" 2>&1 || true
if ! $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
  echo "install-deps: apt-get failed; its last lines:" >&2
  tail -n 30 "$log" | sed 's/^/    /' >&2
  exit 2
fi
