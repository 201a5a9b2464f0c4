#!/usr/bin/env bash
# The network bootstrap program under QEMU's own SeaBIOS, no UEFI code: a
# network boot (iPXE's ROM fetches it from QEMU's built-in TFTP) must find
# both PXE structures, and the same bytes booted as a disk, where nothing
# left them, must find neither: so its line reports the checks, not a text.
# usage: run-pxe-boot.sh            (MG_KEEP_LOGS=1 keeps the logs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-pxe-boot.XXXXXX")
cleanup() { if [ "${MG_KEEP_LOGS:-0}" = 1 ]; then echo "logs kept in $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT
started=$SECONDS
"$here/make-media.sh" "$work/media"
# The program as a disk's boot sector.
cp "$work/media/tftp/pxeboot.0" "$work/disk.img"
truncate -s 510 "$work/disk.img"
printf '\125\252' >>"$work/disk.img"
truncate -s 1M "$work/disk.img"

line="Marrowgate test medium NET: started by the network boot,"
failures=0
# Boots one machine; its COM1 must show exactly the expected line and the
# program must have ended QEMU (85).
boot() {
  local name=$1 expected=$2 status=0 got
  shift 2
  timeout --kill-after=5 "${MG_BOOT_TIMEOUT:-120}" qemu-system-x86_64 -machine pc -m 64 \
    -display none -no-reboot -monitor none -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
    -serial file:"$work/$name.log" "$@" </dev/null >"$work/$name.qemu.log" 2>&1 || status=$?
  got=$(tr -d '\r' <"$work/$name.log")
  if [ "$status" -ne 85 ] || [ "$got" != "$expected" ]; then
    echo "pxe boot, $name: QEMU ended with $status (85 expected); COM1 showed:" >&2
    printf '    | %s\n' "${got//$'\n'/$'\n    | '}" >&2
    echo "  expected: $expected" >&2
    failures=$((failures + 1))
  fi
}
# restrict=on: the guest reaches QEMU's own DHCP and TFTP, nothing beyond.
boot network "$line PXENV+ and !PXE found" -boot n \
  -netdev user,id=n0,restrict=on,tftp="$work/media/tftp",bootfile=pxeboot.0 -device e1000,netdev=n0
boot disk "$line neither PXENV+ nor !PXE found" -net none -drive if=ide,format=raw,file="$work/disk.img"
[ "$failures" -eq 0 ] || exit 1
echo "pxe boot: the program found both structures over the network and neither as a disk ($((SECONDS - started))s)"
