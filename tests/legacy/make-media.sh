#!/usr/bin/env bash
# Makes the legacy test media from boot_sector.asm, each started by the BIOS
# prints "Marrowgate test medium <name>: started by the BIOS from drive 0xNN"
# and ends QEMU, and the network boot's program from pxe_boot.asm:
#   hd.img     an MBR disk (1 MiB) whose boot sector names HD
#   hd2.img    a second MBR disk, naming HD2, to tell two disks apart
#   cdrom.iso  an El Torito no-emulation CD whose boot image names CDROM
#   cdrom2.iso a second such CD, naming CDROM2, to tell two CDs apart
#   fd.img     a 1.44 MB floppy whose boot sector names FD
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
nasm -f bin -I "$here/" -o "$out/tftp/pxeboot.0" "$here/pxe_boot.asm"
# A no-emulation boot image is loaded as four 512-byte sectors.
for cd in CDROM:cd:cdrom.iso CDROM2:cd2:cdrom2.iso; do
  IFS=: read -r name folder iso <<<"$cd"
  sector "$name" 4 "$out/$folder/boot.img"
  xorriso -as mkisofs -quiet -V MARROWGATE -o "$out/$iso" \
    -b boot.img -no-emul-boot -boot-load-size 4 "$out/$folder" 2>"$out/xorriso.log" ||
    { cat "$out/xorriso.log" >&2; exit 2; }
done
