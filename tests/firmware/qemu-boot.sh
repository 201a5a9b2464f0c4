#!/usr/bin/env bash
# Boots QEMU + OVMF from the FAT folder <work dir>/fs and waits for it to
# power off. The console (serial port) goes to <work dir>/console.log and
# the debug port 0x402 to <work dir>/report.log; QEMU is ended by the
# firmware's shutdown, or by the timeout; nothing is left running.
# With --interactive the serial console is this terminal instead (Ctrl-A X
# ends QEMU) and there is no timeout. With --icount the guest's clock, and so
# its time-stamp counter, advances with the instructions executed: timings
# become deterministic and free of the host's load.
# usage: qemu-boot.sh <work dir> [--interactive|--icount]
set -euo pipefail
work=$1
mode=${2-}
timeout_seconds=${MG_BENCH_TIMEOUT:-120}
code=/usr/share/OVMF/OVMF_CODE_4M.fd
vars=/usr/share/OVMF/OVMF_VARS_4M.fd

fail() { echo "qemu-boot: $*" >&2; exit 2; }
command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is missing (tools/install-deps.sh installs it)"
for file in "$code" "$vars"; do
  [ -r "$file" ] || fail "$file is missing (tools/install-deps.sh installs ovmf)"
done
[ -d "$work/fs" ] || fail "$work/fs is missing: nothing to boot"

mkdir -p "$work/tmp"
cp "$vars" "$work/vars.fd"
: >"$work/report.log"
: >"$work/console.log"

machine=(qemu-system-x86_64 -machine q35 -m 256 -nographic -no-reboot -net none
  -drive if=pflash,format=raw,unit=0,readonly=on,file="$code"
  -drive if=pflash,format=raw,unit=1,file="$work/vars.fd"
  -drive format=raw,file=fat:rw:"$work/fs"
  -debugcon file:"$work/report.log" -global isa-debugcon.iobase=0x402)
if [ "$mode" = --icount ]; then
  machine+=(-icount shift=0,sleep=off)
  # Counting instructions makes the firmware's own boot several times slower.
  timeout_seconds=${MG_BENCH_TIMEOUT:-300}
fi

# vvfat keeps its write overlay in TMPDIR: keep it inside the work folder.
if [ "$mode" = --interactive ]; then
  TMPDIR="$work/tmp" exec "${machine[@]}" -serial mon:stdio
fi
status=0
TMPDIR="$work/tmp" timeout --kill-after=5 "$timeout_seconds" \
  "${machine[@]}" -monitor none -serial file:"$work/console.log" \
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
