#!/usr/bin/env bash
# The demo: boots QEMU into the firmware's own UEFI Shell, types
# "marrowgate.efi <CLASS>" at the prompt and echoes %lasterror%, then powers
# off. The terminal shows the shell's lines as the firmware printed them.
# - By default the firmware is OVMF with a real CSM (SeaBIOS, built once by
#   csm-firmware/build.sh) and the legacy test media attached: HD, CDROM
#   and FD really start their medium, whose boot sector prints its own line
#   and powers off; BEV starts the NIC's iPXE, which boots the network
#   program from QEMU's TFTP, and that program prints its line; NET starts
#   the drive of the second NIC's ROM, whose boot sector prints its line.
# - With --stand-in, Debian's OVMF with the project's stand-in CSM driver
#   loaded, which reports what its boot function was handed and returns.
# Takes 10 to 20 seconds (the shell counts down 5 before it runs
# startup.nsh); leaves nothing running or behind.
# usage: demo.sh <efi build dir> <CLASS> [--stand-in]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=$(cd "${1:?usage: demo.sh <efi build dir> <CLASS> [--stand-in]}" && pwd)
class=${2-CDROM}
stand_in=0
[ "${3-}" = --stand-in ] && stand_in=1
# The class is typed at the prompt as given; a line break would type more.
case $class in *[[:cntrl:]]*)
  echo "demo: CLASS must be one line of text" >&2
  exit 2
  ;;
esac

boot_options=()
load_line=""
if [ "$stand_in" = 1 ]; then
  load_line='load fs0:\csm.efi'
  firmware_name="Debian's OVMF with the stand-in CSM"
else
  firmware=$("$here/../../csm-firmware/build.sh")
  boot_options=(--csm "$firmware")
  firmware_name="OVMF with a real CSM (SeaBIOS), two disks, a CD, a floppy, a PXE network card and one whose ROM serves a drive attached,"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
# "@" keeps a line from being echoed; between "echo -on" and "@echo -off"
# the shell shows each line after its prompt, as if typed.
cat >"$work/startup.nsh" <<NSH
@echo -off
fs0:
echo -on
${load_line}
marrowgate.efi $class
echo %lasterror%
@echo -off
reset -s
NSH
echo "Booting $firmware_name into its UEFI Shell (under 20 seconds)..."
MG_BOOT_TIMEOUT=${MG_BOOT_TIMEOUT:-60} "$here/shell-boot.sh" "$efi_dir" "$work" "$work/startup.nsh" "${boot_options[@]}"

# From the first prompt to the firmware's own line on power-off. Colours
# stay when the terminal can show them; cursor moves and screen clears never.
transcript=$(tr -d '\r' <"$work/console.log" |
  sed -E 's/\x1b\[[0-9;]*[HJ]//g; s/\x1b\[=[0-9]*h//g' |
  sed -n '/FS0:\\> /,$p' | sed '/^Reset with /,$d')
[ -n "$transcript" ] || { echo "demo: the shell showed no prompt; the console was:" >&2; cat "$work/console.log" >&2; exit 1; }
echo
if [ -t 1 ]; then
  printf '%s\e[0m\n' "$transcript"
else
  printf '%s\n' "$transcript" | sed -E 's/\x1b\[[0-9;]*m//g'
fi
echo

# What happened, read from the console.
plain=$(printf '%s\n' "$transcript" | sed -E 's/\x1b\[[0-9;]*m//g')
medium=$(printf '%s\n' "$plain" | sed -n 's/^Marrowgate test medium \(.*\): started by the BIOS from drive \(0x[0-9A-F]*\)$/\1 medium from drive \2/p')
if [ -n "$medium" ]; then
  echo "(The CSM started the $medium: the last line is its boot sector's own,"
  echo " which then powered the machine off. A started boot never returns to the shell.)"
elif printf '%s\n' "$plain" | grep -q '^Marrowgate test medium NET: started by the network boot, '; then
  echo "(The CSM started the NIC's iPXE ROM, which got an address and the network"
  echo " program from QEMU's DHCP and TFTP; the last line is that program's own, which"
  echo " then powered the machine off. A started boot never returns to the shell.)"
elif printf '%s\n' "$plain" | grep -q '^Call the Legacy Bios Protocol with '; then
  if [ "$stand_in" = 1 ]; then
    echo "(The stand-in CSM returns from the boot call instead of booting, so the shell"
    echo " goes on; %lasterror% is the status the command ended with.)"
  else
    echo "(The boot call came back without starting a medium; %lasterror% is its status.)"
  fi
else
  echo "(No boot call was made: the command refused before it; %lasterror% is the"
  echo " status it ended with.)"
fi
