#!/usr/bin/env bash
# The network card's test ROM (net.rom, from net_rom.asm) under QEMU's own
# SeaBIOS, no UEFI code: its headers say what a CSM reads (PCI data with
# the rtl8139's IDs and the network class, a $PnP header of device type
# network with a BCV and no BEV, a 4-KiB image summing to zero), and with
# two cards carrying it, the BIOS's first BCV's drive, 0x80, boots and its
# line names that card: the lower PCI slot by default, the other when the
# boot order puts its card first.
# usage: run-net-rom.sh            (MG_KEEP_LOGS=1 keeps the logs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-net-rom.XXXXXX")
cleanup() { if [ "${MG_KEEP_LOGS:-0}" = 1 ]; then echo "logs kept in $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT
started=$SECONDS
"$here/make-media.sh" "$work/media"
rom=$work/media/net.rom
failures=0
fail() { echo "net rom: $*" >&2; failures=$((failures + 1)); }

# Bytes of the ROM as hex, COUNT from OFFSET (decimal).
bytes() { od -An -v -tx1 -j "$1" -N "$2" "$rom" | tr -d ' \n'; }
word() { local b; b=$(bytes "$1" 2); echo $((16#${b:2:2}${b:0:2})); }
[ "$(stat -c %s "$rom")" -eq 4096 ] || fail "the image is $(stat -c %s "$rom") bytes, not 4096"
[ "$(bytes 0 3)" = 55aa08 ] || fail "the image starts $(bytes 0 3), not 55 aa 08"
sum=$(od -An -v -tu1 "$rom" | tr -s ' ' '\n' | awk '{ s += $1 } END { print s % 256 }')
[ "$sum" -eq 0 ] || fail "the image's bytes sum to $sum modulo 256"
pcir=$(word 24)
pnp=$(word 26)
# PCIR: signature, vendor and device, class code (interface, subclass, base), code type, last image.
[ "$(bytes "$pcir" 8)" = 50434952ec103981 ] || fail "PCI data at $pcir: $(bytes "$pcir" 8)"
[ "$(bytes $((pcir + 13)) 3)" = 000002 ] || fail "PCI class $(bytes $((pcir + 13)) 3), not network (00 00 02)"
[ "$(bytes $((pcir + 20)) 2)" = 0080 ] || fail "code type and indicator $(bytes $((pcir + 20)) 2)"
# $PnP: signature, a checksum over its 32 bytes, device type, BCV set, BEV not.
[ "$(bytes "$pnp" 4)" = 24506e50 ] || fail "no \$PnP header at $pnp"
pnp_sum=$(od -An -v -tu1 -j "$pnp" -N 32 "$rom" | tr -s ' ' '\n' | awk '{ s += $1 } END { print s % 256 }')
[ "$pnp_sum" -eq 0 ] || fail "the \$PnP header's bytes sum to $pnp_sum"
[ "$(bytes $((pnp + 18)) 3)" = 020000 ] || fail "\$PnP device type $(bytes $((pnp + 18)) 3), not 02 00 00"
[ "$(word $((pnp + 22)))" -ne 0 ] || fail "no BCV"
[ "$(word $((pnp + 26)))" -eq 0 ] || fail "a BEV at $(word $((pnp + 26)))"
name=$(dd if="$rom" bs=1 skip="$(word $((pnp + 16)))" count=40 status=none | tr '\0' '\n' | head -n 1)
[ "$name" = "Marrowgate NET-ROM test drive" ] || fail "product name '$name'"

# Boots QEMU's PC with two cards; COM1 must show exactly the expected line
# and the boot sector must have ended QEMU (85).
boot() {
  local name=$1 expected=$2 status=0 got
  shift 2
  timeout --kill-after=5 "${MG_BOOT_TIMEOUT:-120}" qemu-system-x86_64 -machine pc -m 64 \
    -display none -no-reboot -monitor none -nic none -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -serial file:"$work/$name.log" -device rtl8139,romfile="$rom",addr=3 "$@" \
    </dev/null >"$work/$name.qemu.log" 2>&1 || status=$?
  got=$(tr -d '\r' <"$work/$name.log")
  if [ "$status" -ne 85 ] || [ "$got" != "$expected" ]; then
    fail "$name: QEMU ended with $status (85 expected); COM1 showed:
$(printf '    | %s\n' "${got//$'\n'/$'\n    | '}")
  expected: $expected"
  fi
}
line="Marrowgate test medium NET-ROM (PCI 00:0%s.0): started by the BIOS from drive 0x80"
# shellcheck disable=SC2059  # the line is the format
boot slot-order "$(printf "$line" 3)" -device rtl8139,romfile="$rom",addr=4
# shellcheck disable=SC2059
boot boot-order "$(printf "$line" 4)" -device rtl8139,romfile="$rom",addr=4,bootindex=0
[ "$failures" -eq 0 ] || exit 1
echo "net rom: headers as a CSM reads them; each of two cards' ROMs served drive 0x80 naming its own card ($((SECONDS - started))s)"
