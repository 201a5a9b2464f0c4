#!/usr/bin/env bash
# The firmware harness: boots harness.efi in QEMU + OVMF, lets it run
# marrowgate.efi through every scenario, and checks each scenario's report
# line by line. Exits non-zero, naming scenario and line, on any mismatch.
# usage: run-harness.sh <efi build dir>    (MG_KEEP_LOGS=1 keeps the logs)
# shellcheck source=test-start.sh
. "$(dirname "$0")/test-start.sh" "$@"

for image in harness.efi marrowgate.efi; do
  [ -r "$efi_dir/$image" ] || { echo "firmware harness: $efi_dir/$image is missing: build the firmware images first" >&2; exit 2; }
done
# The harness boots as the volume's default loader and reads its plan from
# harness.txt: "check" runs every scenario.
mkdir -p "$work/fs/EFI/BOOT"
cp "$efi_dir/harness.efi" "$work/fs/EFI/BOOT/BOOTX64.EFI"
cp "$efi_dir/marrowgate.efi" "$work/fs/marrowgate.efi"
echo check >"$work/fs/harness.txt"
"$here/qemu-boot.sh" "$work"
report=$work/report.log
grep -q '^MGB harness done$' "$report" || {
  echo "firmware harness: the harness did not finish its report, which ends with" >&2
  tail -n 4 "$report" | tr -d '\r' | sed 's/^/    /' >&2
  exit 2
}

# --- the report: one value per scenario and key ---------------------------
declare -A got=()
scenarios=()
current=""
while IFS= read -r line; do
  [[ $line == "MGB "* ]] || continue
  line=${line#MGB }
  key=${line%% *}
  if [[ $line == *" "* ]]; then value=${line#* }; else value=""; fi
  if [ "$key" = scenario ]; then
    current=$value
    scenarios+=("$value")
    continue
  fi
  [ -n "$current" ] || continue
  if [[ -v got["$current|$key"] ]]; then
    got["$current|$key"]+=" ; $value"
  else
    got["$current|$key"]=$value
  fi
done <"$report"
# Leftover pool blocks come in table order; compare them sorted.
for k in "${!got[@]}"; do
  if [[ $k == *"|pool-left" ]]; then
    got[$k]=$(sed 's/ ; /\n/g' <<<"${got[$k]}" | sort | paste -sd';' - | sed 's/;/ ; /g')
  fi
done

# --- what each scenario must show ------------------------------------------
declare -A expected=()
order=()
expect() {
  expected["$1|$2"]=$3
  order+=("$1|$2")
}

unchanged="0001 0004 0002 0000 0002 0001 0003 FFFC 0003 0002 0005 0003 0006 0005"
cdrom_first="0001 FFFE 0002 FFFE 0002 FFFE 0003 FFFC 0003 0000 0005 FFFE 0006 FFFE"
none_first="0001 FFFE 0002 FFFE 0002 FFFE 0003 FFFC 0003 FFFE 0005 FFFE 0006 FFFE"
cdrom_path="05 01 09 00 03 00 00 00 00 7F FF 04 00"
cdrom_text="BBS(CDROM,,0x0)"
status_success=0x0000000000000000
status_invalid_parameter=0x8000000000000002
status_unsupported=0x8000000000000003
status_not_ready=0x8000000000000006
status_device_error=0x8000000000000007
status_not_found=0x800000000000000E
highlight='\a{0F}'
normal='\a{07}'

# The command got past start-up: shell bound, message table registered
# and removed, and the arguments it kept left with the shell, in pool of the
# image's data type (EfiLoaderData, 2), and nothing else left behind.
ran() {
  local scenario=$1
  shift
  local args=("$@")
  expect "$scenario" exit-data 0
  expect "$scenario" console-attribute "07 07"
  expect "$scenario" bbs-other-bytes intact
  expect "$scenario" shell-environment \
    "page-break-calls 1 key-filter-reads 1 key-filter-writes 1 key-filter 5"
  expect "$scenario" hii-string-packages "added 2 removed 2 lists 1 removed-from-same-list"
  expect "$scenario" hii-lists "new-after 0 missing-after 0"
  expect "$scenario" argc "${#args[@]}"
  local i blocks=() joined="" info=""
  for i in "${!args[@]}"; do
    local text=${args[$i]%%@*} from=${args[$i]##*@}
    joined+="${joined:+ ; }$i $text"
    info+="${info:+ }$(printf '%08X' $((0x10 * from)))"
    blocks+=("string $(((${#text} + 1) * 2)) 2 child")
  done
  blocks+=("vector $((8 * ${#args[@]})) 2 child" "info $((4 * ${#args[@]})) 2 child")
  expect "$scenario" arg "$joined"
  expect "$scenario" arg-info "$info"
  expect "$scenario" pool-left "$(printf '%s\n' "${blocks[@]}" | sort | paste -sd';' - | sed 's/;/ ; /g')"
}
# Pool counts: what is left is exactly the kept arguments; every block the
# shell gave was returned.
pool_counts() { # scenario, blocks left, blocks given
  expect "$1" pool-counts \
    "~^left $2 allocations [0-9]+ frees [0-9]+ given $3 given-freed $3 other-foreign-freed [0-9]+ complete$"
}
not_booted() {
  expect "$1" boot-calls 0
}
booted() { # scenario: the boot function got the CDROM path
  expect "$1" get-bbs-info-calls 1
  expect "$1" boot-calls 1
  expect "$1" boot-path "$cdrom_path"
  expect "$1" boot-options "0 null"
  expect "$1" boot-path-text "$cdrom_text"
  expect "$1" bbs-after "$cdrom_first"
}
during_get_bbs_info() {
  expect "$1" hii-list-during-run "~^size 621 guid 9817D7EF 5C67 46D4( [0-9A-F]{2}){8}$"
  expect "$1" collation "get-bbs-info bound ; first-output bound"
}
before_get_bbs_info() {
  expect "$1" get-bbs-info-calls 0
  expect "$1" bbs-after "$unchanged"
  expect "$1" collation "first-output bound"
}
# Arguments are written text@position in the shell's vector (from 1).

s=too-few
expect $s exit "$status_invalid_parameter returned"
expect $s console 'Marrowgate: Too few arguments\r\n'
ran $s marrowgate@1
pool_counts $s 3 3
before_get_bbs_info $s
not_booted $s

s=too-many
expect $s exit "$status_invalid_parameter returned"
expect $s console 'Marrowgate: Too many arguments\r\n'
ran $s marrowgate@1 CDROM@2 USB@3
pool_counts $s 5 5
before_get_bbs_info $s
not_booted $s

s=empty-dropped
expect $s exit "$status_success returned"
expect $s console "Call the Legacy Bios Protocol with $cdrom_text\\r\\nReturned Success\\r\\n"
ran $s marrowgate@1 CDROM@3
pool_counts $s 4 5
booted $s
during_get_bbs_info $s

s=no-legacy-bios
expect $s exit "$status_unsupported returned"
expect $s console "${highlight}marrowgate:${normal} Can not find the LegacyBios protocol.\\r\\n"
ran $s marrowgate@1 CDROM@2
pool_counts $s 4 4
before_get_bbs_info $s
not_booted $s

s=get-bbs-info-fails
expect $s exit "$status_not_ready returned"
expect $s console "${highlight}marrowgate:${normal} Can not locate the BBS table.\\r\\n"
ran $s marrowgate@1 CDROM@2
pool_counts $s 4 4
expect $s get-bbs-info-calls 1
expect $s bbs-after "$unchanged"
during_get_bbs_info $s
not_booted $s

s=no-eligible
expect $s exit "$status_not_found returned"
expect $s console "Didn't find the specified device.\\r\\n"
ran $s marrowgate@1 cdrom@2
pool_counts $s 4 4
expect $s get-bbs-info-calls 1
expect $s bbs-after "$none_first"
during_get_bbs_info $s
not_booted $s

s=boot-device-error
expect $s exit "$status_device_error returned"
expect $s console "Call the Legacy Bios Protocol with $cdrom_text\\r\\nReturned Device Error\\r\\n"
ran $s marrowgate@1 CDROM@2
pool_counts $s 4 4
booted $s
during_get_bbs_info $s

# Start-up ends the image through Exit: nothing printed, nothing
# registered, no pool left, the table and the shell untouched.
shell_refused() { # scenario, exit status
  expect "$1" exit "$2 through-exit"
  expect "$1" exit-data 0
  expect "$1" console ""
  expect "$1" console-attribute "07 07"
  expect "$1" bbs-after "$unchanged"
  expect "$1" bbs-other-bytes intact
  expect "$1" get-bbs-info-calls 0
  expect "$1" boot-calls 0
  expect "$1" shell-environment \
    "page-break-calls 0 key-filter-reads 0 key-filter-writes 0 key-filter 7"
  expect "$1" hii-string-packages "added 0 removed 0 lists 0 removed-from-same-list"
  expect "$1" hii-lists "new-after 0 missing-after 0"
  expect "$1" collation "exit bound"
}

s=no-shell-interface
shell_refused $s "$status_unsupported"
expect $s pool-left "(absent)"
pool_counts $s 0 0

s=environment-not-qualifying
shell_refused $s "$status_not_found"
expect $s argc 2
expect $s arg "0 marrowgate ; 1 CDROM"
expect $s arg-info "00000010 00000020"
expect $s pool-left "(absent)"
expect $s pool-counts "~^left 0 allocations [0-9]+ frees [0-9]+ given 4 given-freed 0 other-foreign-freed [0-9]+ complete$"

s=cdrom
expect $s exit "$status_success returned"
expect $s console "Call the Legacy Bios Protocol with $cdrom_text\\r\\nReturned Success\\r\\n"
ran $s marrowgate@1 CDROM@2
pool_counts $s 4 4
booted $s
during_get_bbs_info $s

# --- comparison --------------------------------------------------------------
failures=0
complain() {
  echo "firmware harness: $*" >&2
  failures=$((failures + 1))
}
declare -A wanted=()
for k in "${order[@]}"; do wanted[${k%%|*}]=1; done
for scenario in "${!wanted[@]}"; do
  grep -qx "MGB end $scenario" "$report" || complain "scenario $scenario: did not run to its end"
done
grep -q '^MGB harness-error' "$report" && complain "the harness could not set up: $(grep '^MGB harness-error' "$report")"
checks=0
for k in "${order[@]}"; do
  want=${expected[$k]}
  have=${got[$k]-(absent)}
  checks=$((checks + 1))
  if [[ $want == "~"* ]]; then
    [[ $have =~ ${want#\~} ]] && continue
  else
    [ "$have" = "$want" ] && continue
  fi
  complain "scenario ${k%%|*}: ${k#*|}: expected '$want', the report says '$have'"
done

# Each run registered its package list under a GUID of its own, derived
# from the command's base GUID (whose last eight bytes are 96 E0 B2 6A F1 17
# 15 C5) and never equal to it.
guids=$(grep '^MGB hii-list-during-run' "$report" | sed 's/.* guid //' || true)
if [ -n "$guids" ]; then
  [ "$(sort <<<"$guids" | uniq -d)" = "" ] || complain "two runs registered under one GUID: $guids"
  grep -q '96 E0 B2 6A F1 17 15 C5$' <<<"$guids" && complain "a run registered under the base GUID itself"
fi
# What the command printed reached the firmware's console (serial port).
tr -d '\r' <"$work/console.log" | grep -q "Call the Legacy Bios Protocol with $cdrom_text" ||
  complain "the console log does not show message 6 as the firmware printed it"

if [ "$failures" -ne 0 ]; then
  echo "firmware harness: $failures mismatch(es); the report was:" >&2
  sed 's/^/  /' "$report" >&2
  exit 1
fi
echo "firmware harness: ${#wanted[@]} scenarios, $checks checks passed in QEMU + OVMF ($((SECONDS - started))s);" \
  "the firmware rendered the boot path as '$(sed 's/ ; .*//' <<<"${got[cdrom|boot-path-text]-?}")'"
