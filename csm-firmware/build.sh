#!/usr/bin/env bash
# Builds the rig's firmware: OVMF X64 with its Compatibility Support Module,
# SeaBIOS as the CSM16, from Debian 12's edk2 and seabios source packages at
# the versions pinned below, with the patch series of patches/<package>/
# applied, and keeps the firmware and the same build's UEFI Shell in a cache
# outside the clone:
#   ${MG_CSM_CACHE:-~/.cache/marrowgate/csm-firmware}/<key>/
#     OVMF_CODE.fd  OVMF_VARS.fd  Shell.efi  SHA256SUMS
#     Csm16.bin (the SeaBIOS image inside OVMF_CODE.fd, kept to compare)
# The key names the two source versions and a digest of every input of the
# recipe: the files git tracks in this folder (this script without its
# comments, the patches, the floppy driver's sources), the project files the
# floppy driver is built from (the root CMakeLists.txt among them), the
# versions of both toolchains (the firmware's, on the host or in the Debian
# 12 root, and the floppy driver's) and the Debian 12 root's package list.
# A changed input builds again; so does a cache whose files no longer match
# their checksums. The build happens once per machine (about 5 minutes on 2
# cores) and prints each step with its time; a failed step stops with the
# tail of its log.
# One build at a time: a run that finds another building the same entry
# waits for it, says so, and then uses its result; builds of other entries
# wait for the one build folder. A build is published by renaming a link,
# so a reader finds the old result or the new one, never none.
# The same inputs give the same bytes: the build folder is fixed, the time
# is SOURCE_DATE_EPOCH (the edk2 package's changelog date), and SeaBIOS's
# version string names this recipe's digest instead of the build host and
# time (check-reproducible.sh beside this script builds twice and compares).
# The sources are the pinned versions while the mirror has them; after a
# Debian 12 point release has replaced them, the newest edk2 2022.11-6+deb12u*
# and seabios 1.16.2-1* that the mirror's signed Sources index lists, with
# the index's checksums (said in one line; the key names them).
# usage: build.sh [--print-dir | --sources | --fetch DIR]
#   --print-dir: print the cache folder of a verified build and nothing
#                else; exit 1 if there is none (nothing is built).
#   --sources:   choose the sources as a build would; print "edk2 VERSION",
#                "seabios VERSION" and each file with its SHA-256.
#   --fetch DIR: the same, once the files are fetched into DIR and checked.
#   MG_CSM_FIRMWARE_DIR=<dir>: print that folder instead, once its files
#                match its SHA256SUMS; build nothing.
#   MG_DEBIAN_MIRROR, MG_DEBIAN_KEYRING: the Debian mirror (default: the
#                one the host's apt uses) and the keyring its Release file
#                is signed with (default: Debian's archive keyring).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root_tool=$here/../tools/debian12-root.sh

# The sources: the last Debian release whose edk2 still has OvmfPkg/Csm.
pinned_edk2=2022.11-6+deb12u2
pinned_seabios=1.16.2-1
# Their files in the Debian archive's pool, each with the SHA-256 that
# Debian 12's signed Sources index gives it: nothing else is unpacked.
pinned_files=(
  "edk2_$pinned_edk2.dsc"                 3129d783c9017f738af4453c9f94a2fdfba2ee91cf409c0c3623b31377e76cc6
  "edk2_${pinned_edk2%-*}.orig.tar.xz"    64257dd8a2778c969b8a869cd3b6eda2db2a346bfcf24dc729859745968f1fd6
  "edk2_$pinned_edk2.debian.tar.xz"       a1d848115ae9b140e64d3ab34f7c08210b665bee473e3242a6801c163678780e
  "seabios_$pinned_seabios.dsc"           32bcfddb7c78fab3d983ab3c557398a4013a11e55dcd8a9c3de273e74a56b9c3
  "seabios_${pinned_seabios%-*}.orig.tar.gz" efa8d529442ad168056f94ac6666b1b3543c62ff7af6d9e020561f4d0e32f959
  "seabios_$pinned_seabios.debian.tar.xz" 7970d1790903f8ebabebce7c1952764c41edaa1f8a915097c2119bb7877efa98
)
# What a point release may put in their place: the same upstream versions
# and Debian revisions, with a stable update's suffix.
edk2_successors='^2022\.11-6\+deb12u[0-9]+$'
seabios_successors='^1\.16\.2-1(\+deb12u[0-9]+)?$'
release=bookworm
keyring=${MG_DEBIAN_KEYRING:-/usr/share/keyrings/debian-archive-keyring.gpg}
# One fixed folder for every build, so that no build's path differs.
build_dir=/tmp/marrowgate-csm-build
cache_root=${MG_CSM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/marrowgate/csm-firmware}
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

say() { printf 'csm-firmware: %s\n' "$*" >&2; }
fail() { say "$*"; exit 2; }
verified() { [ -f "$1/SHA256SUMS" ] && (cd "$1" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1); }

# The project files outside this folder that the floppy driver (floppy/)
# is built from: the root CMake file, the headers its sources include,
# transitively, the C library stand-ins and the EFI image build with its
# flags. Paths are from the clone's root.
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
    # shellcheck disable=SC2086  # one path a word
    printf '%s\n' $files CMakeLists.txt runtime/efi_crt.cpp cmake/efi-toolchain.cmake \
      cmake/efi-image.cmake | grep -v '^csm-firmware/' | sort -u
  )
}

# The files of this folder that are the recipe: those git tracks (editor
# backups, .orig and .rej files are not), or, outside a git work tree,
# every file but such leftovers.
recipe_files() {
  if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$here" ls-files -z -- . | tr '\0' '\n'
  else
    (cd "$here" && find . -type f ! -name '*~' ! -name '*.orig' ! -name '*.rej' ! -name '*.sw?' \
      ! -name '.#*' | sed 's|^\./||')
  fi | LC_ALL=C sort
}

# The versions of what builds: the firmware's toolchain where it runs (the
# host, or the Debian 12 root once made) and the floppy driver's (the
# host's clang, lld, CMake and Ninja).
toolchains() {
  local admindir=/var/lib/dpkg packages
  if "$root_tool" needs firmware >/dev/null; then admindir="$("$root_tool" path)/var/lib/dpkg"; fi
  packages="$("$root_tool" packages firmware) gcc-12 binutils python3.11"
  echo "firmware:"
  # shellcheck disable=SC2086  # one package a word
  dpkg-query --admindir="$admindir" -W -f='${Package} ${Version}\n' $packages 2>/dev/null | sort || true
  echo "floppy driver:"
  clang++ --version 2>/dev/null | head -n 1 || true
  lld-link --version 2>/dev/null || true
  cmake --version 2>/dev/null | head -n 1 || true
  ninja --version 2>/dev/null || true
}

# The recipe is this script without its comments, every other file of the
# recipe, the floppy driver's inputs, the toolchains and the root's
# packages: rewording a comment of this script builds nothing.
recipe_digest() {
  {
    grep -v '^[[:space:]]*#' "$here/build.sh"
    recipe_files | grep -vx build.sh | (cd "$here" && xargs -r -d '\n' sha256sum)
    floppy_inputs | (cd "$here/.." && xargs -r -d '\n' sha256sum)
    toolchains
    echo "Debian 12 root: $("$root_tool" packages)"
  } | sha256sum | cut -c1-12
}
key_of() { printf 'edk2-%s_seabios-%s_recipe-%s' "$1" "$2" "$3" | tr ':~+' '___'; }

# A verified build of this recipe from the pinned sources or, failing that,
# from the newest sources a point release put in their place.
cached_build() {
  local digest=$1 dir
  dir="$cache_root/$(key_of "$pinned_edk2" "$pinned_seabios" "$digest")"
  if verified "$dir"; then echo "$dir"; return 0; fi
  while read -r dir; do
    if verified "$dir"; then echo "$dir"; return 0; fi
  done < <(printf '%s\n' "$cache_root"/edk2-*_seabios-*_recipe-"$digest" | sort -rV)
  return 1
}

# --- choosing and fetching the sources -------------------------------------

# The sources chosen, as pairs of file name and SHA-256.
edk2_version=$pinned_edk2
seabios_version=$pinned_seabios
source_files=("${pinned_files[@]}")

# Downloads a URL to a file; with a SHA-256, apt-helper checks it.
download() { /usr/lib/apt/apt-helper download-file "$1" "$2" ${3:+"SHA256:$3"}; }

# The newest version of a source package in an uncompressed Sources index
# that matches a pattern, with its files: "VERSION" then "FILE SHA256" lines.
newest_in_index() {
  local index=$1 package=$2 pattern=$3 version
  version=$(awk -v p="$package" '/^Package: /{ pkg = $2 } /^Version: / && pkg == p { print $2 }' "$index" |
    { grep -E "$pattern" || true; } | {
      best=""
      while read -r v; do
        if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
      done
      echo "$best"
    })
  [ -n "$version" ] || return 1
  echo "$version"
  awk -v p="$package" -v v="$version" '
    /^Package: / { pkg = $2; ver = ""; in_sums = 0 }
    /^Version: / { ver = $2 }
    /^[^ ]/ && !/^Checksums-Sha256:/ { in_sums = 0 }
    /^Checksums-Sha256:/ { in_sums = 1; next }
    in_sums && /^ / && pkg == p && ver == v { print $3, $1 }' "$index"
}

# When the mirror's pool no longer has the pinned .dsc files, the newest
# successors that its signed Sources index lists, with their checksums.
choose_sources() {
  local mirror=$1 tmp=$2 dsc missing="" edk2 seabios sum
  for dsc in "edk2_$pinned_edk2.dsc" "seabios_$pinned_seabios.dsc"; do
    if ! download "${mirror%/}/pool/main/${dsc:0:1}/${dsc%%_*}/$dsc" "$tmp/$dsc" >"$tmp/pin.log" 2>&1; then
      missing="${missing:+$missing, }${dsc%%_*} $(basename "${dsc#*_}" .dsc)"
    fi
  done
  [ -n "$missing" ] || return 0

  # The index as Debian signs it: InRelease checked by gpgv against the
  # keyring, the Sources file checked against the Release file's SHA-256.
  download "${mirror%/}/dists/$release/InRelease" "$tmp/InRelease" >"$tmp/index.log" 2>&1 ||
    fail "the pinned sources ($missing) are not on $mirror, and its Release file could not be fetched: $(grep -m1 -E '^(E|Err):' "$tmp/index.log" || tail -n 1 "$tmp/index.log")"
  gpgv --keyring "$keyring" --output "$tmp/Release" "$tmp/InRelease" >"$tmp/gpgv.log" 2>&1 ||
    fail "the pinned sources ($missing) are not on $mirror, and its Release file's signature does not verify with $keyring: $(tail -n 1 "$tmp/gpgv.log")"
  sum=$(awk '/^SHA256:/ { s = 1; next } /^[^ ]/ { s = 0 } s && $3 == "main/source/Sources.xz" { print $1 }' "$tmp/Release")
  [ -n "$sum" ] || fail "$mirror's Release file lists no main/source/Sources.xz"
  download "${mirror%/}/dists/$release/main/source/Sources.xz" "$tmp/Sources.xz" "$sum" >"$tmp/index.log" 2>&1 ||
    fail "$mirror's Sources index could not be fetched or does not match its Release file: $(grep -m1 -E '^(E|Err):' "$tmp/index.log" || tail -n 1 "$tmp/index.log")"
  xz -dc "$tmp/Sources.xz" >"$tmp/Sources"

  edk2=$(newest_in_index "$tmp/Sources" edk2 "$edk2_successors") ||
    fail "the pinned edk2 $pinned_edk2 is not on $mirror, and its signed Sources index lists no edk2 2022.11-6+deb12u*"
  seabios=$(newest_in_index "$tmp/Sources" seabios "$seabios_successors") ||
    fail "the pinned seabios $pinned_seabios is not on $mirror, and its signed Sources index lists no seabios 1.16.2-1*"
  edk2_version=$(head -n 1 <<<"$edk2")
  seabios_version=$(head -n 1 <<<"$seabios")
  read -r -a source_files <<<"$( { tail -n +2 <<<"$edk2"; tail -n +2 <<<"$seabios"; } | tr '\n' ' ')"
  say "the mirror no longer has the pinned sources ($missing); using edk2 $edk2_version and seabios $seabios_version, the newest its signed Sources index lists, checked against the index's sums"
}

# The chosen files, by version, from the pool of the mirror; apt-helper and
# then sha256sum check each against its sum. The host's apt sources stay as
# they are.
fetch_sources() {
  local mirror=$1 dir=$2 file package i
  mkdir -p "$dir"
  for ((i = 0; i < ${#source_files[@]}; i += 2)); do
    file=${source_files[i]}
    package=${file%%_*}
    download "${mirror%/}/pool/main/${package:0:1}/$package/$file" "$dir/$file" "${source_files[i + 1]}"
  done
  (cd "$dir" && for ((i = 0; i < ${#source_files[@]}; i += 2)); do
     printf '%s  %s\n' "${source_files[i + 1]}" "${source_files[i]}"
   done | sha256sum -c)
}

# --- the build, in the build folder (on the host or in the Debian 12 root) --

start=$SECONDS
step_pid=""
# Runs one step with its output in a log; on failure shows the log's tail.
step() {
  local name=$1 log="$work/$2.log" t0=$SECONDS
  shift 2
  say "$name ..."
  # In the background, so that the step's own commands stop at their first
  # failure (errexit does not act inside an if's condition).
  "$@" >"$log" 2>&1 &
  step_pid=$!
  if ! wait "$step_pid"; then
    step_pid=""
    say "$name failed after $((SECONDS - t0)) s; the last lines of its log:"
    tail -n 25 "$log" | sed 's/^/    /' >&2
    exit 2
  fi
  step_pid=""
  say "$name: done in $((SECONDS - t0)) s (total $((SECONDS - start)) s)"
}

install_build_packages() {
  local missing=() p
  for p in $("$root_tool" packages firmware); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  say "installing the firmware build's packages: ${missing[*]}"
  $sudo_cmd apt-get update >/dev/null
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
}

# Our floppy driver (floppy/), built from this clone by the project's own
# EFI image build with the host's compilers, before any Debian 12 root.
floppy_driver() {
  cmake -S "$here/.." -B "$work/floppy" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/efi-toolchain.cmake"
  cmake --build "$work/floppy" --target floppy
}

unpack() { cd "$work" && dpkg-source -x src/edk2_*.dsc edk2 && dpkg-source -x src/seabios_*.dsc seabios; }

# Our changes to the sources, one patch a change, applied in the order of
# each package's series file. A series that does not apply to the version
# chosen says so by name.
apply_series() {
  local package=$1 tree=$2 version=$3 patch
  while read -r patch; do
    case $patch in '' | '#'*) continue ;; esac
    echo "applying $package/$patch"
    if ! patch -d "$tree" -p1 --forward --batch --no-backup-if-mismatch <"$here/patches/$package/$patch"; then
      echo "the rig's $package patch series does not apply to $package $version: $patch failed"
      return 1
    fi
  done <"$here/patches/$package/series"
}
patch_sources() {
  apply_series seabios "$work/seabios" "$MG_CSM_SEABIOS_VERSION" &&
    apply_series edk2 "$work/edk2" "$MG_CSM_EDK2_VERSION"
}

# SeaBIOS as a 128 KiB CSM16 image: what a PC's legacy boot needs on QEMU's
# pc and q35 machines (floppy, IDE and AHCI disks and CDs, USB storage on
# UHCI, EHCI and xHCI, NVMe, virtio, serial); the rest is left out to fit
# (it uses about 100 KB). xHCI needs its BAR below 4 GiB, which the
# PlatformPei patch of the series gives it (docs/real-csm.md). Its version
# string is "1.16.2-marrowgate-<recipe digest>": with EXTRAVERSION set,
# SeaBIOS leaves out the build's host and time, as Debian's own build does.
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
  make KCONFIG_CONFIG="$PWD/csm.config" OUT=build/csm/ EXTRAVERSION="-marrowgate-$MG_CSM_DIGEST" \
    build/csm/Csm16.bin
  grep -q "\"1\.16\.2-marrowgate-$MG_CSM_DIGEST\"" build/csm/autoversion.h
  [ "$(stat -c %s build/csm/Csm16.bin)" -eq 131072 ]
  cp build/csm/Csm16.bin "$work/edk2/OvmfPkg/Csm/Csm16/Csm16.bin"
}

# Our floppy driver, built on the host (floppy_driver above), goes into the
# firmware image beside the CSM: the edk2 patch that adds
# OvmfPkg/Csm/MarrowgateFloppyDxe takes it as a binary module.
place_floppy_driver() { cp "$work/floppy/floppy.efi" "$work/edk2/OvmfPkg/Csm/MarrowgateFloppyDxe/MarrowgateFloppyDxe.efi"; }

# Debian disables the shell when secure boot is on, which breaks a build
# without secure boot: that one patch is reversed.
basetools() {
  cd "$work/edk2"
  patch -R -p1 <debian/patches/Disable-the-Shell-when-SecureBoot-is-enabled.patch
  make -C BaseTools -j"$(nproc)"
}

ovmf() {
  cd "$work/edk2"
  # edksetup.sh reads unset variables and would see this script's arguments.
  set +u --
  # shellcheck disable=SC1091
  . ./edksetup.sh
  # A legacy boot needs none of OVMF's network stack: leaving it out halves this step.
  build -a X64 -t GCC5 -p OvmfPkg/OvmfPkgX64.dsc -b RELEASE -D CSM_ENABLE -D NETWORK_ENABLE=FALSE -n "$(nproc)"
}

# The steps from the unpacked sources to the three files in $MG_CSM_OUT;
# run in the Debian 12 root where the host cannot build edk2 2022.11.
build_firmware() {
  step "unpacking the edk2 and seabios source packages" unpack unpack
  # The edk2 package's changelog date stands for "now" wherever a tool asks.
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$work/edk2/debian/changelog" -STimestamp)
  export SOURCE_DATE_EPOCH
  step "applying the rig's patches" patches patch_sources
  step "building SeaBIOS as the CSM16 (Csm16.bin, 128 KiB)" seabios seabios_csm
  step "putting the floppy driver into the edk2 tree" floppy-place place_floppy_driver
  step "building edk2's BaseTools" basetools basetools
  step "building OVMF X64 with the CSM (RELEASE, no SMM, no secure boot, no network; about 3 minutes)" ovmf ovmf
  local out="$work/edk2/Build/OvmfX64/RELEASE_GCC5"
  cp "$out/FV/OVMF_CODE.fd" "$out/FV/OVMF_VARS.fd" "$out/X64/Shell.efi" \
    "$work/seabios/build/csm/Csm16.bin" "$MG_CSM_OUT/"
}

# In the Debian 12 root, the host has chosen, fetched and locked.
if [ -n "${MG_CSM_WORK-}" ]; then
  work=$MG_CSM_WORK
  build_firmware
  exit 0
fi

# --- on the host: is there a build, and if not, build one -------------------

# MG_CSM_FIRMWARE_DIR names a build to use instead of this recipe's (one
# under test, built elsewhere): it is used as it is, never built.
if [ -n "${MG_CSM_FIRMWARE_DIR-}" ]; then
  verified "$MG_CSM_FIRMWARE_DIR" || fail "MG_CSM_FIRMWARE_DIR=$MG_CSM_FIRMWARE_DIR holds no firmware matching its SHA256SUMS"
  (cd "$MG_CSM_FIRMWARE_DIR" && pwd)
  exit 0
fi

action=build
case ${1-} in
  --print-dir) action=print-dir ;;
  --sources) action=sources ;;
  --fetch) action=fetch; fetch_dir=${2:?usage: build.sh --fetch DIR} ;;
  '') ;;
  *) fail "usage: build.sh [--print-dir | --sources | --fetch DIR]" ;;
esac

if [ "$action" = build ] || [ "$action" = print-dir ]; then
  digest=$(recipe_digest)
  if dest=$(cached_build "$digest"); then
    echo "$dest"
    exit 0
  fi
  [ "$action" != print-dir ] || exit 1
fi

# Which sources: the mirror is asked once per build.
mirror=$("$root_tool" mirror)
choose_dir=$(mktemp -d "${TMPDIR:-/tmp}/mg-csm-sources.XXXXXX")
trap 'rm -rf "$choose_dir"' EXIT
choose_sources "$mirror" "$choose_dir"
if [ "$action" = fetch ]; then
  fetch_sources "$mirror" "$fetch_dir" >"$choose_dir/fetch.log" 2>&1 ||
    fail "fetching the sources failed: $(grep -m1 -E '^(E|Err):|FAILED' "$choose_dir/fetch.log" || tail -n 1 "$choose_dir/fetch.log")"
fi
if [ "$action" = fetch ] || [ "$action" = sources ]; then
  printf 'edk2 %s\nseabios %s\n' "$edk2_version" "$seabios_version"
  printf '%s %s\n' "${source_files[@]}"
  exit 0
fi

# The toolchain first, so that the key names the one that builds.
if why=$("$root_tool" needs firmware); then
  say "building in a Debian 12 root: $why"
  "$root_tool" make
else
  install_build_packages
fi
digest=$(recipe_digest)
key=$(key_of "$edk2_version" "$seabios_version" "$digest")
dest="$cache_root/$key"
mkdir -p "$cache_root"

# One build of an entry at a time: a second run waits for the first and
# takes its result.
exec 7>"$cache_root/.$key.lock"
if ! flock -n 7; then
  say "another run is building this firmware ($key); waiting for it"
  flock 7
  say "the other run has finished"
fi
if verified "$dest"; then
  say "using the firmware the other run built"
  echo "$dest"
  exit 0
fi
# One build folder for every entry: builds of different entries queue.
exec 8>"$build_dir.lock"
if ! flock -n 8; then
  say "another firmware build is using $build_dir; waiting for it"
  flock 8
fi
work=$build_dir
rm -rf "$work"
mkdir -m 0700 "$work"
# Stopped or failed, the run leaves no step running and no build folder.
trap 'exit 143' TERM HUP
trap 'exit 130' INT
trap '[ -z "$step_pid" ] || kill "$step_pid" 2>/dev/null || true; rm -rf "$choose_dir" "$work"' EXIT

say "building OVMF with a CSM (SeaBIOS) from Debian's source packages; this happens once per machine and takes about 5 minutes on 2 cores"
step "fetching the edk2 and seabios sources (edk2 $edk2_version, seabios $seabios_version)" fetch \
  fetch_sources "$mirror" "$work/src"
step "building the floppy driver (floppy.efi)" floppy floppy_driver
mkdir "$work/out"
export MG_CSM_WORK=$work MG_CSM_OUT=$work/out MG_CSM_DIGEST=$digest \
  MG_CSM_EDK2_VERSION=$edk2_version MG_CSM_SEABIOS_VERSION=$seabios_version
if "$root_tool" needs firmware >/dev/null; then
  "$root_tool" run --bind "$work" -- "$here/build.sh"
else
  build_firmware
fi

# Published by renaming a link: the entry is a link to a folder of its
# own, swapped in one rename; the folder it named before goes after it.
keep() {
  local new old
  new=$(mktemp -d "$cache_root/.$key.XXXXXX")
  chmod 0755 "$new"
  cp "$work/out/OVMF_CODE.fd" "$work/out/OVMF_VARS.fd" "$work/out/Shell.efi" "$work/out/Csm16.bin" "$new/"
  (cd "$new" && sha256sum OVMF_CODE.fd OVMF_VARS.fd Shell.efi Csm16.bin >SHA256SUMS)
  old=$(readlink "$dest" 2>/dev/null || true)
  [ -L "$dest" ] || rm -rf "$dest"
  ln -s "$(basename "$new")" "$new.link"
  mv -T "$new.link" "$dest"
  [ -z "$old" ] || [ "$old" = "$(basename "$new")" ] || rm -rf "${cache_root:?}/$old"
}
step "keeping the firmware in $dest" keep keep
say "built in $((SECONDS - start)) s in $(du -sh "$work" | cut -f1) of scratch space, now removed; later runs reuse it"
echo "$dest"
