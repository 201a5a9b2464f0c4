#!/usr/bin/env bash
# The firmware timing bench: boots timing.efi in QEMU + OVMF (through
# tests/firmware/qemu-boot.sh), checks that every path rendered to the
# text it must and that the command ran, and with the plan "timing" writes
# the figures as table rows (section|figure|value|goal|met), and the texts
# of the paths (text, path, built-in, firmware, tab-separated), to <rows file>.
# The plan "check" does one short round of everything and checks only the
# texts and the run, never a figure.
# usage: run-timing.sh <efi build dir> check|timing [<rows file>]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=$(cd "${1:?usage: run-timing.sh <efi build dir> check|timing [<rows file>]}" && pwd)
plan=${2:?usage: run-timing.sh <efi build dir> check|timing [<rows file>]}
rows=${3:-/dev/stdout}
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-timing.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The FAT folder: timing.efi boots in place of a boot manager entry and
# loads marrowgate.efi from the same volume; bench.txt holds the plan.
mkdir -p "$work/fs/EFI/BOOT"
cp "$efi_dir/timing.efi" "$work/fs/EFI/BOOT/BOOTX64.EFI"
cp "$efi_dir/marrowgate.efi" "$work/fs/marrowgate.efi"
printf '%s\n' "$plan" >"$work/fs/bench.txt"
"$here/../../tests/firmware/qemu-boot.sh" "$work"
report=$work/report.log
fail() {
  echo "firmware timing: $*; the report was:" >&2
  sed 's/^/  /' "$report" >&2
  exit 1
}
grep -q '^MGB bench done$' "$report" || fail "the bench did not finish its report"
grep -q '^MGB bench-error' "$report" && fail "the bench could not run"
grep -qx "MGB plan $plan" "$report" || fail "the bench did not take the plan '$plan'"

# The built-in texts, as the report escapes them (a backslash doubled).
declare -A built_in=(
  [bbs]='BBS-CDROM()'
  [pciroot-pci-sata-hd-file]='Acpi(PNP0A03,0)/Pci(1F|2)/Sata(0,0)/HD(Part1,Sig12345678-9ABC-DEF0-0123-456789ABCDEF)/\\EFI\\BOOT\\BOOTX64.EFI'
  [pci-usb-usbclass]='Pci(1D|0)/Usb(1,0)/Usb Class(FFFF,FFFF,8,6,50)'
  [pci-mac-ipv4]='Pci(3|0)/Mac(525400123456)/IPv4(192.168.1.1:69)'
  [two-instances]='Acpi(PNP0A03,0)/Pci(2|0),/Acpi(PNP0A03,0)/Pci(1F|0)/Acpi(PNP0303,0)'
)
paths=(bbs pciroot-pci-sata-hd-file pci-usb-usbclass pci-mac-ipv4 two-instances)
text_of() { sed -n "s/^MGB path-text $1 $2 //p" "$report" | head -n 1; }
for p in "${paths[@]}"; do
  have=$(text_of "$p" built-in)
  [ "$have" = "${built_in[$p]}" ] || fail "path $p: built-in text '$have', expected '${built_in[$p]}'"
  firmware=$(text_of "$p" firmware)
  [ -n "$firmware" ] && [ "$firmware" != "(null)" ] || fail "path $p: the firmware gave no text"
  grep -q "^MGB path-cycles $p built-in [0-9]* firmware [0-9]* rounds [0-9]*$" "$report" ||
    fail "path $p: no timing"
done
read -r run_median run_min run_count run_exit run_boots < <(
  sed -n 's/^MGB run-cycles \([0-9]*\) min \([0-9]*\) runs \([0-9]*\) exit \(0x[0-9A-F]*\) boot-calls \([0-9]*\)$/\1 \2 \3 \4 \5/p' "$report")
[ -n "${run_median:-}" ] || fail "no whole run was timed"
[ "$run_exit" = 0x0000000000000000 ] || fail "the command ended with $run_exit"
[ "$run_boots" = "$run_count" ] || fail "$run_count runs made $run_boots boot calls"

if [ "$plan" = check ]; then
  echo "firmware timing: ${#paths[@]} paths rendered by both renderers, built-in texts as expected;" \
    "$run_count whole run of the command ended in success"
  exit 0
fi

# --- rows for the figures table ----------------------------------------------
tsc_per_ms=$(sed -n 's/^MGB tsc-per-ms //p' "$report")
[ "${tsc_per_ms:-0}" -gt 0 ] || fail "no time-stamp counter rate"
read -r pool_small pool_large < <(sed -n 's/^MGB pool-cycles 200 \([0-9]*\) 2048 \([0-9]*\)$/\1 \2/p' "$report")
{
  for p in "${paths[@]}"; do
    read -r ours theirs < <(sed -n "s/^MGB path-cycles $p built-in \([0-9]*\) firmware \([0-9]*\) .*/\1 \2/p" "$report")
    read -r blocks large < <(sed -n "s/^MGB path-pool $p allocations \([0-9]*\) large \([0-9]*\)$/\1 \2/p" "$report")
    awk -v p="$p" -v ours="$ours" -v theirs="$theirs" -v blocks="$blocks" -v large="$large" 'BEGIN {
      ratio = ours / theirs
      printf "firmware|%s: built-in / firmware|%.2f|<= 1.00|%s|%d / %d cycles; built-in takes %d pool blocks, %d of 1 KiB or more\n",
        p, ratio, ratio <= 1.0 ? "yes" : "NO", ours, theirs, blocks, large
    }'
  done
  for p in "${paths[@]}"; do
    # Tab-separated: the texts hold '|'. The report's doubled backslashes
    # are shown single again.
    printf 'text\t%s\t%s\t%s\n' "$p" "$(text_of "$p" built-in | sed 's/\\\\/\\/g')" \
      "$(text_of "$p" firmware | sed 's/\\\\/\\/g')"
  done
  echo "firmware|pool block of 200 B taken and freed|$pool_small cy|none|-|OVMF AllocatePool + FreePool"
  echo "firmware|pool block of 2048 B taken and freed|$pool_large cy|none|-|the size of the format engine's output buffer"
  awk -v median="$run_median" -v least="$run_min" -v runs="$run_count" -v rate="$tsc_per_ms" 'BEGIN {
    printf "firmware|marrowgate CDROM, LoadImage to return|%.1f ms|none, tracked|-|median of %d runs, fastest %.1f ms\n",
      median / rate, runs, least / rate
  }'
} >"$rows"
