#!/usr/bin/env bash
# Prints the path of iPXE's legacy option ROM for a QEMU NIC model (e1000,
# e1000e, ...), the ROM that the boards pass with romfile=. Debian's
# ipxe-qemu, which qemu-system-x86 brings, keeps it in /usr/lib/ipxe/qemu on
# Debian 12 and in /usr/share/qemu on Debian 13; both are one legacy image
# (the efi-*.rom beside them add a UEFI driver the CSM does not run).
# Debian 13's is 106.5 KiB against Debian 12's 73.5 KiB: the rig's firmware
# lets a ROM that large initialize (docs/real-csm.md, "iPXE on Debian 13").
# MG_PXE_ROM_DIR names a folder searched first: to try another build of
# the ROM (or another network ROM named pxe-<model>.rom) on the boards.
# usage: pxe-rom.sh <NIC model>
set -euo pipefail
model=${1:?usage: pxe-rom.sh <NIC model>}
case $model in */* | .*) echo "pxe-rom: no NIC model '$model'" >&2; exit 2 ;; esac
for dir in ${MG_PXE_ROM_DIR:+"$MG_PXE_ROM_DIR"} /usr/lib/ipxe/qemu /usr/share/qemu; do
  rom=$dir/pxe-$model.rom
  if [ -r "$rom" ]; then
    # A legacy ROM starts with its signature, 55h AAh.
    [ "$(od -An -tx1 -N2 "$rom" | tr -d ' \n')" = 55aa ] || { echo "pxe-rom: $rom is not a legacy option ROM" >&2; exit 2; }
    echo "$rom"
    exit 0
  fi
done
echo "pxe-rom: no pxe-$model.rom in /usr/lib/ipxe/qemu or /usr/share/qemu (Debian's ipxe-qemu, which qemu-system-x86 brings)" >&2
exit 2
