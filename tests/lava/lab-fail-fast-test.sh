#!/usr/bin/env bash
# lab-check when one of its daemons dies: the scheduler is killed once the
# jobs are submitted (MG_LAB_KILL), and lab-check must fail, name the
# scheduler and show the end of its log, and leave none of the processes it
# started running. Prints how long lab-check took to stop after the kill.
# usage: lab-fail-fast-test.sh <stick image> <jobs dir> <work dir> (as lab-check.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run=/var/lib/marrowgate-lab/run
out=$(mktemp)
trap 'rm -f "$out"' EXIT
fail() { echo "lab-fail-fast: $*" >&2; sed 's/^/    | /' "$out" >&2; exit 1; }

status=0
MG_LAB_KILL=scheduler MG_LAB_TIMEOUT=300 "$here/../../tools/lab-check.sh" "$@" >"$out" 2>&1 || status=$?
stopped=$SECONDS
[ "$status" -ne 0 ] || fail "lab-check passed with its scheduler killed"
grep -q "^lab-check: killing scheduler" "$out" || fail "lab-check did not get as far as the kill"
grep -q "^scheduler (pid [0-9]*) has ended; the end of its log" "$out" ||
  fail "lab-check did not name the scheduler"
grep -q "^    | " "$out" || fail "lab-check did not show the scheduler's log"
# Nothing lab-check started is left: no pidfile, and no board's process.
left=$(find "$run" "$3/boards" -name '*.pid' 2>/dev/null | grep -v 'ser2net.own.pid' || true)
[ -z "$left" ] || fail "pidfiles left after the run: $left"
# Nor a dispatcher: a lava-run outlives its worker, and is then init's
# child (other lava-runs on this machine have parents of their own).
orphans=$(ps -o pid=,ppid= -C lava-run | awk '$2 == 1 { print $1 }')
[ -z "$orphans" ] || fail "lava-run left running: $orphans"
# The kill's time, as lab-check's own clock counts it, to the end.
sed -n 's/^lab-check: killing scheduler/&/p; /has ended/p' "$out"
echo "lab-fail-fast: lab-check failed naming the scheduler and stopped everything (status $status, $stopped s in all)"
