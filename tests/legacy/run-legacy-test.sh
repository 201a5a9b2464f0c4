#!/usr/bin/env bash
# marrowgate.efi against a real CSM: OVMF built with SeaBIOS as its CSM16
# (make csm-firmware), a PC with two MBR disks and an El Torito CD, and the
# firmware's own UEFI Shell running the cases from startup.nsh. For each
# class this firmware can offer, the command must start the right medium
# (its own line, with the BIOS drive number) and the shell never comes
# back; every class it cannot offer, and every argument error, must come
# back with its message and status first. One boot per medium started.
# usage: run-legacy-test.sh <efi build dir>    (MG_KEEP_LOGS=1 keeps the logs)
# shellcheck source=../firmware/test-start.sh
. "$(dirname "$0")/../firmware/test-start.sh" "$@"
firmware=$("$here/../../tools/build-csm-firmware.sh" --print-dir) ||
  { echo "real CSM: the firmware is not built; make csm-firmware builds it (once per machine)" >&2; exit 2; }
# shellcheck source=../firmware/shell-cases.sh
. "$here/../firmware/shell-cases.sh"

# Boots once with the cases declared so far and checks them.
boot() {
  local label=$1
  mkdir -p "$work/$label"
  run_shell_cases "$efi_dir" "$work/$label" --csm "$firmware"
  check_shell_cases "real CSM, $label" "$work/$label"
  clear_cases
}
not_found="Didn't find the specified device."

# This firmware makes no eligible BBS entry for these classes: OVMF has no
# floppy driver, a NIC's option ROM is only shadowed inside the boot call,
# a USB disk is listed as a hard drive, and there is no PCMCIA. Each run
# still rewrites every eligible priority to 0xFFFE, so the disk boot after
# them shows that a failed run leaves the table bootable.
# What this firmware offers: the floppy entry (0) is ignored; the IDE
# places follow, the test disk, the FAT disk, the CD and the second disk,
# all eligible, none prioritised yet, all on the PIIX IDE function 00:01.1.
# The firmware sets no status flag and no description on them. The entries
# the keyword lines name are the ones the HD and CDROM boots below start.
add_case table 'bbslist.efi' 0x0 <<'LINES'
BBS table: 256 entries; those not marked ignore:
Entry Class  Priority      PCI     Enabled Failed Media    Description
    1 HD     unprioritised 00:01.1 no      no     none     -
    2 HD     unprioritised 00:01.1 no      no     none     -
    3 CDROM  unprioritised 00:01.1 no      no     none     -
    4 HD     unprioritised 00:01.1 no      no     none     -
marrowgate <class> would start:
  FD      none
  HD      entry 1
  CDROM   entry 3
  PCMCIA  none
  USB     none
  NET     none
  BEV     none
LINES
add_case too-few 'marrowgate.efi' 0x2 <<<'Marrowgate: Too few arguments'
add_case too-many 'marrowgate.efi HD CDROM' 0x2 <<<'Marrowgate: Too many arguments'
for class in FD NET BEV USB PCMCIA hd; do
  add_case "$class" "marrowgate.efi $class" 0xE <<<"$not_found"
done
# Two disks and a CD: the first eligible hard drive (the primary master,
# drive 0x80) starts, not the second disk.
add_case HD 'marrowgate.efi HD' never <<'LINES'
Call the Legacy Bios Protocol with BBS(HD,,0x0)
Marrowgate test medium HD: started by the BIOS from drive 0x80
LINES
boot hd

add_case CDROM 'marrowgate.efi "" CDROM' never <<'LINES'
Call the Legacy Bios Protocol with BBS(CDROM,,0x0)
Marrowgate test medium CDROM: started by the BIOS from drive 0xE0
LINES
boot cdrom

[ "$failures" -eq 0 ] || exit 1
echo "real CSM: $checks checks passed; HD and CDROM media started by SeaBIOS ($((SECONDS - started))s)"
