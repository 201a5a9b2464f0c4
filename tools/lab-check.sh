#!/usr/bin/env bash
# The lab of one: LAVA's own server (PostgreSQL, gunicorn, the scheduler)
# and one worker on this machine, QEMU boards (tests/lava/qemu-board.sh) as
# the worker's devices, and every job of the QEMU board submitted with
# lavacli, scheduled, run two at a time, and judged from what the server
# reports: each job must end Complete with no case failed or missing.
# Prints, per job, its id, board, health and each case with its result.
#
# Installs lava-server, postgresql and lavacli when they are missing. Starts
# the database cluster when it is down (and stops it at the end), then
# gunicorn, the scheduler, the worker and the boards' serial servers, each
# stopped by its pid at the end. A second run reuses what the first made:
# the user and its token, the worker, the device type, the devices (updated,
# and retired when no longer a board). Needs root, as LAVA's dispatcher does.
# usage: lab-check.sh <stick image> <jobs dir> <work dir>
#   <stick image> is the boards' stick until a job writes its own (make stick
#   writes it); <jobs dir> holds the QEMU board's jobs (make lava-jobs writes
#   them); MG_LAB_TIMEOUT bounds the wait for all jobs (seconds, 1200 by
#   default).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lava_dir=$(cd "$here/../tests/lava" && pwd)
usage="usage: lab-check.sh <stick image> <jobs dir> <work dir>"
stick=$(realpath "${1:?$usage}")
jobs_dir=$(cd "${2:?$usage}" && pwd)
work=${3:?$usage}
# LAVA's scripts run the PATH's python3, which must be Debian's.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
python=/usr/bin/python3
timeout_seconds=${MG_LAB_TIMEOUT:-1200}
user=marrowgate-lab
worker=marrowgate-lab-worker
device_type=marrowgate-csm-pc
started=$SECONDS

say() { printf 'lab-check: %s\n' "$*"; }
fail() { printf 'lab-check: %s\n' "$*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (LAVA's dispatcher and the database setup do)"
shopt -s nullglob
job_files=("$jobs_dir"/*.yaml)
[ ${#job_files[@]} -gt 0 ] || fail "no job in $jobs_dir (make lava-jobs writes them)"
firmware=$("$here/../csm-firmware/build.sh" --print-dir) ||
  fail "the real-CSM firmware is not built; make csm-firmware builds it (once per machine)"
[ -r "$stick" ] || fail "no stick image at $stick (make stick writes it)"
mkdir -p "$work/logs" "$work/run"
work=$(cd "$work" && pwd)
logs=$work/logs

# Runs a step quietly; on failure shows the end of its output and stops.
quietly() {
  local what=$1
  shift
  "$@" >"$logs/step.log" 2>&1 && return 0
  echo "lab-check: $what failed; the end of its output:" >&2
  tail -n 30 "$logs/step.log" | sed 's/^/    /' >&2
  exit 1
}

packages=(lava-server postgresql lavacli)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]} with apt-get"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >"$logs/apt.log" 2>&1 || true
  quietly "apt-get install ${missing[*]}" \
    apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
  say "installed in $((SECONDS - started))s"
fi

# Everything this run starts has a pidfile in <work>/run, so that a run
# that was killed leaves nothing the next one cannot stop. The file holds
# the pid and the process's start time, which tells it from a later
# process with the same pid (gunicorn renames itself: no command line).
# (The second field, the name in brackets, may hold spaces.)
start_time() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $20 }'; }
stop_pid() {
  local pidfile=$1 pid since
  [ -s "$pidfile" ] || return 0
  read -r pid since <"$pidfile"
  rm -f "$pidfile"
  [ "$(start_time "$pid")" = "$since" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  echo "lab-check: $(basename "$pidfile" .pid) ($pid) did not stop in 15 s; killed" >&2
  kill -KILL "$pid" 2>/dev/null || true
}
spawn() {
  local name=$1
  shift
  "$@" >"$logs/$name.out" 2>&1 &
  echo "$! $(start_time $!)" >"$work/run/$name.pid"
}
services=(worker scheduler gunicorn publisher)
stop_boards() {
  local board
  for board in "$work"/boards/*/; do
    [ -f "$board/board.conf" ] && "$lava_dir/qemu-board.sh" stop "$board"
  done
}
# Jobs of this run still going when it ends early: canceled, so that the
# worker's dispatchers power their boards off before the worker stops.
ids=()
waiting=()
cancel_unfinished() {
  local id pending
  say "canceling the jobs not finished: ${waiting[*]}"
  for _ in $(seq 30); do
    pending=()
    for id in "${waiting[@]}"; do
      lavacli jobs show "$id" 2>/dev/null | grep "^state *: Finished$" >/dev/null || pending+=("$id")
    done
    [ ${#pending[@]} -eq 0 ] && return 0
    lavacli jobs cancel "${pending[@]}" >/dev/null 2>&1 || true
    sleep 2
  done
}
stop_all() {
  local name
  [ ${#waiting[@]} -eq 0 ] || cancel_unfinished
  for name in "${services[@]}"; do stop_pid "$work/run/$name.pid"; done
  stop_boards
  if [ -f "$work/run/cluster" ]; then
    pg_ctlcluster "$pg_version" "$pg_cluster" stop >/dev/null 2>&1 || true
    rm -f "$work/run/cluster"
  fi
}
# The cluster LAVA's configuration points at: Debian's default one.
read -r pg_version pg_cluster < <(pg_lsclusters -h | awk 'NR == 1 { print $1, $2 }') ||
  fail "PostgreSQL has no cluster (pg_createcluster makes one)"
stop_all
trap stop_all EXIT
trap 'exit 130' INT TERM
if [ "$(pg_lsclusters -h "$pg_version" "$pg_cluster" | awk '{ print $4 }')" != online ]; then
  quietly "starting PostgreSQL $pg_version/$pg_cluster" pg_ctlcluster "$pg_version" "$pg_cluster" start
  : >"$work/run/cluster"
fi

manage() { lava-server manage "$@"; }
# The database exists and is migrated, with the role's password the one in
# LAVA's settings (a role left by an earlier install keeps its old one).
database_ready() { manage migrate --check >/dev/null 2>&1; }
if ! database_ready; then
  say "setting up LAVA's database"
  since=$SECONDS
  dpkg-reconfigure -f noninteractive lava-server >"$logs/reconfigure.log" 2>&1 || true
  if ! database_ready; then
    password=$("$python" -c 'import sys, yaml
print(yaml.safe_load(open(sys.argv[1]))["DATABASES"]["default"]["PASSWORD"])' \
      /etc/lava-server/settings.d/00-database.yaml)
    su postgres -c "psql -q" <<<"ALTER ROLE lavaserver PASSWORD '$password';" >/dev/null
    quietly "LAVA's database setup" dpkg-reconfigure -f noninteractive lava-server
  fi
  say "database ready in $((SECONDS - since))s"
fi

# The lab's administrator and its API token, and the worker with its own.
manage users details "$user" >/dev/null 2>&1 ||
  quietly "adding the user $user" manage users add --superuser --staff "$user"
token=$(manage tokens list --user "$user" --csv | tr -d '\r' | awk -F, '$3 == "lab-check" { print $2; exit }')
[ -n "$token" ] || token=$(manage tokens add --user "$user" --description lab-check)
manage workers details "$worker" >/dev/null 2>&1 || quietly "adding the worker" manage workers add "$worker"
worker_token=$(manage workers details "$worker" | sed -n 's/^token *: //p')

free_port() { "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
url=http://127.0.0.1:$port/
# The tokens stay off command lines, in files only root reads; lavacli's
# messages name the API address with the token in it, so it is masked there.
install -d -m 700 "$work/run/lavacli"
install -m 600 /dev/stdin "$work/run/lavacli/lavacli.yaml" <<EOF
lab:
  uri: http://127.0.0.1:$port/RPC2
  username: $user
  token: $token
EOF
install -m 600 /dev/stdin "$work/run/worker.token" <<<"$worker_token"
lavacli() { XDG_CONFIG_HOME=$work/run/lavacli command lavacli --identity lab "$@" | sed "s/$token/<token>/g"; }

# Events: the server publishes each change of a job or a device, and the
# scheduler and the worker act on it at once instead of at their next
# round (20 s for the scheduler). This lab's server, so its settings.
event_port=$(free_port)
ws_port=$(free_port)
install -o lavaserver -g lavaserver -m 640 /dev/stdin /etc/lava-server/settings.d/50-marrowgate-lab.yaml <<EOF
# Written by marrowgate's tools/lab-check.sh for its lab of one.
EVENT_NOTIFICATION: true
EVENT_SOCKET: "tcp://127.0.0.1:$event_port"
EOF
# The publisher and gunicorn drop to lavaserver before they write their logs.
for log in publisher gunicorn; do install -o lavaserver -g lavaserver -m 644 /dev/null "$logs/$log.log"; done
spawn publisher lava-server manage lava-publisher --host 127.0.0.1 --port "$ws_port" \
  --log-file "$logs/publisher.log"
spawn gunicorn gunicorn3 lava_server.wsgi -u lavaserver -g lavaserver --worker-class eventlet \
  --workers 2 --bind "127.0.0.1:$port" --log-file "$logs/gunicorn.log"
spawn scheduler lava-server manage lava-scheduler --event-url "tcp://127.0.0.1:$event_port" \
  --log-file "$logs/scheduler.log"
for _ in $(seq 120); do
  lavacli system version >/dev/null 2>&1 && break
  kill -0 "$(cut -d' ' -f1 "$work/run/gunicorn.pid")" 2>/dev/null || fail "gunicorn ended; see $logs/gunicorn.out"
  sleep 0.5
done
version=$(lavacli system version 2>/dev/null) || fail "the server does not answer at $url; see $logs/gunicorn.log"
say "LAVA $version at $url (logs in $logs)"

# Jobs left unfinished by an interrupted run would hold the boards.
lavacli jobs list --limit 100 | sed -n "s/^\* \([0-9]*\): \([A-Za-z]*\),.*\[$user\].*/\1 \2/p" |
  while read -r id state; do
    [ "$state" = Finished ] && continue
    say "canceling job $id, left $state by an earlier run"
    lavacli jobs cancel "$id" >/dev/null || true
  done

lavacli device-types show "$device_type" >/dev/null 2>&1 ||
  quietly "adding the device type" lavacli device-types add "$device_type"
quietly "setting the device type's template" \
  lavacli device-types template set "$device_type" "$lava_dir/device-types/$device_type.jinja2"
# Two jobs at a time: the machine has two cores.
quietly "activating the worker" lavacli workers update "$worker" --health ACTIVE --job-limit 2

# The boards: for each wiring the jobs ask for (their tag), one board per
# job up to two, so that two jobs always find a board.
declare -A job_tag
while read -r file tag; do job_tag[$file]=$tag; done < <("$python" - "${job_files[@]}" <<'EOF'
import sys, yaml
for path in sys.argv[1:]:
    with open(path) as f:
        tags = yaml.safe_load(f).get("tags") or []
    if len(tags) != 1:
        sys.exit("lab-check: %s: one tag (the board's wiring) expected, not %s" % (path, tags))
    print(path, tags[0])
EOF
)
declare -A wanted
for file in "${job_files[@]}"; do
  tag=${job_tag[$file]}
  [ "${wanted[$tag]:-0}" -lt 2 ] && wanted[$tag]=$((${wanted[$tag]:-0} + 1))
done

rm -rf "$work/boards"
"$here/../tests/legacy/make-media.sh" "$work/media"

boards=()
for tag in $(printf '%s\n' "${!wanted[@]}" | sort); do
  for n in $(seq "${wanted[$tag]}"); do
    name=qemu-$tag-$n
    board=$work/boards/$name
    "$lava_dir/qemu-board.sh" up "$board" --name "$name" --wiring "$tag" --firmware "$firmware" \
      --media "$work/media" --stick "$stick" 2>"$logs/serve-$name.log" ||
      fail "the serial server of $name did not start: $(cat "$logs/serve-$name.log")"
    if lavacli devices show "$name" >/dev/null 2>&1; then
      quietly "updating device $name" lavacli devices update "$name" --worker "$worker" --health GOOD
    else
      quietly "adding device $name" \
        lavacli devices add "$name" --type "$device_type" --worker "$worker" --health GOOD
    fi
    quietly "setting the dictionary of $name" lavacli devices dict set "$name" "$board/$name.jinja2"
    mapfile -t have < <(lavacli devices tags list "$name" | sed -n 's/^\* //p')
    for old in "${have[@]}"; do
      [ "$old" = "$tag" ] || quietly "untagging $name" lavacli devices tags delete "$name" "$old"
    done
    if [[ " ${have[*]} " != *" $tag "* ]]; then
      lavacli tags show "$tag" >/dev/null 2>&1 || quietly "adding the tag $tag" lavacli tags add "$tag"
      quietly "tagging $name" lavacli devices tags add "$name" "$tag"
    fi
    boards+=("$name")
  done
done
# Devices of an earlier run that are no longer boards must not take jobs.
for name in $(lavacli workers show "$worker" --yaml | sed -n 's/^devices: \[\(.*\)\]$/\1/p' | tr -d ','); do
  [[ " ${boards[*]} " == *" $name "* ]] && continue
  lavacli devices show "$name" | grep "^health *: Retired$" >/dev/null && continue
  say "retiring device $name, no longer a board"
  quietly "retiring $name" lavacli devices update "$name" --health RETIRED
done
say "boards: ${boards[*]} (set up at $((SECONDS - started))s)"

spawn worker lava-worker --name "$worker" --url "$url" --ws-url "http://127.0.0.1:$ws_port/ws/" \
  --token-file "$work/run/worker.token" --log-file "$logs/worker.log"

for file in "${job_files[@]}"; do
  id=$(lavacli jobs submit "$file") || fail "lavacli did not take $file"
  ids+=("$id")
  waiting+=("$id")
  say "job $id: $(basename "$file" .yaml) submitted (tag ${job_tag[$file]})"
done

# Waits until every job has finished; cancels those still going at the
# deadline, and gives them two minutes more to end.
deadline=$((SECONDS + timeout_seconds))
canceled=""
while :; do
  listing=$(lavacli jobs list --limit 100)
  pending=()
  for id in "${ids[@]}"; do
    grep -q "^\* $id: Finished," <<<"$listing" || pending+=("$id")
  done
  waiting=("${pending[@]}")
  [ ${#pending[@]} -eq 0 ] && break
  if [ "$SECONDS" -ge "$deadline" ]; then
    [ -z "$canceled" ] || fail "jobs ${pending[*]} did not end, even canceled"
    say "jobs ${pending[*]} not finished within ${timeout_seconds}s: canceled"
    lavacli jobs cancel "${pending[@]}" >/dev/null || true
    canceled=1
    deadline=$((SECONDS + 120))
  fi
  sleep 5
done

field() { sed -n "s/^$1 *: //p" <<<"$show"; }
failures=0
for i in "${!ids[@]}"; do
  id=${ids[$i]}
  file=${job_files[$i]}
  show=$(lavacli jobs show "$id")
  health=$(field Health)
  say "job $id $(basename "$file" .yaml) on $(field device), $(field 'start time' | cut -c10-) to $(field 'end time' | cut -c10-): $health"
  # The job's own cases, in their order, and any of LAVA's that failed.
  mapfile -t expected < <("$python" - "$file" <<'EOF'
import sys, yaml
with open(sys.argv[1]) as f:
    job = yaml.safe_load(f)
for action in job["actions"]:
    for test in action.get("test", {}).get("interactive", []):
        for step in test["script"]:
            if "name" in step:
                print("%s.%s" % (test["name"], step["name"]))
EOF
  )
  # "* 0_<test>.<case> [pass]": the suite is the test's name after its index.
  declare -A result=()
  while read -r case_name value; do
    result[$case_name]=$value
  done < <(lavacli results "$id" | sed -n 's/^\* [0-9]*_\?\(.*\) \[\(.*\)\]$/\1 \2/p')
  bad=0
  for entry in "${expected[@]}"; do
    value=${result[$entry]:-missing}
    printf '    %-50s %s\n' "${entry#*.}" "$value"
    [ "$value" = pass ] || bad=1
  done
  for case_name in $(printf '%s\n' "${!result[@]}" | sort); do
    [[ $case_name == lava.* ]] && [ "${result[$case_name]}" = fail ] &&
      printf '    %-50s %s\n' "$case_name" fail
  done
  if [ "$health" != Complete ] || [ "$bad" -ne 0 ]; then
    failures=$((failures + 1))
    comment=$(field failure)
    [ -z "$comment" ] || echo "    LAVA says: $comment"
    echo "    the console's last lines:"
    # (The log keeps the terminal's control sequences without their escape.)
    lavacli jobs logs "$id" --filters target 2>/dev/null | tail -n 15 |
      sed -E 's/^[0-9T:-]+ //; s/\x1b?\[[0-9;=?]*[A-Za-z]//g; s/\\"/"/g; s/^/    | /'
  fi
done
if [ "$failures" -ne 0 ]; then
  fail "$failures of ${#ids[@]} jobs failed ($((SECONDS - started))s)"
fi
say "${#ids[@]} jobs Complete, every case passed, on ${#boards[@]} boards ($((SECONDS - started))s)"
