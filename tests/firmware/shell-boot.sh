#!/usr/bin/env bash
# Boots QEMU + OVMF into the firmware's own UEFI Shell with marrowgate.efi,
# the stand-in CSM driver csm.efi and <startup script> (as startup.nsh) on
# the volume that the shell maps as fs0:. The volume has no default loader,
# so the boot manager falls through to the built-in shell, which runs
# startup.nsh after its 5-second countdown. The console is left in
# <work dir>/console.log, or is this terminal with --interactive.
# usage: shell-boot.sh <efi build dir> <work dir> <startup script> [--interactive]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=$1
work=$2
script=$3
mode=${4-}

for image in marrowgate.efi csm.efi; do
  [ -r "$efi_dir/$image" ] || { echo "shell-boot: $efi_dir/$image is missing: build the firmware images first" >&2; exit 2; }
done
mkdir -p "$work/fs"
cp "$efi_dir/marrowgate.efi" "$efi_dir/csm.efi" "$work/fs/"
cp "$script" "$work/fs/startup.nsh"
"$here/qemu-boot.sh" "$work" ${mode:+"$mode"}
