#!/usr/bin/env bash
# Builds the rig's firmware: OVMF X64 with its Compatibility Support Module,
# SeaBIOS as the CSM16, from Debian 12's edk2 and seabios source packages at
# the versions pinned below, with the patch series of patches/<package>/
# applied, and keeps the firmware and the same build's UEFI Shell in a cache
# outside the clone:
#   ${MG_CSM_CACHE:-~/.cache/marrowgate/csm-firmware}/<key>/
#     OVMF_CODE.fd  OVMF_VARS.fd  Shell.efi  SHA256SUMS
# The key names the two source versions and a digest of this recipe, of
# everything beside it (the patches, the floppy driver's sources) and of the
# project files the floppy driver is built from, so a changed recipe, patch
# or driver builds again; a cache whose files no longer match their
# checksums is built again too. The build happens once per machine (about 5 minutes on 2 cores) and
# prints each step with its time; a failed step stops with the tail of its
# log.
# usage: build.sh [--print-dir]
#   --print-dir: print the cache folder of a verified build and nothing
#                else; exit 1 if there is none (nothing is built).
#   MG_CSM_FIRMWARE_DIR=<dir>: print that folder instead, once its files
#                match its SHA256SUMS; build nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The sources: the last Debian release whose edk2 still has OvmfPkg/Csm.
edk2_version=2022.11-6+deb12u2
seabios_version=1.16.2-1
# Their files in the Debian archive's pool, each with the SHA-256 that
# Debian 12's signed Sources index gives it: nothing else is unpacked.
source_files=(
  "edk2_$edk2_version.dsc"                 3129d783c9017f738af4453c9f94a2fdfba2ee91cf409c0c3623b31377e76cc6
  "edk2_${edk2_version%-*}.orig.tar.xz"    64257dd8a2778c969b8a869cd3b6eda2db2a346bfcf24dc729859745968f1fd6
  "edk2_$edk2_version.debian.tar.xz"       a1d848115ae9b140e64d3ab34f7c08210b665bee473e3242a6801c163678780e
  "seabios_$seabios_version.dsc"           32bcfddb7c78fab3d983ab3c557398a4013a11e55dcd8a9c3de273e74a56b9c3
  "seabios_${seabios_version%-*}.orig.tar.gz" efa8d529442ad168056f94ac6666b1b3543c62ff7af6d9e020561f4d0e32f959
  "seabios_$seabios_version.debian.tar.xz" 7970d1790903f8ebabebce7c1952764c41edaa1f8a915097c2119bb7877efa98
)
# What the build needs on a Debian 12 host (tools/debian12-root.sh puts the
# same in its root).
build_packages=(dpkg-dev nasm acpica-tools uuid-dev build-essential python3 python3-distutils python-is-python3)
root_tool=$here/../tools/debian12-root.sh

# The project files outside this folder that the floppy driver (floppy/)
# is built from: the headers its sources include, transitively, the C
# library stand-ins and the EFI image build with its flags. Paths are from
# the clone's root.
floppy_inputs() {
  (
    cd "$here/.."
    local files next
    files=$(printf '%s\n' csm-firmware/floppy/*.cpp csm-firmware/floppy/*.h | sort)
    while :; do
      # shellcheck disable=SC2086  # one path a word
      next=$({ echo "$files"; sed -n 's/^#include "\(.*\)"$/\1/p' $files; } | sort -u)
      [ "$next" = "$files" ] && break
      files=$next
    done
    printf '%s\n' $files runtime/efi_crt.cpp cmake/efi-toolchain.cmake cmake/efi-image.cmake |
      grep -v '^csm-firmware/' | sort -u
  )
}

# The recipe is this script without its comments, the files beside it and
# the floppy driver's inputs: rewording a comment of this script builds
# nothing.
recipe_digest=$(
  {
    grep -v '^[[:space:]]*#' "$here/build.sh"
    (cd "$here" && find . -type f ! -name build.sh -print0 | sort -z | xargs -0 -r sha256sum)
    floppy_inputs | (cd "$here/.." && xargs -r sha256sum)
  } | sha256sum | cut -c1-12
)
cache_root=${MG_CSM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/marrowgate/csm-firmware}
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

say() { printf 'csm-firmware: %s\n' "$*" >&2; }
fail() { say "$*"; exit 2; }

key=$(printf 'edk2-%s_seabios-%s_recipe-%s' "$edk2_version" "$seabios_version" "$recipe_digest" | tr ':~+' '___')
dest="$cache_root/$key"
verified() { [ -f "$1/SHA256SUMS" ] && (cd "$1" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1); }

# MG_CSM_FIRMWARE_DIR names a build to use instead of this recipe's (one
# under test, built elsewhere): it is used as it is, never built.
if [ -n "${MG_CSM_FIRMWARE_DIR-}" ]; then
  verified "$MG_CSM_FIRMWARE_DIR" || fail "MG_CSM_FIRMWARE_DIR=$MG_CSM_FIRMWARE_DIR holds no firmware matching its SHA256SUMS"
  (cd "$MG_CSM_FIRMWARE_DIR" && pwd)
  exit 0
fi
if verified "$dest"; then
  echo "$dest"
  exit 0
fi
[ "${1-}" != --print-dir ] || exit 1

start=$SECONDS
# Runs one step with its output in a log; on failure shows the log's tail.
step() {
  local name=$1 log="$work/$2.log" t0=$SECONDS
  shift 2
  say "$name ..."
  # In the background, so that the step's own commands stop at their first
  # failure (errexit does not act inside an if's condition).
  "$@" >"$log" 2>&1 &
  if ! wait $!; then
    say "$name failed after $((SECONDS - t0)) s; the last lines of its log:"
    tail -n 25 "$log" | sed 's/^/    /' >&2
    exit 2
  fi
  say "$name: done in $((SECONDS - t0)) s (total $((SECONDS - start)) s)"
}

# The pinned files, by version, from the pool of the mirror the host's apt
# uses; apt-helper and then sha256sum check each against its pinned sum.
# The host's apt sources stay as they are.
fetch() {
  local mirror file i package
  mirror=$("$root_tool" mirror)
  mkdir -p "$work/src"
  for ((i = 0; i < ${#source_files[@]}; i += 2)); do
    file=${source_files[i]}
    package=${file%%_*}
    /usr/lib/apt/apt-helper download-file "${mirror%/}/pool/main/${package:0:1}/$package/$file" \
      "$work/src/$file" "SHA256:${source_files[i + 1]}"
  done
  (cd "$work/src" && printf '%s  %s\n' "${source_files[@]}" | awk '{ print $2 "  " $1 }' | sha256sum -c)
}
install_build_packages() {
  local missing=() p
  for p in "${build_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  $sudo_cmd apt-get update
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}
# Our floppy driver (floppy/), built from this clone by the project's own
# EFI image build with the host's compilers, before any Debian 12 root.
floppy_driver() {
  cmake -S "$here/.." -B "$work/floppy" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/efi-toolchain.cmake"
  cmake --build "$work/floppy" --target floppy
}
built() { say "built in $((SECONDS - start)) s in $(du -sh "$work" | cut -f1) of scratch space, now removed; later runs reuse it"; }

# In the Debian 12 root, the host has made the scratch folder and fetched.
if [ -n "${MG_CSM_WORK-}" ]; then
  work=$MG_CSM_WORK
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/mg-csm-build.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  say "building OVMF with a CSM (SeaBIOS) from Debian's source packages; this happens once per machine and takes about 5 minutes on 2 cores"
  step "fetching the edk2 and seabios sources (edk2 $edk2_version, seabios $seabios_version)" fetch fetch
  step "building the floppy driver (floppy.efi)" floppy floppy_driver
  if why=$("$root_tool" needs firmware); then
    say "building in a Debian 12 root: $why"
    mkdir -p "$cache_root"
    MG_CSM_WORK=$work MG_CSM_CACHE=$cache_root "$root_tool" run --bind "$work" --bind "$cache_root" -- "$here/build.sh"
    built
    exit 0
  fi
  step "installing the build's packages" apt install_build_packages
fi

unpack() { cd "$work" && dpkg-source -x src/edk2_*.dsc edk2 && dpkg-source -x src/seabios_*.dsc seabios; }
step "unpacking the edk2 and seabios source packages" unpack unpack

# Our changes to the pinned sources, one patch a change, applied in the
# order of each package's series file.
apply_series() {
  local package=$1 tree=$2 patch
  while read -r patch; do
    case $patch in '' | '#'*) continue ;; esac
    echo "applying $package/$patch"
    patch -d "$tree" -p1 --forward --batch <"$here/patches/$package/$patch"
  done <"$here/patches/$package/series"
}
patch_sources() { apply_series seabios "$work/seabios" && apply_series edk2 "$work/edk2"; }
step "applying the rig's patches" patches patch_sources

# SeaBIOS as a 128 KiB CSM16 image: what a PC's legacy boot needs on QEMU's
# pc and q35 machines (floppy, IDE and AHCI disks and CDs, USB storage on
# UHCI, EHCI and xHCI, NVMe, virtio, serial); the rest is left out to fit
# (it uses about 100 KB). xHCI needs its BAR below 4 GiB, which the
# PlatformPei patch of the series gives it (docs/real-csm.md).
seabios_csm() {
  cd "$work/seabios"
  {
    echo CONFIG_CSM=y
    echo CONFIG_QEMU_HARDWARE=y
    echo CONFIG_ROM_SIZE=128
    for off in PVSCSI ATA_DMA BOOTSPLASH XEN USB_OHCI USB_UAS SDCARD TCGBIOS MPT_SCSI \
               ESP_SCSI MEGASAS USE_SMM VGAHOOKS HOST_BIOS_GEOMETRY ACPI_PARSE; do
      echo "CONFIG_$off=n"
    done
  } >csm.config
  make KCONFIG_CONFIG="$PWD/csm.config" oldnoconfig
  make KCONFIG_CONFIG="$PWD/csm.config" OUT=build/csm/ build/csm/Csm16.bin
  [ "$(stat -c %s build/csm/Csm16.bin)" -eq 131072 ]
  cp build/csm/Csm16.bin "$work/edk2/OvmfPkg/Csm/Csm16/Csm16.bin"
}
step "building SeaBIOS as the CSM16 (Csm16.bin, 128 KiB)" seabios seabios_csm

# Our floppy driver, built on the host (floppy_driver above), goes into the
# firmware image beside the CSM: the edk2 patch that adds
# OvmfPkg/Csm/MarrowgateFloppyDxe takes it as a binary module.
place_floppy_driver() { cp "$work/floppy/floppy.efi" "$work/edk2/OvmfPkg/Csm/MarrowgateFloppyDxe/MarrowgateFloppyDxe.efi"; }
step "putting the floppy driver into the edk2 tree" floppy-place place_floppy_driver

# Debian disables the shell when secure boot is on, which breaks a build
# without secure boot: that one patch is reversed.
basetools() {
  cd "$work/edk2"
  patch -R -p1 <debian/patches/Disable-the-Shell-when-SecureBoot-is-enabled.patch
  make -C BaseTools -j"$(nproc)"
}
step "building edk2's BaseTools" basetools basetools

ovmf() {
  cd "$work/edk2"
  # edksetup.sh reads unset variables and would see this script's arguments.
  set +u --
  # shellcheck disable=SC1091
  . ./edksetup.sh
  # A legacy boot needs none of OVMF's network stack: leaving it out halves this step.
  build -a X64 -t GCC5 -p OvmfPkg/OvmfPkgX64.dsc -b RELEASE -D CSM_ENABLE -D NETWORK_ENABLE=FALSE -n "$(nproc)"
}
step "building OVMF X64 with the CSM (RELEASE, no SMM, no secure boot, no network; about 3 minutes)" ovmf ovmf

keep() {
  local out="$work/edk2/Build/OvmfX64/RELEASE_GCC5"
  mkdir -p "$dest.tmp"
  cp "$out/FV/OVMF_CODE.fd" "$out/FV/OVMF_VARS.fd" "$out/X64/Shell.efi" "$dest.tmp/"
  (cd "$dest.tmp" && sha256sum OVMF_CODE.fd OVMF_VARS.fd Shell.efi >SHA256SUMS)
  rm -rf "$dest" && mv "$dest.tmp" "$dest"
}
step "keeping the firmware in $dest" keep keep
[ -n "${MG_CSM_WORK-}" ] || built
echo "$dest"
