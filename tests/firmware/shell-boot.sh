#!/usr/bin/env bash
# Boots QEMU + OVMF into the firmware's own UEFI Shell with marrowgate.efi,
# bbslist.efi and <startup script> (as startup.nsh) on the volume that the shell maps as
# fs0:, and the console left in <work dir>/console.log, or this terminal
# with --interactive.
# - Debian's OVMF (no CSM): the stand-in CSM driver csm.efi is on the volume
#   too. The volume has no default loader, so the boot manager falls
#   through to the built-in shell, which runs startup.nsh after its
#   5-second countdown.
# - With --csm <firmware dir>, the OVMF built with a real CSM: the legacy
#   test media are made and attached (see qemu-boot.sh), and that build's
#   shell is the volume's loader.
# usage: shell-boot.sh <efi build dir> <work dir> <startup script>
#                      [--csm <firmware dir>] [--interactive]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=$1
work=$2
script=$3
shift 3
# The options go on to qemu-boot.sh; --csm also chooses what the volume holds.
csm_firmware=""
options=("$@")
for i in "${!options[@]}"; do
  if [ "${options[$i]}" = --csm ]; then csm_firmware=${options[$((i + 1))]-}; fi
done
if [ -n "$csm_firmware" ]; then
  images=(marrowgate.efi bbslist.efi)
else
  images=(marrowgate.efi bbslist.efi csm.efi)
fi

for image in "${images[@]}"; do
  [ -r "$efi_dir/$image" ] || { echo "shell-boot: $efi_dir/$image is missing: build the firmware images first" >&2; exit 2; }
done
mkdir -p "$work/fs"
for image in "${images[@]}"; do cp "$efi_dir/$image" "$work/fs/"; done
cp "$script" "$work/fs/startup.nsh"
if [ -n "$csm_firmware" ]; then "$here/../legacy/make-media.sh" "$work/media"; fi
"$here/qemu-boot.sh" "$work" "$@"
