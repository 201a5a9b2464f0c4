#!/usr/bin/env bash
# A lab of two hosts on this machine, run as a lab runs: LAVA's server
# (PostgreSQL, gunicorn, the event publisher, the scheduler) and two
# lava-workers, each with its own QEMU boards wired as a lab wires its PCs
# (topology.yaml): ser2net (telnet mode) on COM1 and power through
# pdudaemon's HTTP API, or a BMC (ipmi_sim) for power and serial over LAN.
# This script installs what is missing, starts the daemons, the boards and
# the workers, and stops everything; lab.py registers the lab with the
# server, runs the scenario (the jobs of <jobs dir> once per console wiring,
# the boards with a fault, a worker stopped mid-job) and judges it from the
# server's answers.
#
# Installs what is missing (lava-server, postgresql, lavacli, ser2net,
# openipmi, ipmitool, pdudaemon). Starts the database cluster when it
# is down (and stops it at the end). Every daemon it starts, the boards'
# serial servers and BMCs too, is watched: when one ends, lab-check names
# it, shows the end of its log and stops. Everything is stopped by its pid
# at the end, whatever happened. State, pidfiles and logs live in
# /var/lib/marrowgate-lab (the scheduler runs as lavaserver, which cannot
# reach a checkout in a private folder); the boards in <work dir>/boards.
# Needs root, as LAVA's dispatcher does.
# usage: lab-check.sh <stick image> <jobs dir> <work dir>
#   MG_LAB_TIMEOUT bounds the wait for all jobs (seconds, 900 by default);
#   MG_LAB_KILL=<daemon> kills that daemon (scheduler, gunicorn, worker-a,
#   ...) once the jobs are submitted and a board is on, to show that
#   lab-check then stops.
# lab.py acts on the daemons through `lab-check.sh control`:
#   control worker-stop|worker-start <worker>, control kill <daemon>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lava_dir=$(cd "$here/.." && pwd)
# shellcheck source=SCRIPTDIR/../../../tools/daemons.sh
. "$here/../../../tools/daemons.sh"
# LAVA's scripts run the PATH's python3, which must be Debian's.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
python=/usr/bin/python3
state=/var/lib/marrowgate-lab
run=$state/run
logs=$state/logs
topology=$here/topology.yaml

say() { printf 'lab-check: %s\n' "$*"; }
fail() { printf 'lab-check: %s\n' "$*" >&2; exit 1; }

# A worker: lava-worker with its own folder, on this lab's server.
start_worker() {
  local url ws_url
  read -r url ws_url <"$run/server"
  daemon_start "$run/$1.pid" "$logs/$1.log" lava-worker --name "$1" --url "$url" --ws-url "$ws_url" \
    --token-file "$run/$1.token" --worker-dir "$state/$1" --log-file "$logs/$1.log"
}
# A worker and its dispatchers: each lava-run runs in a process group of
# its own and outlives the worker (a health check, say, that no cancel
# reached), so each group goes by its id too, with <signal> (TERM by
# default), then KILL after 5 s. The worker is frozen before its
# dispatchers are listed, so that it starts none after, and then killed:
# its state is made anew by each run.
stop_worker() {
  local pidfile=$1 pid since dispatchers group
  [ -s "$pidfile" ] || return 0
  read -r pid since _ <"$pidfile"
  rm -f "$pidfile"
  [ -n "$since" ] && [ "$(daemon_start_time "$pid")" = "$since" ] || return 0
  kill -STOP "$pid" 2>/dev/null || return 0
  dispatchers=$(ps -o pid= --ppid "$pid" || true)
  kill -KILL "$pid" 2>/dev/null || true
  local groups=()
  for group in $dispatchers; do groups+=("-$group"); done
  stop_processes_by_id "${2:-TERM}" 5 "${groups[@]}" || true
}

# What lab.py asks of the daemons in the middle of a run.
if [ "${1-}" = control ]; then
  case ${2-}:${3-} in
    worker-stop:?*) stop_worker "$run/$3.pid" KILL ;;
    worker-start:?*) start_worker "$3" ;;
    kill:?*)
      read -r pid _ <"$run/$3.pid" || fail "no daemon $3 to kill"
      say "killing $3 ($pid), as MG_LAB_KILL asks"
      kill -KILL "$pid"
      ;;
    *) fail "usage: lab-check.sh control worker-stop|worker-start <worker> | kill <daemon>" ;;
  esac
  exit 0
fi

usage="usage: lab-check.sh <stick image> <jobs dir> <work dir>"
stick=$(realpath "${1:?$usage}")
jobs_dir=$(cd "${2:?$usage}" && pwd)
work=${3:?$usage}
timeout_seconds=${MG_LAB_TIMEOUT:-900}
user=marrowgate-lab
started=$SECONDS
[ "$(id -u)" -eq 0 ] || fail "needs root (LAVA's dispatcher and the database setup do)"
firmware=$("$lava_dir/../../csm-firmware/build.sh" --print-dir) ||
  fail "the real-CSM firmware is not built; make csm-firmware builds it (once per machine)"
[ -r "$stick" ] || fail "no stick image at $stick (make stick writes it)"
install -d -m 755 "$state" "$logs"
install -d -m 700 "$run" "$run/lavacli"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# A step whose output matters only when it fails.
step() {
  local what=$1
  shift
  quietly "lab-check: $what" "$logs/step.log" "$@" || exit 1
}

packages=(lava-server postgresql lavacli ser2net openipmi ipmitool pdudaemon)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]} with apt-get"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >"$logs/apt.log" 2>&1 || true
  step "apt-get install ${missing[*]}" \
    apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
  say "installed in $((SECONDS - started))s"
fi

# The cluster LAVA's configuration points at: Debian's default one.
read -r pg_version pg_cluster pg_data pg_log < <(pg_lsclusters -h | awk 'NR == 1 { print $1, $2, $6, $7 }') ||
  fail "PostgreSQL has no cluster (pg_createcluster makes one)"
lab() { "$python" "$here/lab.py" "$@"; }
watcher=""
scenario=""
# The daemons and boards stop side by side (one after another they took 17
# to 28 s); the jobs still going end with their workers' dispatchers and
# each board's stop its QEMU.
stop_all() {
  local file board stopping=()
  [ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true
  [ -z "$scenario" ] || kill "$scenario" 2>/dev/null || true
  for file in "$run"/{gunicorn,scheduler,publisher,pdudaemon}.pid; do
    daemon_stop "$file" &
    stopping+=($!)
  done
  # The boards once no dispatcher is left to power one on again.
  {
    for file in "$run"/marrowgate-lab-*.pid; do stop_worker "$file" & done
    wait
    for board in "$work"/boards/*/; do
      [ -f "$board/board.conf" ] && "$lava_dir/qemu-board.sh" stop "$board" &
    done
    wait
  } &
  stopping+=($!)
  wait "${stopping[@]}" || true
  rm -f "$run/database.pid"
  if [ -f "$run/cluster" ]; then
    pg_ctlcluster "$pg_version" "$pg_cluster" stop >/dev/null 2>&1 || true
    rm -f "$run/cluster"
  fi
}
# What an earlier run, killed outright, left running goes first.
shopt -s nullglob
stop_all
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 1' TERM
if [ "$(pg_lsclusters -h "$pg_version" "$pg_cluster" | awk '{ print $4 }')" != online ]; then
  step "starting PostgreSQL $pg_version/$pg_cluster" pg_ctlcluster "$pg_version" "$pg_cluster" start
  : >"$run/cluster"
fi
daemon_adopt "$run/database.pid" "$(head -n 1 "$pg_data/postmaster.pid")" "$pg_log"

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
    step "LAVA's database setup" dpkg-reconfigure -f noninteractive lava-server
  fi
  say "database ready in $((SECONDS - since))s"
fi

# The lab's administrator and its API token.
manage users details "$user" >/dev/null 2>&1 ||
  step "adding the user $user" manage users add --superuser --staff "$user"
token=$(manage tokens list --user "$user" --csv | tr -d '\r' | awk -F, '$3 == "lab-check" { print $2; exit }')
[ -n "$token" ] || token=$(manage tokens add --user "$user" --description lab-check)

port=$(free_port tcp)
url=http://127.0.0.1:$port/
# The tokens stay off command lines, in files only root reads; lavacli's
# messages name the API address with the token in it, so it is masked there.
identity=$run/lavacli/lavacli.yaml
install -m 600 /dev/stdin "$identity" <<EOF
lab:
  uri: http://127.0.0.1:$port/RPC2
  username: $user
  token: $token
EOF
lavacli() { XDG_CONFIG_HOME=$run/lavacli command lavacli --identity lab "$@" | sed "s/$token/<token>/g"; }

# Events: the server publishes each change of a job or a device, and the
# scheduler and the workers act on it at once instead of at their next
# round (20 s). This lab's server, so its settings.
event_port=$(free_port tcp)
ws_port=$(free_port tcp)
echo "$url http://127.0.0.1:$ws_port/ws/" >"$run/server"
install -o lavaserver -g lavaserver -m 640 /dev/stdin /etc/lava-server/settings.d/50-marrowgate-lab.yaml <<EOF
# Written by marrowgate's tests/lava/lab/lab-check.sh for its lab.
EVENT_NOTIFICATION: true
EVENT_SOCKET: "tcp://127.0.0.1:$event_port"
EOF
# The server's daemons drop to lavaserver before they write their logs.
for log in publisher gunicorn scheduler; do install -o lavaserver -g lavaserver -m 644 /dev/null "$logs/$log.log"; done
daemon_start "$run/publisher.pid" "$logs/publisher.log" lava-server manage lava-publisher \
  --host 127.0.0.1 --port "$ws_port" --log-file "$logs/publisher.log"
daemon_start "$run/gunicorn.pid" "$logs/gunicorn.out" gunicorn3 lava_server.wsgi -u lavaserver -g lavaserver \
  --worker-class eventlet --workers 2 --graceful-timeout 2 --bind "127.0.0.1:$port" --log-file "$logs/gunicorn.log"
daemon_start "$run/scheduler.pid" "$logs/scheduler.log" lava-server manage lava-scheduler \
  --event-url "tcp://127.0.0.1:$event_port" --log-file "$logs/scheduler.log"
daemon_wait "$run/publisher.pid" 60 listening tcp "$event_port" || exit 1
daemon_wait "$run/gunicorn.pid" 60 lavacli system version || exit 1
# From here on, a daemon that ends stops the run.
daemon_watch $$ "$run/*.pid" "$work/boards/*/ser2net.pid" "$work/boards/*/bmc.pid" "$work/boards/*/com1.pid" &
watcher=$!
say "LAVA $(lavacli system version) at $url (logs in $logs)"

# The device type's health check, which the scheduler runs on a board
# whose health is Unknown before it gives the board a job.
device_type=$(sed -n 's/^device_type: //p' "$topology")
install -d /etc/lava-server/dispatcher-config/health-checks
step "writing the health check" "$python" "$lava_dir/lava.py" health-check \
  "/etc/lava-server/dispatcher-config/health-checks/$device_type.yaml"

# The PDU: pdudaemon on loopback, one localcmdline PDU whose outlet N runs
# qemu-board.sh on the board that <work>/outlets/N links to (lab.py links
# them).
rm -rf "$work/boards" "$work/outlets"
mkdir -p "$work/boards" "$work/outlets"
"$lava_dir/../legacy/make-media.sh" "$work/media"
pdu_port=$(free_port tcp)
fill "$lava_dir/equipment/pdudaemon.conf" ADDRESS=127.0.0.1 PORT="$pdu_port" PDU=pdu-a \
  BOARDS="$lava_dir/qemu-board.sh" OUTLETS="$work/outlets" >"$run/pdudaemon.conf"
daemon_start "$run/pdudaemon.pid" "$logs/pdudaemon.log" pdudaemon --conf "$run/pdudaemon.conf" --loglevel INFO
daemon_wait "$run/pdudaemon.pid" 30 listening tcp "$pdu_port" || exit 1
# The BMCs' user; its password (16 characters, IPMI's most for a user of
# both its versions) only in files that root alone reads.
head -c 12 /dev/urandom | base64 | tr -d '/+=\n' | install -m 600 /dev/stdin "$run/bmc.password"

# The boards come up side by side (each copies its disks, starts its
# serial server or BMC).
declare -A upping
mapfile -t boards < <(lab boards "$topology")
for entry in "${boards[@]}"; do
  read -r name console media <<<"$entry"
  options=(--name "$name" --wiring "$media" --firmware "$firmware" --media "$work/media" --stick "$stick")
  [ "$console" = bmc ] && options+=(--console bmc --bmc-user lava --bmc-password-file "$run/bmc.password")
  "$lava_dir/qemu-board.sh" up "$work/boards/$name" "${options[@]}" 2>"$logs/up-$name.log" &
  upping[$name]=$!
done
for entry in "${boards[@]}"; do
  read -r name _ <<<"$entry"
  wait "${upping[$name]}" || fail "the serial server or BMC of $name did not start: $(cat "$logs/up-$name.log")"
done
# The server's side of it, and the faults set up before their health checks.
step "registering the lab with the server" lab setup "$topology" --identity "$identity" --work "$work" \
  --run "$run" --pdu-port "$pdu_port" --scripts "$lava_dir/worker"
cat "$logs/step.log"
say "boards up and registered at $((SECONDS - started))s"
# The workers start with no memory of an earlier run: a worker that still
# knew an earlier run's health check would end it Incomplete at its start.
for worker in $(sed -n 's/^workers: \[\(.*\)\]/\1/p' "$topology" | tr -d ,); do
  rm -rf "${state:?}/$worker"
  start_worker "$worker"
done

# The scenario and the verdict; in the background, so that a signal's trap
# (the watcher's, say) runs at once.
kill_option=()
[ -z "${MG_LAB_KILL:-}" ] || kill_option=(--kill "$MG_LAB_KILL")
lab run "$topology" --identity "$identity" --work "$work" --run "$run" --control "$0 control" \
  --jobs "$jobs_dir" --timeout "$timeout_seconds" "${kill_option[@]}" &
scenario=$!
status=0
wait "$scenario" || status=$?
scenario=""
say "($((SECONDS - started))s in all)"
exit "$status"
