#!/usr/bin/env bash
# The stick started as a legacy disk: a BIOS that boots it (here QEMU's own
# SeaBIOS, which drives the stick on IDE) runs its protective MBR's code,
# which must say what the stick is on COM1 and hand the boot back, so that
# the BIOS starts its next device, the CD. floor.efi stands in for the shell:
# no UEFI code runs.
# usage: run-stick-handback.sh <efi build dir>    (MG_KEEP_LOGS=1 keeps the logs)
# shellcheck source=../firmware/test-start.sh
. "$(dirname "$0")/../firmware/test-start.sh" "$@"
"$here/../../tools/make-stick.sh" "$work/stick.img" "$efi_dir/floor.efi" "$efi_dir" >/dev/null
"$here/make-media.sh" "$work/media"
status=0
timeout --kill-after=5 "${MG_BOOT_TIMEOUT:-120}" qemu-system-x86_64 -machine pc -m 64 -display none \
  -no-reboot -net none -monitor none -boot order=cd \
  -drive if=ide,index=0,format=raw,file="$work/stick.img" \
  -drive if=ide,index=2,media=cdrom,readonly=on,file="$work/media/cdrom.iso" \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 -serial file:"$work/console.log" \
  </dev/null >"$work/qemu.log" 2>&1 || status=$?
expected="Marrowgate boot stick: not a legacy boot disk (boot it in UEFI mode); the BIOS goes on to its next device.
Marrowgate test medium CDROM: started by the BIOS from drive 0xE0"
got=$(tr -d '\r' <"$work/console.log")
# 85: the CD's medium ended QEMU.
if [ "$status" -ne 85 ] || [ "$got" != "$expected" ]; then
  echo "stick hand-back: QEMU ended with $status (85 expected); COM1 showed:" >&2
  sed 's/^/    | /' <<<"$got" >&2
  echo "  expected:" >&2
  sed 's/^/    | /' <<<"$expected" >&2
  exit 1
fi
echo "stick hand-back: the stick's MBR spoke and gave the boot back; the CD started ($((SECONDS - started))s)"
