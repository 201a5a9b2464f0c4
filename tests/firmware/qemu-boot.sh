#!/usr/bin/env bash
# Boots the firmware bench (or <boot image>, another EFI application of the
# build that reports the same way) in QEMU + OVMF from a FAT folder made in
# <work dir>, with <plan> as the first line of the bench's plan file, and leaves
# the report (debug port 0x402) in <work dir>/report.log and the console
# (serial port) in <work dir>/console.log. QEMU is ended by the bench's
# ResetSystem, or by the timeout; nothing is left running.
# usage: qemu-boot.sh <efi build dir> <work dir> <plan> [<boot image>]
set -euo pipefail
efi_dir=$1
work=$2
plan=$3
boot_image=${4:-bench.efi}
timeout_seconds=${MG_BENCH_TIMEOUT:-120}
code=/usr/share/OVMF/OVMF_CODE_4M.fd
vars=/usr/share/OVMF/OVMF_VARS_4M.fd

fail() { echo "qemu-boot: $*" >&2; exit 2; }
command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is missing (tools/install-deps.sh installs it)"
for file in "$code" "$vars"; do
  [ -r "$file" ] || fail "$file is missing (tools/install-deps.sh installs ovmf)"
done
for image in "$boot_image" marrowgate.efi; do
  [ -r "$efi_dir/$image" ] || fail "$efi_dir/$image is missing: build the firmware image first"
done

mkdir -p "$work/fs/EFI/BOOT" "$work/tmp"
cp "$efi_dir/$boot_image" "$work/fs/EFI/BOOT/BOOTX64.EFI"
cp "$efi_dir/marrowgate.efi" "$work/fs/marrowgate.efi"
printf '%s\n' "$plan" >"$work/fs/bench.txt"
cp "$vars" "$work/vars.fd"
: >"$work/report.log"
: >"$work/console.log"

# vvfat keeps its write overlay in TMPDIR: keep it inside the work folder.
status=0
TMPDIR="$work/tmp" timeout --kill-after=5 "$timeout_seconds" \
  qemu-system-x86_64 -machine q35 -m 256 -nographic -no-reboot -net none -monitor none \
  -drive if=pflash,format=raw,unit=0,readonly=on,file="$code" \
  -drive if=pflash,format=raw,unit=1,file="$work/vars.fd" \
  -drive format=raw,file=fat:rw:"$work/fs" \
  -serial file:"$work/console.log" \
  -debugcon file:"$work/report.log" -global isa-debugcon.iobase=0x402 \
  </dev/null >"$work/qemu.log" 2>&1 || status=$?
last_lines() { tail -n "$2" "$1" | tr -d '\r' | sed 's/^/    /'; }
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  fail "QEMU did not finish within ${timeout_seconds}s and was stopped. The report ends with
$(last_lines "$work/report.log" 4)
  and the console with
$(last_lines "$work/console.log" 4)"
elif [ "$status" -ne 0 ]; then
  fail "QEMU failed with status $status: $(cat "$work/qemu.log")"
fi
grep -q '^MGB bench done$' "$work/report.log" ||
  fail "the bench did not finish its report, which ends with
$(last_lines "$work/report.log" 4)"
