#!/usr/bin/env bash
# Boots QEMU + OVMF into the firmware's own UEFI Shell with marrowgate.efi
# and the stand-in CSM on fs0:, loads the CSM and leaves the prompt to you,
# on this terminal (the serial console). "reset -s" at the prompt, or
# Ctrl-A X, ends QEMU; the work folder is removed afterwards.
# usage: shell.sh <efi build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=$(cd "${1:?usage: shell.sh <efi build dir>}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-shell.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat >"$work/startup.nsh" <<'NSH'
@echo -off
fs0:
load fs0:\csm.efi
echo " "
echo "marrowgate.efi and the stand-in CSM csm.efi (loaded) are on fs0:."
echo "Try: marrowgate.efi CDROM, then echo ^%lasterror^%. reset -s ends QEMU."
echo -on
NSH
echo "Booting QEMU + OVMF into its UEFI Shell; Ctrl-A X or 'reset -s' ends it."
"$here/shell-boot.sh" "$efi_dir" "$work" "$work/startup.nsh" --interactive
