#!/usr/bin/env bash
# Boots QEMU + OVMF from the FAT folder <work dir>/fs and waits for it to
# power off. The console (serial port) goes to <work dir>/console.log and
# the debug port 0x402 to <work dir>/report.log; QEMU is ended by the
# firmware's shutdown, or by the timeout (MG_BOOT_TIMEOUT seconds, 120 by
# default); nothing is left running.
# With --interactive the serial console is this terminal instead (Ctrl-A X
# ends QEMU) and there is no timeout.
# With --csm <firmware dir>, the machine is the OVMF built with a real CSM
# (csm-firmware/build.sh): a PC with IDE, the FAT folder as the first
# boot disk with that build's shell as its default loader, and the legacy
# test media of <work dir>/media on the other IDE places: hd.img (primary
# master), cdrom.iso (secondary master), hd2.img (secondary slave); fd.img
# in the floppy drive, an e1000 NIC with iPXE's legacy option ROM whose
# network boot gets tftp/pxeboot.0 from QEMU's own TFTP, and an rtl8139 NIC
# with net.rom, whose BCV serves a drive. A test medium that starts ends
# QEMU itself, which counts as a normal end.
# With --icount the guest's clock, and so its time-stamp counter, advances
# with the instructions executed: timings become deterministic and free of
# the host's load.
# usage: qemu-boot.sh <work dir> [--csm <firmware dir>] [--interactive|--icount]
# shellcheck disable=SC2054  # QEMU's options are comma lists, not array elements
set -euo pipefail
work=$1
shift
mode=""
csm_firmware=""
while [ $# -gt 0 ]; do
  case $1 in
    --interactive | --icount) mode=$1 ;;
    --csm) csm_firmware=${2:?--csm needs the firmware folder}; shift ;;
    *) echo "qemu-boot: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
timeout_seconds=${MG_BOOT_TIMEOUT:-120}
# The status QEMU ends with when a test medium writes its value to
# isa-debug-exit: (0x2A << 1) | 1.
medium_exit=85

fail() { echo "qemu-boot: $*" >&2; exit 2; }
command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is missing (tools/install-deps.sh installs it)"
[ -d "$work/fs" ] || fail "$work/fs is missing: nothing to boot"

if [ -n "$csm_firmware" ]; then
  code=$csm_firmware/OVMF_CODE.fd
  vars=$csm_firmware/OVMF_VARS.fd
  [ -r "$csm_firmware/Shell.efi" ] || fail "$csm_firmware/Shell.efi is missing (make csm-firmware builds it)"
  mkdir -p "$work/fs/EFI/BOOT"
  cp "$csm_firmware/Shell.efi" "$work/fs/EFI/BOOT/BOOTX64.EFI"
  # QEMU's PC, its IDE holding the media. The FAT disk boots first, so the
  # firmware's own legacy boot options, tried before its internal shell,
  # never run.
  machine=(qemu-system-x86_64 -machine pc -m 256 -nographic -no-reboot
    -drive if=none,id=esp,format=raw,file=fat:rw:"$work/fs"
    -device ide-hd,bus=ide.0,unit=1,drive=esp,bootindex=0
    -device isa-debug-exit,iobase=0xf4,iosize=0x04)
  [ -f "$work/media/hd.img" ] && machine+=(-drive if=ide,index=0,format=raw,file="$work/media/hd.img")
  [ -f "$work/media/cdrom.iso" ] && machine+=(-drive if=ide,index=2,media=cdrom,readonly=on,file="$work/media/cdrom.iso")
  [ -f "$work/media/hd2.img" ] && machine+=(-drive if=ide,index=3,format=raw,file="$work/media/hd2.img")
  [ -f "$work/media/fd.img" ] && machine+=(-drive if=floppy,index=0,format=raw,file="$work/media/fd.img")
  # QEMU's user network: its DHCP and TFTP, nothing beyond (restrict=on).
  if [ -f "$work/media/tftp/pxeboot.0" ]; then
    pxe_rom=$("$(dirname "$0")/pxe-rom.sh" e1000)
    machine+=(-netdev user,id=n0,restrict=on,tftp="$work/media/tftp",bootfile=pxeboot.0
      -device e1000,netdev=n0,romfile="$pxe_rom")
  else
    machine+=(-net none)
  fi
  # A second network card, whose ROM (tests/legacy/net_rom.asm) serves a
  # drive of its own through its BCV: the CSM lists it as NET.
  [ -f "$work/media/net.rom" ] && machine+=(-device rtl8139,romfile="$work/media/net.rom")
else
  code=/usr/share/OVMF/OVMF_CODE_4M.fd
  vars=/usr/share/OVMF/OVMF_VARS_4M.fd
  machine=(qemu-system-x86_64 -machine q35 -m 256 -nographic -no-reboot -net none
    -drive format=raw,file=fat:rw:"$work/fs")
fi
for file in "$code" "$vars"; do
  [ -r "$file" ] || fail "$file is missing (tools/install-deps.sh installs ovmf; make csm-firmware builds the CSM one)"
done

mkdir -p "$work/tmp"
cp "$vars" "$work/vars.fd"
chmod u+w "$work/vars.fd"
: >"$work/report.log"
: >"$work/console.log"
machine+=(-drive if=pflash,format=raw,unit=0,readonly=on,file="$code"
  -drive if=pflash,format=raw,unit=1,file="$work/vars.fd"
  -debugcon file:"$work/report.log" -global isa-debugcon.iobase=0x402)
if [ "$mode" = --icount ]; then
  machine+=(-icount shift=0,sleep=off)
  # Counting instructions makes the firmware's own boot several times slower.
  timeout_seconds=${MG_BOOT_TIMEOUT:-300}
fi

# vvfat keeps its write overlay in TMPDIR: keep it inside the work folder.
if [ "$mode" = --interactive ]; then
  # The firmware draws its screen with absolute cursor moves and scrolls by
  # writing past its last row. The shell is set to 80x25 first (shell.sh
  # runs "mode 80 25"), and a terminal of any other height gets a scrolling
  # region of exactly those 25 rows, given back afterwards.
  if [ -t 1 ]; then
    printf '\e[2J\e[1;25r\e[H'
    trap 'printf "\\e[0m\\e[r\\e[25;1H\\n"' EXIT
  fi
  status=0
  TMPDIR="$work/tmp" "${machine[@]}" -serial mon:stdio || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq "$medium_exit" ] || exit "$status"
  exit 0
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
elif [ "$status" -ne 0 ] && { [ -z "$csm_firmware" ] || [ "$status" -ne "$medium_exit" ]; }; then
  fail "QEMU failed with status $status: $(cat "$work/qemu.log")"
fi
