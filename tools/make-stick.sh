#!/usr/bin/env bash
# Writes the boot stick: a raw 8 MiB GPT disk image with one EFI System
# Partition holding the UEFI Shell as the default loader
# (EFI/BOOT/BOOTX64.EFI), the command images at its root, and README.TXT
# (tools/stick/readme.txt and the shell's licence, in CRLF). No startup.nsh:
# the shell stops at its prompt. The protective MBR carries tools/stick/mbr.asm,
# which hands a legacy boot of the stick back to the BIOS.
# Built without root or loop mounts (sgdisk and mtools work on the file), and
# byte for byte the same on every build: fixed disk and partition GUIDs,
# volume serial and label, and every timestamp at SOURCE_DATE_EPOCH
# (2000-01-01 00:00:00 UTC unless set) read in UTC.
# usage: make-stick.sh <out image> <Shell.efi> <efi build dir> [image...]
#          image...: file names in <efi build dir>; by default the list that
#          --images prints
#        make-stick.sh --images
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
default_images=(marrowgate.efi bbslist.efi)
if [ "${1-}" = --images ]; then
  echo "${default_images[@]}"
  exit 0
fi
usage="usage: make-stick.sh <out image> <Shell.efi> <efi build dir> [image...]"
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
out=$1
shell=$2
efi_dir=$3
shift 3
images=("$@")
[ ${#images[@]} -gt 0 ] || images=("${default_images[@]}")

fail() { echo "make-stick: $*" >&2; exit 2; }
for tool in nasm:nasm sgdisk:gdisk mformat:mtools mmd:mtools mcopy:mtools minfo:mtools; do
  command -v "${tool%%:*}" >/dev/null ||
    fail "${tool%%:*} is missing: install ${tool#*:} (tools/install-deps.sh does)"
done
is_pe() { [ -f "$1" ] && [ "$(head -c 2 "$1")" = MZ ]; }
[ -e "$shell" ] || fail "the UEFI Shell $shell is missing: make csm-firmware builds it"
is_pe "$shell" || fail "$shell is not an EFI image"
for image in "${images[@]}"; do
  [ -e "$efi_dir/$image" ] || fail "$efi_dir/$image is missing: make efi builds it"
  is_pe "$efi_dir/$image" || fail "$efi_dir/$image is not an EFI image"
done
for text in readme.txt shell-licence.txt mbr.asm; do
  [ -r "$here/stick/$text" ] || fail "$here/stick/$text is missing"
done
[ -d "$(dirname "$out")" ] || fail "the folder of $out does not exist"

# 8 MiB holds the 0.85 MB shell and the commands several times over and
# stays a quick write. mformat makes FAT12 here (FAT16 from an 18 MiB image,
# FAT32 not below 34 MiB); UEFI reads all three on removable media.
disk_mib=8
first_sector=2048
disk_guid=D978887D-955F-4F5D-93D8-4720BB8B1C68
partition_guid=23583933-15FF-435D-840F-CC2A2EC14817
volume_serial=4D475354
volume_label=MARROWGATE

work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-stick.XXXXXX")
# Made beside <out image> and renamed: a failed build leaves no half image.
image=$(mktemp "$out.XXXXXX")
trap 'rm -rf "$work" "$image"' EXIT
chmod 644 "$image"

# FAT keeps local time, so the zone is part of the bytes. mtools reads its
# configuration files too; these settings are the ones that change the bytes.
export TZ=UTC SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-946684800}
export MTOOLS_NO_VFAT=0 MTOOLS_NAME_NUMERIC_TAIL=1 MTOOLS_LOWER_CASE=0 MTOOLS_SKIP_CHECK=1

truncate -s "${disk_mib}M" "$image"
sgdisk --clear --disk-guid="$disk_guid" --new="1:$first_sector:0" --typecode=1:EF00 \
  --partition-guid="1:$partition_guid" --change-name=1:"EFI system partition" \
  "$image" >"$work/sgdisk.log" 2>&1 || fail "sgdisk failed: $(cat "$work/sgdisk.log")"
nasm -f bin -o "$work/mbr.bin" "$here/stick/mbr.asm" || fail "nasm could not assemble mbr.asm"
dd if="$work/mbr.bin" of="$image" bs=440 count=1 conv=notrunc status=none
last_sector=$(sgdisk --info=1 "$image" | sed -n 's/^Last sector: \([0-9]*\).*/\1/p')
[ -n "$last_sector" ] || fail "sgdisk made no partition"

volume="$image@@$((first_sector * 512))"
mformat -i "$volume" -T $((last_sector - first_sector + 1)) -H "$first_sector" \
  -v "$volume_label" -N "$volume_serial" ::
mmd -i "$volume" ::/EFI ::/EFI/BOOT
sed 's/$/\r/' "$here/stick/readme.txt" "$here/stick/shell-licence.txt" >"$work/README.TXT"
! LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/README.TXT" || fail "README.TXT is not plain ASCII"
mcopy -Q -i "$volume" "$shell" ::/EFI/BOOT/BOOTX64.EFI
for image_name in "${images[@]}"; do
  mcopy -Q -i "$volume" "$efi_dir/$image_name" "::/$(basename "$image_name")"
done
mcopy -Q -i "$volume" "$work/README.TXT" ::/README.TXT

mv "$image" "$out"
echo "make-stick: wrote $out ($disk_mib MiB, $(minfo -i "$out@@$((first_sector * 512))" :: |
  sed -n 's/^disk type="\(FAT[0-9]*\).*/\1/p'), sha256 $(sha256sum "$out" | cut -c1-16)):" \
  "EFI/BOOT/BOOTX64.EFI ${images[*]} README.TXT"
