#!/usr/bin/env bash
# Boots QEMU into the firmware's own UEFI Shell with marrowgate.efi on fs0:
# and leaves the prompt to you, on this terminal (the serial console).
# - By default OVMF with a real CSM (SeaBIOS) and the legacy test media:
#   "marrowgate.efi HD", "CDROM" or "FD" starts a medium, which powers
#   off; "BEV" starts iPXE, which boots the network program over TFTP.
# - With --stand-in, Debian's OVMF with the stand-in CSM csm.efi loaded.
# "reset -s" at the prompt, or Ctrl-A X, ends QEMU; the work folder is
# removed afterwards. The shell is set to an 80x25 screen, the one that
# qemu-boot.sh keeps the terminal to.
# usage: shell.sh <efi build dir> [--stand-in]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=$(cd "${1:?usage: shell.sh <efi build dir> [--stand-in]}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-shell.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ "${2-}" = --stand-in ]; then
  boot_options=()
  cat >"$work/startup.nsh" <<'NSH'
@echo -off
mode 80 25
fs0:
load fs0:\csm.efi
echo " "
echo "marrowgate.efi, bbslist.efi and the stand-in CSM csm.efi (loaded) are on fs0:."
echo "Try: marrowgate.efi CDROM, then echo ^%lasterror^%. reset -s ends QEMU."
echo -on
NSH
else
  boot_options=(--csm "$("$here/../../csm-firmware/build.sh")")
  cat >"$work/startup.nsh" <<'NSH'
@echo -off
mode 80 25
fs0:
echo " "
echo "marrowgate.efi is on fs0:; the firmware's CSM sees two disks, a CD, a"
echo "floppy and a network card's PXE ROM (bbslist.efi shows its BBS table)."
echo "Try: marrowgate.efi HD, CDROM or FD (each starts its test medium, which"
echo "powers off), or BEV (iPXE boots a program over TFTP). reset -s ends QEMU."
echo -on
NSH
fi
echo "Booting QEMU + OVMF into its UEFI Shell; Ctrl-A X or 'reset -s' ends it."
"$here/shell-boot.sh" "$efi_dir" "$work" "$work/startup.nsh" "${boot_options[@]}" --interactive
