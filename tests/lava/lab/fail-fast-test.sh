#!/usr/bin/env bash
# lab-check when one of its daemons dies: the scheduler is killed once the
# jobs are submitted and a board is on (MG_LAB_KILL), and lab-check must
# fail, name the scheduler and show the end of its log, and leave none of
# the processes it started running. Prints, from the time each line of
# lab-check's output came, how long it took to name the scheduler and to
# stop after the kill.
# usage: fail-fast-test.sh <stick image> <jobs dir> <work dir> (as lab-check.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run=/var/lib/marrowgate-lab/run
out=$(mktemp)
trap 'rm -f "$out"' EXIT
fail() { echo "lab-fail-fast: $*" >&2; sed 's/^/    | /' "$out" >&2; exit 1; }
# Each line with the time it came (seconds since the epoch).
stamp() { while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }

started=$EPOCHREALTIME
set +e
MG_LAB_KILL=scheduler MG_LAB_TIMEOUT=300 "$here/lab-check.sh" "$@" 2>&1 | stamp >"$out"
status=${PIPESTATUS[0]}
set -e
stopped=$EPOCHREALTIME
[ "$status" -ne 0 ] || fail "lab-check passed with its scheduler killed"
killed=$(awk '$2 == "lab-check:" && $3 == "killing" && $4 == "scheduler" { print $1; exit }' "$out")
[ -n "$killed" ] || fail "lab-check did not get as far as the kill"
named=$(awk '$2 == "scheduler" && $3 == "(pid" && / has ended; the end of its log/ { print $1; exit }' "$out")
[ -n "$named" ] || fail "lab-check did not name the scheduler"
grep -q "^[0-9.]*     | " "$out" || fail "lab-check did not show the scheduler's log"
# Nothing lab-check started is left: no pidfile, and no board's process.
left=$(find "$run" "$3/boards" -name '*.pid' 2>/dev/null | grep -v '\.own\.pid$' || true)
[ -z "$left" ] || fail "pidfiles left after the run: $left"
# Nor a dispatcher: a lava-run outlives its worker, and is then init's
# child (other lava-runs on this machine have parents of their own).
# (ps fails when there is no lava-run at all.)
orphans=$({ ps -o pid=,ppid= -C lava-run || true; } | awk '$2 == 1 { print $1 }')
[ -z "$orphans" ] || fail "lava-run left running: $orphans"
# Nor a board's QEMU, however its power command named the board's folder
# (pdudaemon's through the outlet's link to it).
boards=$(realpath "$3")
qemus=$(pgrep -f -- "^qemu-system-x86_64 .*$boards/" || true)
[ -z "$qemus" ] || fail "a board's QEMU left running: $(ps -o pid=,args= -p "${qemus//$'\n'/,}" | cut -c1-160)"
grep -E ' lab-check: killing scheduler| has ended; ' "$out" | cut -d' ' -f2-
awk -v k="$killed" -v n="$named" -v s="$stopped" -v b="$started" 'BEGIN {
  printf "lab-fail-fast: lab-check named the scheduler %.1f s after the kill and had stopped everything %.1f s after it (%.0f s in all)\n", n - k, s - k, s - b }'
