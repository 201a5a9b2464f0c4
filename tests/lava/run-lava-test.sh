#!/usr/bin/env bash
# marrowgate.efi against a real CSM, run the way a LAVA lab runs it: every
# job of tests/lava/cases.yaml (one per boot) is run by LAVA's own
# dispatcher, lava-run, on a QEMU board of its own (qemu-board.sh: the OVMF
# built with SeaBIOS as its CSM, the legacy test media, the boot stick on
# USB, the serial line on a loopback TCP port), two boards at a time. LAVA
# writes the stick that tools/make-stick.sh makes from these images to the
# board (a flasher deploy), powers it on, waits for the stick's UEFI Shell's
# prompt, types each command there and reads %lasterror% back. Prints one
# line per job with its cases' results; fails when a case fails or a job
# does not complete, naming the case and showing the last console lines of
# its board. lava-run needs root: without it the test is skipped (status
# 77). Leaves the logs in the work folder and nothing running.
# usage: run-lava-test.sh <efi build dir> <work dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/../../tools/daemons.sh
. "$here/../../tools/daemons.sh"
efi_dir=$(cd "${1:?usage: run-lava-test.sh <efi build dir> <work dir>}" && pwd)
work=${2:?usage: run-lava-test.sh <efi build dir> <work dir>}
started=$SECONDS
# Seconds a whole lava-run may take: past the job's own timeout (10 minutes).
outer_timeout=${MG_LAVA_TIMEOUT:-660}
# Where the host has no LAVA dispatcher (Debian 13), lava-run, LAVA's
# modules and the boards' power commands run in a Debian 12 root.
root_tool=$here/../../tools/debian12-root.sh
tools=(ser2net)
"$root_tool" needs lava >/dev/null || tools+=(lava-run telnet qemu-system-x86_64)

if [ "$(id -u)" -ne 0 ]; then
  echo "firmware_lava: skipped: lava-run needs root (it works in /var/lib/lava/dispatcher)"
  exit 77
fi
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "firmware_lava: $tool is missing (tools/install-deps.sh installs it)" >&2; exit 2; }
done
firmware=$("$here/../../csm-firmware/build.sh" --print-dir) ||
  { echo "firmware_lava: the real-CSM firmware is not built; make csm-firmware builds it (once per machine)" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work/boards" "$work/out"
work=$(cd "$work" && pwd)
lava=("$root_tool" for lava --bind "$work" --bind "$firmware" --)
python=("${lava[@]}" /usr/bin/python3)
"$here/../legacy/make-media.sh" "$work/media"
# The stick as `make stick` writes it, from these images.
stick=$work/marrowgate-stick.img
"$here/../../tools/make-stick.sh" "$stick" "$firmware/Shell.efi" "$efi_dir" >/dev/null
# The jobs, each checked by LAVA's job schema on the way.
"${python[@]}" "$here/lava.py" jobs "$work/jobs" --stick-url "file://$stick" >"$work/jobs.txt"
# LAVA's own base templates, where lava-server is installed, must render
# the dictionaries as offline-base does.
compare=()
if [ -r /usr/share/lava-server/device-types/base.jinja2 ] && ! "$root_tool" needs lava >/dev/null; then
  compare=(--compare /usr/share/lava-server/device-types)
fi
# A lab PC's dictionary renders to a valid device with either console and
# power, as the server renders it where lava-server is installed.
mkdir -p "$work/lab-pcs"
printf '%s\n' "{% extends 'marrowgate-csm-pc.jinja2' %}" "{% set lab_serial_server = 'serial-01' %}" \
  "{% set lab_serial_port = 7001 %}" "{% set lab_pdu_daemon = 'pdud' %}" "{% set lab_pdu = 'rack-3' %}" \
  "{% set lab_pdu_outlet = 7 %}" >"$work/lab-pcs/ser2net-pdu.jinja2"
printf '%s\n' "{% extends 'marrowgate-csm-pc.jinja2' %}" "{% set lab_console = 'ipmi' %}" \
  "{% set lab_power = 'ipmi' %}" "{% set lab_bmc = 'pc-07-bmc' %}" "{% set lab_bmc_user = 'lava' %}" \
  >"$work/lab-pcs/ipmi.jinja2"
for dictionary in "$work"/lab-pcs/*.jinja2; do
  "${python[@]}" "$here/lava.py" render "$dictionary" "${compare[@]}" >"${dictionary%.jinja2}.yaml"
done

# Stops every board, and the lava-runs still going, on any way out.
runners=()
finish() {
  local pid board children=()
  for pid in "${runners[@]}"; do
    # shellcheck disable=SC2207  # one pid a word
    children+=($(ps -o pid= --ppid "$pid" 2>/dev/null || true))
  done
  stop_processes_by_id TERM 5 "${children[@]}" || true
  for board in "$work"/boards/*/; do
    if [ -f "$board/board.conf" ]; then "$here/qemu-board.sh" stop "$board"; fi
  done
}
trap finish EXIT

# Runs one job on a board of its own; leaves <out>/summary.txt.
run_job() {
  local job=$1 tag=$2 id=$3 name board out status=0
  name=$(basename "$job" .yaml)
  board=$work/boards/$name
  out=$work/out/$name
  mkdir -p "$out"
  # A failed serial server fails the job at its connection, with the job's own report.
  "$here/qemu-board.sh" up "$board" --name "$name" --wiring "$tag" --firmware "$firmware" \
    --media "$work/media" --stick "$stick" 2>"$out/serve.log" || true
  "${python[@]}" "$here/lava.py" render "$board/$name.jinja2" "${compare[@]}" >"$board/device.yaml"
  timeout --kill-after=10 "$outer_timeout" "${lava[@]}" lava-run --job-id "$id" --output-dir "$out" \
    --device "$board/device.yaml" "$job" >"$out/lava.log" 2>&1 || status=$?
  "$here/qemu-board.sh" stop "$board"
  case $status in
    124 | 137) echo "lava-run did not end within ${outer_timeout}s and was stopped" >"$out/outer-timeout" ;;
  esac
  "${python[@]}" "$here/lava.py" results "$job" "$out/lava.log" >"$out/summary.txt" || true
}

# Job ids of this run: the dispatcher's work folder is named after them.
n=0
while read -r job tag; do
  n=$((n + 1))
  while [ "$(jobs -rp | wc -l)" -ge 2 ]; do wait -n || true; done
  run_job "$job" "$tag" "$$$(printf '%02d' "$n")" &
  runners+=($!)
done <"$work/jobs.txt"
wait

failures=0
while read -r job _; do
  name=$(basename "$job" .yaml)
  summary=$work/out/$name/summary.txt
  if [ ! -s "$summary" ]; then
    echo "$name: no result (see $work/out/$name)"
    failures=$((failures + 1))
    continue
  fi
  cat "$summary"
  [ ! -f "$work/out/$name/outer-timeout" ] || cat "$work/out/$name/outer-timeout"
  head -n 1 "$summary" | grep -q "^$name: pass," || failures=$((failures + 1))
done <"$work/jobs.txt"
if [ "$failures" -ne 0 ]; then
  echo "firmware_lava: $failures of $n jobs failed; logs in $work/out"
  exit 1
fi
echo "firmware_lava: $n LAVA jobs passed on the real CSM ($((SECONDS - started))s)"
