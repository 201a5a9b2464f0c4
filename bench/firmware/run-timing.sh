#!/usr/bin/env bash
# The firmware timing bench: boots timing.efi in QEMU + OVMF (through
# tests/firmware/qemu-boot.sh), checks that every path rendered to the
# text it must, that the command and the floor image ran and that the
# metered run's phases add up, and with the plan "timing" writes the figures
# as table rows (section|figure|value|wall|goal|met|detail), the texts of
# the paths (text, path, built-in, firmware, tab-separated) and the firmware
# calls of one run (call, name, calls, counts, tab-separated) to <rows file>.
# "timing" boots twice: once under QEMU's -icount, where the time-stamp
# counter counts instructions and the figures repeat from boot to boot to a
# few tenths of a per cent (the value column), once on plain emulation for
# wall time (the wall column). The plan "check" does one short round of
# everything on plain emulation and checks only the texts, the runs and the
# split, never a figure.
# usage: run-timing.sh <efi build dir> check|timing [<rows file>]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: run-timing.sh <efi build dir> check|timing [<rows file>]"
efi_dir=$(cd "${1:?$usage}" && pwd)
plan=${2:?$usage}
rows=${3:-/dev/stdout}
case $plan in check | timing) ;; *) echo "$usage" >&2; exit 2 ;; esac
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-timing.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The FAT folder: timing.efi boots in place of a boot manager entry and
# loads marrowgate.efi and floor.efi from the same volume; bench.txt holds
# the bench's plan.
mkdir -p "$work/fs/EFI/BOOT"
cp "$efi_dir/timing.efi" "$work/fs/EFI/BOOT/BOOTX64.EFI"
cp "$efi_dir/marrowgate.efi" "$efi_dir/floor.efi" "$work/fs/"

report=
fail() {
  echo "firmware timing: $*; the report was:" >&2
  sed 's/^/  /' "$report" >&2
  exit 1
}

# The built-in texts, as the report escapes them (a backslash doubled).
declare -A built_in=(
  [bbs]='BBS-CDROM()'
  [pciroot-pci-sata-hd-file]='Acpi(PNP0A03,0)/Pci(1F|2)/Sata(0,0)/HD(Part1,Sig12345678-9ABC-DEF0-0123-456789ABCDEF)/\\EFI\\BOOT\\BOOTX64.EFI'
  [pci-usb-usbclass]='Pci(1D|0)/Usb(1,0)/Usb Class(FFFF,FFFF,8,6,50)'
  [pci-mac-ipv4]='Pci(3|0)/Mac(525400123456)/IPv4(192.168.1.1:69)'
  [two-instances]='Acpi(PNP0A03,0)/Pci(2|0),/Acpi(PNP0A03,0)/Pci(1F|0)/Acpi(PNP0303,0)'
)
paths=(bbs pciroot-pci-sata-hd-file pci-usb-usbclass pci-mac-ipv4 two-instances)
phases=(load-start-end start-up message-table bbs path-text messages console)
text_of() { sed -n "s/^MGB path-text $2 $3 //p" "$1" | head -n 1; }

# Boots the bench with a plan and checks its report, which stays as
# $work/<plan>.log.
boot() {
  local bench_plan=$1 mode=${2-}
  printf '%s\n' "$bench_plan" >"$work/fs/bench.txt"
  "$here/../../tests/firmware/qemu-boot.sh" "$work" $mode
  report=$work/$bench_plan.log
  cp "$work/report.log" "$report"
  grep -q '^MGB bench done$' "$report" || fail "the bench did not finish its report"
  grep -q '^MGB bench-error' "$report" && fail "the bench could not run"
  grep -qx "MGB plan $bench_plan" "$report" || fail "the bench did not take the plan '$bench_plan'"
  local p have firmware
  for p in "${paths[@]}"; do
    have=$(text_of "$report" "$p" built-in)
    [ "$have" = "${built_in[$p]}" ] || fail "path $p: built-in text '$have', expected '${built_in[$p]}'"
    firmware=$(text_of "$report" "$p" firmware)
    [ -n "$firmware" ] && [ "$firmware" != "(null)" ] || fail "path $p: the firmware gave no text"
    grep -q "^MGB path-cycles $p built-in [0-9]* firmware [0-9]* rounds [0-9]*$" "$report" ||
      fail "path $p: no timing"
  done
  local median least runs exit boots
  read -r median least runs exit boots < <(
    sed -n 's/^MGB run-cycles \([0-9]*\) min \([0-9]*\) runs \([0-9]*\) exit \(0x[0-9A-F]*\) boot-calls \([0-9]*\)$/\1 \2 \3 \4 \5/p' "$report")
  [ -n "${median:-}" ] || fail "no whole run was timed"
  [ "$exit" = 0x0000000000000000 ] || fail "the command ended with $exit"
  # Every round runs the command twice, plain and metered.
  [ "$boots" = $((2 * runs)) ] || fail "$runs rounds made $boots boot calls"
  grep -q "^MGB floor-cycles [0-9]* min [0-9]* runs $runs$" "$report" || fail "the floor image was not timed"
  local split calls overflowed
  read -r split calls overflowed < <(
    sed -n 's/^MGB split \([0-9]*\) calls \([0-9]*\) meter-per-call [0-9]* overflowed \([01]\)$/\1 \2 \3/p' "$report")
  [ -n "${split:-}" ] || fail "no metered run was split"
  [ "$calls" -gt 0 ] || fail "the meter saw no firmware call of the command"
  [ "$overflowed" = 0 ] || fail "the command made more calls than the meter holds"
  local sum=0 counts
  for p in "${phases[@]}"; do
    counts=$(sed -n "s/^MGB phase $p \([0-9]*\) less-meter [0-9]* firmware [0-9]* calls [0-9]*$/\1/p" "$report")
    [ -n "$counts" ] || fail "no phase $p"
    sum=$((sum + counts))
  done
  [ "$sum" = "$split" ] || fail "the phases add up to $sum, the metered run took $split"
}

if [ "$plan" = check ]; then
  boot check
  echo "firmware timing: ${#paths[@]} paths rendered by both renderers, built-in texts as expected;" \
    "the command ran plain and metered, ended in success, and its phases add up; the floor image ran"
  exit 0
fi

boot counts --icount
counts=$report
boot wall
wall=$report

# --- rows for the figures table ----------------------------------------------
tsc_per_ms=$(sed -n 's/^MGB tsc-per-ms //p' "$wall")
[ "${tsc_per_ms:-0}" -gt 0 ] || fail "no time-stamp counter rate"
cycles() { sed -n "s/^MGB $2 \([0-9]*\) min .*/\1/p" "$1"; }
{
  for p in "${paths[@]}"; do
    read -r ours theirs < <(sed -n "s/^MGB path-cycles $p built-in \([0-9]*\) firmware \([0-9]*\) .*/\1 \2/p" "$counts")
    read -r ours_wall theirs_wall < <(sed -n "s/^MGB path-cycles $p built-in \([0-9]*\) firmware \([0-9]*\) .*/\1 \2/p" "$wall")
    read -r blocks large < <(sed -n "s/^MGB path-pool $p allocations \([0-9]*\) large \([0-9]*\)$/\1 \2/p" "$counts")
    awk -v p="$p" -v ours="$ours" -v theirs="$theirs" -v ours_wall="$ours_wall" -v theirs_wall="$theirs_wall" \
      -v blocks="$blocks" -v large="$large" 'BEGIN {
      printf "firmware|%s: built-in / firmware|%.2f|%.2f|none, tracked|-|%d / %d counts; built-in takes %d pool blocks, %d of 1 KiB or more\n",
        p, ours / theirs, ours_wall / theirs_wall, ours, theirs, blocks, large
    }'
  done
  for p in "${paths[@]}"; do
    # Tab-separated: the texts hold '|'. The report's doubled backslashes
    # are shown single again.
    printf 'text\t%s\t%s\t%s\n' "$p" "$(text_of "$counts" "$p" built-in | sed 's/\\\\/\\/g')" \
      "$(text_of "$counts" "$p" firmware | sed 's/\\\\/\\/g')"
  done
  read -r small large < <(sed -n 's/^MGB pool-cycles 200 \([0-9]*\) 2048 \([0-9]*\)$/\1 \2/p' "$counts")
  read -r small_wall large_wall < <(sed -n 's/^MGB pool-cycles 200 \([0-9]*\) 2048 \([0-9]*\)$/\1 \2/p' "$wall")
  awk -v small="$small" -v large="$large" -v small_wall="$small_wall" -v large_wall="$large_wall" \
    -v rate="$tsc_per_ms" 'BEGIN {
    printf "firmware|pool block of 200 B taken and freed|%d|%.1f us|none|-|OVMF AllocatePool + FreePool\n", small, small_wall * 1000 / rate
    printf "firmware|pool block of 2048 B taken and freed|%d|%.1f us|none|-|the size of the format engine'"'"'s output buffer\n", large, large_wall * 1000 / rate
  }'

  # The floor, the run, their ratio, and the run's phases as shares of it.
  floor=$(cycles "$counts" floor-cycles)
  run=$(cycles "$counts" run-cycles)
  floor_wall=$(cycles "$wall" floor-cycles)
  run_wall=$(cycles "$wall" run-cycles)
  runs_wall=$(sed -n 's/^MGB run-cycles [0-9]* min [0-9]* runs \([0-9]*\) .*/\1/p' "$wall")
  read -r split calls per_call < <(sed -n 's/^MGB split \([0-9]*\) calls \([0-9]*\) meter-per-call \([0-9]*\) .*/\1 \2 \3/p' "$counts")
  awk -v floor="$floor" -v run="$run" -v floor_wall="$floor_wall" -v run_wall="$run_wall" \
    -v runs_wall="$runs_wall" -v rate="$tsc_per_ms" 'BEGIN {
    printf "firmware|floor: an image that returns at once, LoadImage to return|%d|%.2f ms|none|-|what every shell command pays to be loaded and started; wall: median of %d\n",
      floor, floor_wall / rate, runs_wall
    printf "firmware|marrowgate CDROM, LoadImage to return|%d|%.2f ms|none, tracked|-|wall: median of %d\n",
      run, run_wall / rate, runs_wall
    ratio = run / floor
    printf "firmware|marrowgate CDROM / floor|%.2f|%.2f|<= 1.50|%s|the phases below say where the rest goes\n",
      ratio, run_wall / floor_wall, ratio <= 1.5 ? "yes" : "NO"
  }'
  declare -A phase_names=(
    [load-start-end]='load, start and end (the floor and the larger image)'
    [start-up]='start-up and shell binding'
    [message-table]='message table opened and closed'
    [bbs]='BBS work (Legacy BIOS lookup, GetBbsInfo, priorities, boot call)'
    [path-text]='BBS path and its text'
    [messages]='messages fetched and formatted'
    [console]="the firmware's console output"
  )
  for p in "${phases[@]}"; do
    read -r counts_in firmware_in calls_in < <(
      sed -n "s/^MGB phase $p [0-9]* less-meter \([0-9]*\) firmware \([0-9]*\) calls \([0-9]*\)$/\1 \2 \3/p" "$counts")
    awk -v name="${phase_names[$p]}" -v key="$p" -v counts="$counts_in" -v firmware="$firmware_in" \
      -v calls="$calls_in" -v run="$run" -v floor="$floor" 'BEGIN {
      detail = key == "load-start-end" ? sprintf("%d more than the floor", counts - floor) \
        : sprintf("%d firmware calls: %d counts", calls, firmware)
      printf "firmware|  phase: %s|%d (%.1f%%)||none|-|%s\n", name, counts, 100 * counts / run, detail
    }'
  done
  awk -v metered="$split" -v calls="$calls" -v per_call="$per_call" 'BEGIN {
    printf "firmware|  phases measured on a metered run of|%d||none|-|%d firmware calls noted; the meter'"'"'s %d counts a call taken out of the phases\n",
      metered, calls, per_call
  }'
  sed -n 's/^MGB call \([A-Za-z]*\) \([0-9]*\) counts \([0-9]*\)$/call\t\1\t\2\t\3/p' "$counts" | awk -F'\t' '$3 > 0'
} >"$rows"
