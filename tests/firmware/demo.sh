#!/usr/bin/env bash
# The demo: boots QEMU + OVMF into the firmware's own UEFI Shell, loads the
# stand-in CSM, types "marrowgate.efi <CLASS>" at the prompt and echoes
# %lasterror%, then powers off. The terminal shows the shell's lines as the
# firmware printed them. Takes about 15 seconds (the shell counts down 5
# before it runs startup.nsh); leaves nothing running or behind.
# usage: demo.sh <efi build dir> <CLASS>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=$(cd "${1:?usage: demo.sh <efi build dir> <CLASS>}" && pwd)
class=${2-CDROM}
# The class is typed at the prompt as given; a line break would type more.
case $class in *[[:cntrl:]]*)
  echo "demo: CLASS must be one line of text" >&2
  exit 2
  ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
# "@" keeps a line from being echoed; between "echo -on" and "@echo -off"
# the shell shows each line after its prompt, as if typed.
cat >"$work/startup.nsh" <<NSH
@echo -off
fs0:
echo -on
load fs0:\\csm.efi
marrowgate.efi $class
echo %lasterror%
@echo -off
reset -s
NSH
echo "Booting QEMU + OVMF into its UEFI Shell (about 15 seconds)..."
"$here/shell-boot.sh" "$efi_dir" "$work" "$work/startup.nsh"

# From the first prompt to the firmware's own line on power-off. Colours
# stay when the terminal can show them; cursor moves and screen clears never.
transcript=$(tr -d '\r' <"$work/console.log" |
  sed -E 's/\x1b\[[0-9;]*[HJ]//g; s/\x1b\[=[0-9]*h//g' |
  sed -n '/FS0:\\> /,$p' | sed '/^Reset with /,$d')
[ -n "$transcript" ] || { echo "demo: the shell showed no prompt; the console was:" >&2; cat "$work/console.log" >&2; exit 1; }
echo
if [ -t 1 ]; then
  printf '%s\n' "$transcript"
else
  printf '%s\n' "$transcript" | sed -E 's/\x1b\[[0-9;]*m//g'
fi
echo
echo "(The stand-in CSM returns from the boot call instead of booting, so the shell"
echo " goes on; %lasterror% is the status the command ended with.)"
