#!/usr/bin/env bash
# Makes the legacy test media from boot_sector.asm, each started by the BIOS
# prints "Marrowgate test medium <name>: started by the BIOS from drive 0xNN"
# and ends QEMU, and the network boot's program from pxe_boot.asm:
#   hd.img     an MBR disk (1 MiB) whose boot sector names HD
#   hd2.img    a second MBR disk, naming HD2, to tell two disks apart
#   cdrom.iso  an El Torito no-emulation CD whose boot image names CDROM
#   cdrom2.iso a second such CD, naming CDROM2, to tell two CDs apart
#   fd.img     a 1.44 MB floppy whose boot sector names FD
#   blank.img  a disk of zeros (1 MiB): no boot sector
#   net.rom    a network card's legacy option ROM (net_rom.asm) for an
#              rtl8139 (PCI 10EC:8139), whose BCV serves a drive of its own;
#              that drive's boot sector (net_sector.asm) prints
#              "Marrowgate test medium NET-ROM (PCI bb:dd.f): started by the
#              BIOS from drive 0xNN", naming the card whose ROM served it
#   tftp/pxeboot.0  the network bootstrap program a PXE stack loads over
#              TFTP (QEMU's user network serves the folder: -netdev
#              user,tftp=<out dir>/tftp,bootfile=pxeboot.0); it prints
#              "Marrowgate test medium NET: started by the network boot, ..."
#              saying which PXE structures it found
# usage: make-media.sh <out dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make-media.sh <out dir>}
for tool in nasm xorriso; do
  command -v "$tool" >/dev/null || { echo "make-media: $tool is missing (tools/install-deps.sh installs it)" >&2; exit 2; }
done
mkdir -p "$out/cd" "$out/cd2" "$out/tftp"
sector() { nasm -f bin -I "$here/" -DMEDIUM="\"$1\"" ${2:+-DSECTORS=$2} -o "$3" "$here/boot_sector.asm"; }
for disk in HD:hd.img HD2:hd2.img; do
  sector "${disk%%:*}" "" "$out/${disk#*:}"
  truncate -s 1M "$out/${disk#*:}"
done
sector FD "" "$out/fd.img"
truncate -s 1440K "$out/fd.img"
truncate -s 0 "$out/blank.img"
truncate -s 1M "$out/blank.img"
# The ROM, then its checksum byte (the last): its bytes sum to zero.
nasm -f bin -I "$here/" -o "$out/net_sector.bin" "$here/net_sector.asm"
nasm -f bin -I "$here/" -DVENDOR=0x10EC -DDEVICE=0x8139 -DSECTOR="\"$out/net_sector.bin\"" \
  -o "$out/net.rom" "$here/net_rom.asm"
sum=$(od -An -v -tu1 "$out/net.rom" | tr -s ' ' '\n' | awk '{ s += $1 } END { print (256 - s % 256) % 256 }')
# shellcheck disable=SC2059  # the format is the byte's octal escape
printf "\\$(printf %03o "$sum")" | dd of="$out/net.rom" bs=1 seek=4095 conv=notrunc status=none
rm "$out/net_sector.bin"
nasm -f bin -I "$here/" -o "$out/tftp/pxeboot.0" "$here/pxe_boot.asm"
# A no-emulation boot image is loaded as four 512-byte sectors.
for cd in CDROM:cd:cdrom.iso CDROM2:cd2:cdrom2.iso; do
  IFS=: read -r name folder iso <<<"$cd"
  sector "$name" 4 "$out/$folder/boot.img"
  xorriso -as mkisofs -quiet -V MARROWGATE -o "$out/$iso" \
    -b boot.img -no-emul-boot -boot-load-size 4 "$out/$folder" 2>"$out/xorriso.log" ||
    { cat "$out/xorriso.log" >&2; exit 2; }
done
