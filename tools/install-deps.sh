#!/usr/bin/env bash
# Installs, on a Debian machine (12 or 13), whatever the build and tests
# need and is missing. Does nothing when everything is there; otherwise says
# in one line what it installs, and shows apt-get's output only when it fails.
set -euo pipefail
# nasm and xorriso make the legacy test media; mtools and gdisk the boot
# stick without root; telnet and ser2net wire a QEMU board like a lab PC;
# python3 finds the boards' free ports; ps (procps) finds what to stop;
# mount and umount (mount: no essential package, so a minimal root made
# with mmdebstrap's apt variant lacks it) bind the Debian 12 root's folders;
# gpgv, Debian's keyring and xz check and read the mirror's signed index
# after a point release, and gpg (with its agent) signs the test mirror's.
packages=(cmake ninja-build g++ clang lld llvm googletest libgtest-dev libbenchmark-dev libfmt-dev
          qemu-system-x86 ovmf nasm xorriso mtools gdisk telnet ser2net python3 procps mount
          gpg gpg-agent gpgv debian-archive-keyring xz-utils)
# LAVA's dispatcher runs the legacy-boot jobs; Debian 12 has it. Elsewhere
# (Debian 13 has none, nor the firmware's Debian 12 toolchain)
# tools/debian12-root.sh makes a Debian 12 root for both, with mmdebstrap.
if [ "$("$(dirname "$0")/debian12-root.sh" release)" = bookworm ]; then
  packages+=(lava-dispatcher)
else
  packages+=(mmdebstrap)
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# The sanitizer and libFuzzer runtimes of the clang that is installed, or of
# the one apt would install (14 on Debian 12, 19 on Debian 13).
clang_runtime() {
  local version
  if installed clang; then
    version=$(dpkg-query -W -f='${Version}' clang)
  else
    version=$(apt-cache policy clang | sed -n 's/^ *Candidate: //p')
  fi
  version=${version#*:}
  case $version in [0-9]*) echo "libclang-rt-${version%%[.~-]*}-dev" ;; esac
}

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
# Earlier firmware recipes added a deb-src entry to apt's sources; the
# recipe now fetches by version without one.
for old in /etc/apt/sources.list.d/marrowgate-deb-src.sources /etc/apt/sources.list.d/marrowgate-deb-src.list; do
  if [ -f "$old" ]; then
    echo "install-deps: removing $old, which an earlier firmware recipe added to apt's sources"
    $sudo_cmd rm -f "$old"
  fi
done

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
runtime=""
installed clang && runtime=$(clang_runtime)
[ -z "$runtime" ] || installed "$runtime" || missing+=("$runtime")
[ ${#missing[@]} -eq 0 ] && [ -n "$runtime" ] && exit 0

log=$(mktemp "${TMPDIR:-/tmp}/marrowgate-apt.XXXXXX")
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -q >"$log" 2>&1 || true
if [ -z "$runtime" ]; then
  runtime=$(clang_runtime)
  [ -n "$runtime" ] || { echo "install-deps: apt offers no clang" >&2; exit 2; }
  missing+=("$runtime")
fi
echo "install-deps: installing ${missing[*]} with apt-get (the build, the tests and the firmware machine need them)"
if ! $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
  echo "install-deps: apt-get failed; its last lines:" >&2
  tail -n 30 "$log" | sed 's/^/    /' >&2
  exit 2
fi
