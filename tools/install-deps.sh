#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the build and tests need and is
# missing. Does nothing when everything is there.
set -euo pipefail
# libclang-rt-14-dev holds the sanitizer and libFuzzer runtimes of clang 14.
packages=(cmake ninja-build g++ clang lld llvm libclang-rt-14-dev googletest libgtest-dev
          libbenchmark-dev libfmt-dev qemu-system-x86 ovmf)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq || true
$sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
