#!/usr/bin/env bash
# The demo: boots QEMU + OVMF with the bench as the older shell and the CSM,
# runs "marrowgate <CLASS>" against a sample BBS table, and shows the table
# before, the console as the firmware printed it, the exit status and the
# table after. Finishes in seconds; leaves nothing running or behind.
# usage: demo.sh <efi build dir> <CLASS>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=$(cd "${1:?usage: demo.sh <efi build dir> <CLASS>}" && pwd)
class=${2-CDROM}

if [ ! -r "$efi_dir/bench.efi" ] && [ -r "$efi_dir/CMakeCache.txt" ]; then
  cmake --build "$efi_dir" --target bench marrowgate >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$here/qemu-boot.sh" "$efi_dir" "$work" "demo $class"
report=$work/report.log

value() { sed -n "s/^MGB $1 //p" "$report" | head -n 1; }

device_name() {
  case $((16#$1)) in
    1) echo "floppy" ;;
    2) echo "hard drive" ;;
    3) echo "CD-ROM" ;;
    4) echo "PCMCIA" ;;
    5) echo "USB" ;;
    6) echo "network" ;;
    128) echo "BEV device" ;;
    *) echo "type 0x$1" ;;
  esac
}

priority_name() {
  case $1 in
    0000) echo "(highest: boot this entry)" ;;
    FFFE) echo "(unprioritised)" ;;
    FFFF) echo "(ignore this entry)" ;;
    FFFC) echo "(do not boot from this entry)" ;;
    FFFD) echo "(lowest)" ;;
    *) echo "" ;;
  esac
}

show_table() { # "type priority type priority ..."
  local fields=($1) i=0
  printf '  %5s  %-12s %s\n' index "device type" priority
  while [ $((2 * i + 1)) -lt ${#fields[@]} ]; do
    local type=${fields[$((2 * i))]} priority=${fields[$((2 * i + 1))]}
    printf '  %5d  %-12s 0x%s %s\n' "$i" "$(device_name "$type")" "$priority" \
      "$(priority_name "$priority")" | sed 's/ *$//'
    i=$((i + 1))
  done
}

status_name() {
  local code=$1 names=(
    "" LOAD_ERROR INVALID_PARAMETER UNSUPPORTED BAD_BUFFER_SIZE BUFFER_TOO_SMALL NOT_READY
    DEVICE_ERROR WRITE_PROTECTED OUT_OF_RESOURCES VOLUME_CORRUPTED VOLUME_FULL NO_MEDIA
    MEDIA_CHANGED NOT_FOUND ACCESS_DENIED NO_RESPONSE NO_MAPPING TIMEOUT NOT_STARTED
    ALREADY_STARTED ABORTED ICMP_ERROR TFTP_ERROR PROTOCOL_ERROR INCOMPATIBLE_VERSION
    SECURITY_VIOLATION CRC_ERROR END_OF_MEDIA "" "" END_OF_FILE INVALID_LANGUAGE
    COMPROMISED_DATA)
  if [ "$code" = 0x0000000000000000 ]; then
    echo EFI_SUCCESS
    return
  fi
  local low=$((16#${code:3}))
  if [ "${code:2:1}" = 8 ] && [ "$low" -lt ${#names[@]} ] && [ -n "${names[$low]}" ]; then
    echo "EFI_${names[$low]}"
  else
    echo "a status without a name"
  fi
}

# The console between the bench's echo of the command line and its next
# prompt. Colours stay when the terminal can show them; cursor moves and
# screen clears never do.
console() {
  local text
  text=$(tr -d '\r' <"$work/console.log" |
    sed -n '/^Shell> marrowgate/,/^Shell> $/p' | sed '$d' |
    sed -E 's/\x1b\[[0-9;]*[HJ]//g; s/\x1b\[=[0-9]*h//g')
  if [ -t 1 ]; then
    printf '%s\n' "$text"
  else
    printf '%s\n' "$text" | sed -E 's/\x1b\[[0-9;]*m//g'
  fi
}

exit_status=$(value exit | cut -d' ' -f1)
echo "Marrowgate in QEMU + OVMF; the bench plays the older shell and the CSM."
echo
echo "BBS table before:"
show_table "$(value bbs-before)"
echo
echo "Console, as the firmware printed it:"
console | sed 's/^/  /'
echo
echo "Exit status: $(status_name "$exit_status") ($exit_status)"
echo
echo "BBS table after:"
show_table "$(value bbs-after)"
path=$(value boot-path || true)
if [ -n "$path" ]; then
  echo
  echo "The bench's CSM was handed the path $path and returned instead of booting."
fi
