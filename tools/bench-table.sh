#!/usr/bin/env bash
# The closing table of `make bench`: every figure beside its goal. Host rows
# come from Google Benchmark's JSON output (cpu time), firmware rows from the
# firmware timing bench (bench/firmware/run-timing.sh), the image rows from
# the image file and its linker map. Rows are
# where|figure|value|wall|goal|met|detail; only firmware rows have a wall
# time beside their value.
# usage: bench-table.sh <host json> <firmware rows> <efi build dir>
set -euo pipefail
host_json=${1:?usage: bench-table.sh <host json> <firmware rows> <efi build dir>}
firmware_rows=${2:?usage: bench-table.sh <host json> <firmware rows> <efi build dir>}
efi_dir=${3:?usage: bench-table.sh <host json> <firmware rows> <efi build dir>}
image=$efi_dir/marrowgate.efi
map=$efi_dir/marrowgate.map
image_goal=24576

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT

# --- host: cpu ns per benchmark; with repetitions, the median -----------------
# Google Benchmark's JSON puts one member per line: a run's name, its kind
# and aggregate, then its cpu time and unit, then the run's closing brace.
awk '
  function text(line) { sub(/^[^:]*: *"/, "", line); sub(/",?$/, "", line); return line }
  function number(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); return line + 0 }
  /"run_name":/ { name = text($0) }
  /"run_type":/ { kind = text($0) }
  /"aggregate_name":/ { aggregate = text($0) }
  /"error_occurred": *true/ { failed = 1 }
  /"cpu_time":/ { cpu = number($0) }
  /"time_unit":/ { unit = text($0) }
  /^    }/ {
    if (name != "" && !failed && (kind == "iteration" || aggregate == "median") && !(name in ns)) {
      scale = unit == "us" ? 1000 : unit == "ms" ? 1e6 : unit == "s" ? 1e9 : 1
      ns[name] = cpu * scale
      order[++count] = name
    }
    name = kind = aggregate = unit = ""; failed = 0
  }
  END {
    for (i = 1; i <= count; ++i) {
      name = order[i]
      if (name ~ /^Format\/[^\/]+\/FormatToBuffer$/) {
        group = name; sub(/\/FormatToBuffer$/, "", group)
        printf "host|%s FormatToBuffer|%.1f ns||none|-|\n", group, ns[name]
        other = group "/swprintf"
        if (other in ns) {
          ratio = ns[name] / ns[other]
          goal = group == "Format/mix" ? "<= 1.00" : "none"
          met = group == "Format/mix" ? (ratio <= 1.0 ? "yes" : "NO") : "-"
          printf "host|%s FormatToBuffer / swprintf|%.2f||%s|%s|%.1f / %.1f ns\n", group, ratio, goal, met, ns[name], ns[other]
        }
        other = group "/fmt"
        if (other in ns) printf "host|%s FormatToBuffer / {fmt}|%.2f||none|-|%.1f / %.1f ns\n", group, ns[name] / ns[other], ns[name], ns[other]
      } else if (name ~ /^Format\/mix\/pool-floor$/) {
        printf "host|Format/mix two pool blocks per run|%.1f ns||none|-|the floor of every run\n", ns[name]
      } else if (name !~ /^Format\//) {
        printf "host|%s|%.2f us||none|-|\n", name, ns[name] / 1000
      }
    }
  }' "$host_json" | sort -t'|' -k2,2 -s >>"$rows"  # repetitions come interleaved

grep '^firmware|' "$firmware_rows" >>"$rows" || true

size=$(stat -c %s "$image")
awk -v size="$size" -v goal="$image_goal" 'BEGIN {
  printf "image|marrowgate.efi file size|%d B||<= %d B|%s|\n", size, goal, size <= goal ? "yes" : "NO"
}' >>"$rows"

# --- print ---------------------------------------------------------------------
echo
echo "Figures and goals"
echo "Firmware values are counts of the time-stamp counter under QEMU -icount shift=0,sleep=off:"
echo "one count per instruction executed; boot after boot they agree to a few tenths of a per cent,"
echo "whatever the machine's load."
echo "Wall is the same figure on plain emulation, in host time: it moves with the load, and much"
echo "of it is QEMU translating freshly loaded code, which processors do not do."
awk -F'|' '
  { for (c = 1; c <= 7; ++c) { cell[NR, c] = $c; if (length($c) > width[c]) width[c] = length($c) } }
  END {
    split("where|figure|value|wall|goal|met|detail", title, "|")
    for (c = 1; c <= 7; ++c) if (length(title[c]) > width[c]) width[c] = length(title[c])
    row = "%-" width[1] "s  %-" width[2] "s  %" width[3] "s  %" width[4] "s  %-" width[5] "s  %-" width[6] "s  %s\n"
    printf row, title[1], title[2], title[3], title[4], title[5], title[6], title[7]
    for (i = 1; i <= NR; ++i)
      printf row, cell[i, 1], cell[i, 2], cell[i, 3], cell[i, 4], cell[i, 5], cell[i, 6], cell[i, 7]
  }' "$rows"

echo
echo "Firmware calls in one run of marrowgate CDROM (counts inside the calls, most first)"
awk -F'\t' '$1 == "call" { printf "%d\t%s\t%d\n", $4, $2, $3 }' "$firmware_rows" | sort -rn |
  awk -F'\t' '{ printf "  %-24s %3d calls  %8d counts\n", $2, $3, $1 }'

echo
echo "Texts of the timed paths (built-in, then the firmware's)"
awk -F'\t' '$1 == "text" { printf "  %-26s %s\n  %-26s %s\n", $2, $3, "", $4 }' "$firmware_rows"

# Ten largest symbols: in the map every input chunk is a line with its size,
# followed by the lines of the symbols it holds.
echo
echo "Ten largest symbols of marrowgate.efi (from its linker map)"
awk '
  function hex(text,   i, value) {
    value = 0
    for (i = 1; i <= length(text); ++i) value = value * 16 + index("0123456789abcdef", tolower(substr(text, i, 1))) - 1
    return value
  }
  NR == 1 { next }
  $4 ~ /^\./ && $0 !~ /:\(/ { section = $4; next }
  $0 ~ /:\(/ { size = hex($2); pending = 1; next }
  pending && $2 == "00000000" {
    name = $0; sub(/^ *[0-9a-f]+ +[0-9a-f]+ +[0-9]+ +/, "", name)
    # Demangled names, cut to the qualified name alone.
    gsub(/`anonymous namespace.::/, "", name)
    if (index(name, "__cdecl ") > 0) {
      name = substr(name, index(name, "__cdecl ") + 8)
      sub(/\(.*/, "", name)
    } else {
      sub(/.* /, "", name)
    }
    printf "%d\t%s\t%s\n", size, section, name
    pending = 0
  }' "$map" | sort -rn |
  # Reads every line, so that sort never writes into a closed pipe.
  awk -F'\t' 'NR <= 10 { printf "  %6d  %-7s %s\n", $1, $2, $3 }'
