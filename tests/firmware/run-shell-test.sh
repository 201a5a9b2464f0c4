#!/usr/bin/env bash
# marrowgate.efi in OVMF's own UEFI Shell: a startup.nsh runs each case
# through the real shell's parser, redirection and %lasterror%, first
# without a CSM and then with the stand-in CSM driver loaded, and powers
# off. Each case's console lines and status are checked line by line.
# usage: run-shell-test.sh <efi build dir>    (MG_KEEP_LOGS=1 keeps the logs)
# shellcheck source=test-start.sh
. "$(dirname "$0")/test-start.sh" "$@"

# shellcheck source=shell-cases.sh
. "$here/shell-cases.sh"

# --- the cases, in the order the shell runs them ----------------------------
# What the stand-in CSM and the command print when CDROM boots: the one-node
# BBS path, and the sample table with the first eligible CD-ROM (entry 4;
# entry 3 is marked "do not boot") at priority 0.
cdrom_boot="Call the Legacy Bios Protocol with BBS(CDROM,,0x0)
Stand-in CSM: boot path 05 01 09 00 03 00 00 00 00 7F FF 04 00
Stand-in CSM: BBS table now
   0  floppy     0xFFFE (unprioritised)
   1  hard drive 0xFFFE (unprioritised)
   2  hard drive 0xFFFE (unprioritised)
   3  CD-ROM     0xFFFC (do not boot)
   4  CD-ROM     0x0000 (boot this entry)
   5  USB        0xFFFE (unprioritised)
   6  network    0xFFFE (unprioritised)
Stand-in CSM: no legacy boot here; returning Not Started (0x8000000000000013)
Returned Not Started"

add_case no-legacy-bios 'marrowgate.efi CDROM' 0x3 <<<'marrowgate: Can not find the LegacyBios protocol.'
add_case bbslist-no-legacy-bios 'bbslist.efi' 0x3 <<<'marrowgate: Can not find the LegacyBios protocol.'
add_case bbslist-argument 'bbslist.efi CDROM' 0x2 <<<'Marrowgate: Too many arguments'
# Loaded, the stand-in shows the sample table as it installed it.
add_case load-csm 'load fs0:\csm.efi' 0x0 <<'LINES'
Stand-in CSM: Legacy BIOS protocol installed over this BBS table
   0  floppy     0x0004
   1  hard drive 0x0000 (boot this entry)
   2  hard drive 0x0001
   3  CD-ROM     0xFFFC (do not boot)
   4  CD-ROM     0x0002
   5  USB        0x0003
   6  network    0x0005
~^Image 'FS0:\\csm\.efi' loaded at [0-9A-F]+ - Success$
LINES
# A second copy refuses to start (Already Started), so one table stays.
add_case load-csm-again 'load fs0:\csm.efi' 0x7 <<<"~^Image 'FS0:\\\\csm\\.efi' error in StartImage: Already started\$"
# The listing reads the stand-in's table, its two descriptions at their
# real-mode address below 1 MiB included, and changes nothing.
add_case bbslist 'bbslist.efi' 0x0 <<'LINES'
BBS table: 7 entries; those not marked ignore:
Entry Class  Priority      PCI     Enabled Failed Media    Description
    0 FD     4             00:00.0 no      no     none     -
    1 HD     0 (first)     00:00.0 no      no     none     Stand-in hard drive
    2 HD     1             00:00.0 no      no     none     -
    3 CDROM  do not boot   00:00.0 no      no     none     -
    4 CDROM  2             00:00.0 no      no     none     Stand-in CD-ROM
    5 USB    3             00:00.0 no      no     none     -
    6 NET    5             00:00.0 no      no     none     -
marrowgate <class> would start:
  FD      entry 0
  HD      entry 1
  CDROM   entry 4
  PCMCIA  none
  USB     entry 5
  NET     entry 6
  BEV     none
LINES
add_case cdrom 'marrowgate.efi CDROM' 0x13 <<<"$cdrom_boot"
add_case too-few 'marrowgate.efi' 0x2 <<<'Marrowgate: Too few arguments'
add_case too-many 'marrowgate.efi CDROM USB' 0x2 <<<'Marrowgate: Too many arguments'
add_case empty-dropped 'marrowgate.efi "" CDROM ""' 0x13 <<<"$cdrom_boot"
add_case not-found 'marrowgate.efi cdrom' 0xE <<<"Didn't find the specified device."
# Redirected, the console shows nothing and the file holds every line.
add_case redirected 'marrowgate.efi CDROM > fs0:\out.txt' 0x13 </dev/null
# type ends the file's text with a line break of its own.
add_case type-out 'type fs0:\out.txt' 0x0 <<<"$cdrom_boot"$'\n~^$'
# The shell goes on after the runs: its own commands and the command again.
add_case shell-command 'echo "still here"' 0x0 <<<'still here'
add_case cdrom-again 'marrowgate.efi CDROM' 0x13 <<<"$cdrom_boot"
# The listing shows the table as the command left it.
add_case bbslist-after-boot 'bbslist.efi' 0x0 <<'LINES'
BBS table: 7 entries; those not marked ignore:
Entry Class  Priority      PCI     Enabled Failed Media    Description
    0 FD     unprioritised 00:00.0 no      no     none     -
    1 HD     unprioritised 00:00.0 no      no     none     Stand-in hard drive
    2 HD     unprioritised 00:00.0 no      no     none     -
    3 CDROM  do not boot   00:00.0 no      no     none     -
    4 CDROM  0 (first)     00:00.0 no      no     none     Stand-in CD-ROM
    5 USB    unprioritised 00:00.0 no      no     none     -
    6 NET    unprioritised 00:00.0 no      no     none     -
marrowgate <class> would start:
  FD      entry 0
  HD      entry 1
  CDROM   entry 4
  PCMCIA  none
  USB     entry 5
  NET     entry 6
  BEV     none
LINES

run_shell_cases "$efi_dir" "$work"
check_shell_cases "real shell" "$work"
# The highlighted command name reached the console as a bright attribute.
grep -a 'Can not find the LegacyBios protocol' "$work/console.log" |
  grep -q $'\e\\[1m\\(\e\\[[0-9;]*m\\)*marrowgate:' ||
  complain "the error message's highlighted name did not reach the console as bright text"

[ "$failures" -eq 0 ] || exit 1
echo "real shell: ${#names[@]} cases, $checks checks passed in OVMF's UEFI Shell ($((SECONDS - started))s)"
