#!/usr/bin/env bash
# A network card's legacy ROM as large as Debian 13's iPXE (109,056 bytes:
# more than the 90,111 that fit between the VGA BIOS and 0xE0000) must still
# get its BEV entry: `marrowgate.efi BEV` at the demo's shell starts it and
# the network program's line follows. The ROM is iPXE's own for the e1000
# (pxe-rom.sh), grown with zeros to that size where it is smaller (Debian
# 12's is 75,264), its size byte, PCI data length and checksum set to match.
# usage: run-large-rom.sh <efi build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=${1:?usage: run-large-rom.sh <efi build dir>}
sectors=213
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-large-rom.XXXXXX")
trap 'rm -rf "$work"' EXIT

rom=$("$here/pxe-rom.sh" e1000)
python3 - "$rom" "$work/pxe-e1000.rom" "$sectors" <<'PY'
import struct, sys
src, dst, sectors = sys.argv[1], sys.argv[2], int(sys.argv[3])
rom = bytearray(open(src, "rb").read())
if rom[:2] != b"\x55\xaa" or rom[2] * 512 != len(rom):
    sys.exit(f"{src}: not one legacy image of its size byte's length")
if len(rom) < sectors * 512:
    rom += bytes(sectors * 512 - len(rom))
    rom[2] = sectors
    pcir = struct.unpack_from("<H", rom, 0x18)[0]
    if rom[pcir:pcir + 4] != b"PCIR":
        sys.exit(f"{src}: no PCI data structure")
    struct.pack_into("<H", rom, pcir + 0x10, sectors)
    rom[-1] = (rom[-1] - sum(rom)) & 0xFF
open(dst, "wb").write(rom)
PY
echo "large-rom: $(stat -c %s "$work/pxe-e1000.rom") bytes, from $rom"
MG_PXE_ROM_DIR=$work "$here/demo.sh" "$efi_dir" BEV | tee "$work/demo.txt"
line='Marrowgate test medium NET: started by the network boot, PXENV+ and !PXE found'
grep -qx "$line" "$work/demo.txt" || { echo "large-rom: no line \"$line\": the ROM made no BEV entry or did not boot" >&2; exit 1; }
