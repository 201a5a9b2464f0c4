#!/usr/bin/env bash
# A lab of two hosts on this machine, run as a lab runs: LAVA's server
# (PostgreSQL, gunicorn, the event publisher, the scheduler) and two
# lava-workers, each with its own QEMU boards wired as a lab wires its PCs,
# each board's dictionary the lab template (tests/lava/devices/lab-pc.jinja2)
# filled in with loopback values:
#   worker marrowgate-lab-a: ser2net (telnet mode) on COM1, power through
#     pdudaemon's HTTP API (a localcmdline PDU switching the boards), and a
#     board whose PDU is unknown to pdudaemon, so its power command fails;
#   worker marrowgate-lab-b: a BMC per board (ipmi_sim), power and serial
#     over LAN through ipmitool over lanplus.
# Every job of <jobs dir> (make lab-check's: those cases.yaml marks
# lab-check, of the wirings full-media and empty-cd) is submitted once per
# console wiring, after the device type's health check has run on each
# board. While the jobs run, worker a
# is stopped in the middle of one, as a host that goes down (its lava-runs
# die with it), and started again once the server calls it Offline; the job
# it held is resubmitted. Fails unless every job but that one is Complete
# with every case passed, the jobs ran on both workers, every board is Good
# but the one without power, which is Bad and took no job, and the stopped
# worker's job ended and its devices took jobs again. It reads the server's
# answers through its API (tests/lava/lab.py).
#
# Installs what is missing (lava-server, postgresql, lavacli, ser2net,
# openipmi, ipmitool, pdudaemon, curl). Starts the database cluster when it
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
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lava_dir=$(cd "$here/../tests/lava" && pwd)
# shellcheck source=SCRIPTDIR/daemons.sh
. "$here/daemons.sh"
usage="usage: lab-check.sh <stick image> <jobs dir> <work dir>"
stick=$(realpath "${1:?$usage}")
jobs_dir=$(cd "${2:?$usage}" && pwd)
work=${3:?$usage}
# LAVA's scripts run the PATH's python3, which must be Debian's.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
python=/usr/bin/python3
timeout_seconds=${MG_LAB_TIMEOUT:-900}
kill_daemon=${MG_LAB_KILL:-}
user=marrowgate-lab
device_type=marrowgate-csm-pc
state=/var/lib/marrowgate-lab
run=$state/run
logs=$state/logs
started=$SECONDS

say() { printf 'lab-check: %s\n' "$*"; }
fail() { printf 'lab-check: %s\n' "$*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (LAVA's dispatcher and the database setup do)"
shopt -s nullglob
job_files=("$jobs_dir"/*.yaml)
[ ${#job_files[@]} -gt 0 ] || fail "no job in $jobs_dir (make lava-jobs writes them)"
# A job for a wiring that no board has would wait until the deadline.
for tag in $("$python" -c 'import sys, yaml
for path in sys.argv[1:]:
    print(*yaml.safe_load(open(path)).get("tags") or [])' "${job_files[@]}"); do
  case $tag in full-media | empty-cd) ;; *) fail "a job of $jobs_dir needs the wiring $tag, which no board of the lab has" ;; esac
done
firmware=$("$here/../csm-firmware/build.sh" --print-dir) ||
  fail "the real-CSM firmware is not built; make csm-firmware builds it (once per machine)"
[ -r "$stick" ] || fail "no stick image at $stick (make stick writes it)"
install -d -m 755 "$state" "$logs"
install -d -m 700 "$run" "$run/lavacli"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Runs a step quietly; on failure shows the end of its output and stops.
quietly() {
  local what=$1
  shift
  "$@" >"$logs/step.log" 2>&1 && return 0
  echo "lab-check: $what failed; the end of its output:" >&2
  tail -n 30 "$logs/step.log" | sed 's/^/    /' >&2
  exit 1
}

packages=(lava-server postgresql lavacli ser2net openipmi ipmitool pdudaemon curl)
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

# The cluster LAVA's configuration points at: Debian's default one.
read -r pg_version pg_cluster pg_data pg_log < <(pg_lsclusters -h | awk 'NR == 1 { print $1, $2, $6, $7 }') ||
  fail "PostgreSQL has no cluster (pg_createcluster makes one)"
lab() { "$python" "$lava_dir/lab.py" "$run/lavacli/lavacli.yaml" "$@"; }
watcher=""
ids=()
# Jobs of this run still going when it ends early: canceled on the server,
# without waiting (a worker acts on a cancel only at its next ping, up to
# 20 s): stopping the workers ends their dispatchers, and each board's stop
# its QEMU, either way.
cancel_unfinished() {
  local canceled
  [ ${#ids[@]} -gt 0 ] && daemon_alive "$run/gunicorn.pid" || return 0
  canceled=$(lab cancel "${ids[@]}" 2>/dev/null | xargs) || true
  [ -z "$canceled" ] || say "canceled the jobs not finished: $canceled"
}
# A worker and its dispatchers: each lava-run runs in a process group of
# its own and outlives the worker (a health check, say, that no cancel
# reached), so each group goes by its id too, with <signal> (TERM by
# default), then KILL after 5 s. The worker is frozen before its
# dispatchers are listed, so that it starts none after, and then killed:
# its state is made anew by each run.
stop_worker() {
  local pidfile=$1 pid since group dispatchers alive
  [ -s "$pidfile" ] || return 0
  read -r pid since _ <"$pidfile"
  rm -f "$pidfile"
  [ -n "$since" ] && [ "$(daemon_start_time "$pid")" = "$since" ] || return 0
  kill -STOP "$pid" 2>/dev/null || return 0
  dispatchers=$(ps -o pid= --ppid "$pid" || true)
  kill -KILL "$pid" 2>/dev/null || true
  for group in $dispatchers; do kill "-${2:-TERM}" -- "-$group" 2>/dev/null || true; done
  for _ in $(seq 50); do
    alive=""
    for group in $dispatchers; do kill -0 -- "-$group" 2>/dev/null && alive=$group; done
    [ -n "$alive" ] || return 0
    sleep 0.1
  done
  for group in $dispatchers; do kill -KILL -- "-$group" 2>/dev/null || true; done
}
# The daemons and boards stop side by side (one after another they took 17
# to 28 s), while the jobs are canceled through the web server, which then
# stops too.
stop_all() {
  local file board stopping=()
  [ -z "$watcher" ] || kill "$watcher" 2>/dev/null || true
  {
    cancel_unfinished
    daemon_stop "$run/gunicorn.pid"
  } &
  stopping+=($!)
  for file in "$run"/{scheduler,publisher,pdudaemon}.pid; do
    daemon_stop "$file" &
    stopping+=($!)
  done
  # The boards once no dispatcher is left to power one on again.
  {
    for file in "$run"/worker-*.pid; do stop_worker "$file" & done
    wait
    for board in "$work"/boards/*/; do
      [ -f "$board/board.conf" ] && "$lava_dir/qemu-board.sh" stop "$board" &
    done
    wait
  } &
  stopping+=($!)
  [ ${#stopping[@]} -eq 0 ] || wait "${stopping[@]}" || true
  rm -f "$run/database.pid"
  if [ -f "$run/cluster" ]; then
    pg_ctlcluster "$pg_version" "$pg_cluster" stop >/dev/null 2>&1 || true
    rm -f "$run/cluster"
  fi
}
# What an earlier run, killed outright, left running goes first.
stop_all
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 1' TERM
if [ "$(pg_lsclusters -h "$pg_version" "$pg_cluster" | awk '{ print $4 }')" != online ]; then
  quietly "starting PostgreSQL $pg_version/$pg_cluster" pg_ctlcluster "$pg_version" "$pg_cluster" start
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
    quietly "LAVA's database setup" dpkg-reconfigure -f noninteractive lava-server
  fi
  say "database ready in $((SECONDS - since))s"
fi

# The lab's administrator and its API token.
manage users details "$user" >/dev/null 2>&1 ||
  quietly "adding the user $user" manage users add --superuser --staff "$user"
token=$(manage tokens list --user "$user" --csv | tr -d '\r' | awk -F, '$3 == "lab-check" { print $2; exit }')
[ -n "$token" ] || token=$(manage tokens add --user "$user" --description lab-check)
workers=(a b)

port=$(free_port tcp)
url=http://127.0.0.1:$port/
# The tokens stay off command lines, in files only root reads; lavacli's
# messages name the API address with the token in it, so it is masked there.
install -m 600 /dev/stdin "$run/lavacli/lavacli.yaml" <<EOF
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
install -o lavaserver -g lavaserver -m 640 /dev/stdin /etc/lava-server/settings.d/50-marrowgate-lab.yaml <<EOF
# Written by marrowgate's tools/lab-check.sh for its lab.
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

# Jobs an interrupted run left unfinished, health checks included, would
# hold their boards, and a worker that still knew one would end it
# Incomplete once started, its board's health check failing the board. So
# each is ended on the server (a cancel waits for a worker that is not
# there), and the workers start with no memory of an earlier run.
for id in $(lab leftovers "$device_type"); do
  say "ending job $id, left unfinished by an earlier run"
  quietly "ending job $id" manage jobs fail "$id"
done
for w in "${workers[@]}"; do rm -rf "${state:?}/worker-$w"; done

# The device type's health check, which the scheduler runs on a board
# whose health is Unknown before it gives the board a job.
install -d /etc/lava-server/dispatcher-config/health-checks
quietly "writing the health check" "$python" "$lava_dir/lava.py" health-check \
  "/etc/lava-server/dispatcher-config/health-checks/$device_type.yaml"

# The PDU: pdudaemon on loopback, one localcmdline PDU whose outlet N runs
# qemu-board.sh on the board that <work>/outlets/N links to.
rm -rf "$work/boards" "$work/outlets"
mkdir -p "$work/boards" "$work/outlets"
"$here/../tests/legacy/make-media.sh" "$work/media"
pdu_port=$(free_port tcp)
fill "$lava_dir/devices/pdudaemon.conf" ADDRESS=127.0.0.1 PORT="$pdu_port" PDU=pdu-a \
  BOARDS="$lava_dir/qemu-board.sh" OUTLETS="$work/outlets" >"$run/pdudaemon.conf"
daemon_start "$run/pdudaemon.pid" "$logs/pdudaemon.log" pdudaemon --conf "$run/pdudaemon.conf" --loglevel INFO
daemon_wait "$run/pdudaemon.pid" 30 listening tcp "$pdu_port" || exit 1
# The BMCs' user; its password (16 characters, IPMI's most for a user of
# both its versions) only in files that root alone reads.
head -c 12 /dev/urandom | base64 | tr -d '/+=\n' | install -m 600 /dev/stdin "$run/bmc.password"

# The boards: name, worker, console, wiring (the jobs' tag), outlet. The
# last board's outlet is on a PDU that pdudaemon does not know.
boards=(
  "lab-a-pdu-full-media a ser2net full-media 1"
  "lab-a-pdu-empty-cd a ser2net empty-cd 2"
  "lab-a-pdu-unplugged a ser2net full-media 3"
  "lab-b-ipmi-full-media b ipmi full-media -"
  "lab-b-ipmi-empty-cd b ipmi empty-cd -"
)
dead_board=lab-a-pdu-unplugged
# A filled-in copy of the lab template: its values set at the top.
dictionary() {
  local pair
  for pair in "$@"; do printf "{%% set %s = '%s' %%}\n" "${pair%%=*}" "${pair#*=}"; done
  cat "$lava_dir/devices/lab-pc.jinja2"
}
names=()
good_boards=()
plan=()
# The boards come up side by side (each copies its disks, starts its
# serial server or BMC), then each gets its dictionary.
declare -A upping
for entry in "${boards[@]}"; do
  read -r name _ console wiring _ <<<"$entry"
  options=(--name "$name" --wiring "$wiring" --firmware "$firmware" --media "$work/media" --stick "$stick")
  [ "$console" = ipmi ] && options+=(--console bmc --bmc-user lava --bmc-password-file "$run/bmc.password")
  "$lava_dir/qemu-board.sh" up "$work/boards/$name" "${options[@]}" 2>"$logs/up-$name.log" &
  upping[$name]=$!
done
for entry in "${boards[@]}"; do
  read -r name w console wiring outlet <<<"$entry"
  board=$work/boards/$name
  wait "${upping[$name]}" || fail "the serial server or BMC of $name did not start: $(cat "$logs/up-$name.log")"
  if [ "$console" = ipmi ]; then
    dictionary lab_console=ipmi lab_power=ipmi lab_bmc=127.0.0.1 \
      lab_bmc_port="$(sed -n "s/^port=//p" "$board/board.conf")" lab_bmc_user=lava \
      lab_bmc_password_file="$run/bmc.password" lab_scripts="$lava_dir/devices" >"$board/device.jinja2"
    tags=("$wiring" ipmi)
  else
    pdu="pdu-a"
    [ "$name" = "$dead_board" ] && pdu="pdu-unplugged"
    ln -s "$board" "$work/outlets/$outlet"
    dictionary lab_console=ser2net lab_power=pdu lab_serial_server=127.0.0.1 \
      lab_serial_port="$(sed -n "s/^port=//p" "$board/board.conf")" lab_pdu_daemon=127.0.0.1 \
      lab_pdu_daemon_port="$pdu_port" lab_pdu="$pdu" lab_pdu_outlet="$outlet" lab_pdu_reboot_delay=0 \
      >"$board/device.jinja2"
    tags=("$wiring" ser2net-pdu)
  fi
  plan+=("$name=marrowgate-lab-$w,$board/device.jinja2,$(IFS=,; echo "${tags[*]}")")
  names+=("$name")
  [ "$name" = "$dead_board" ] || good_boards+=("$name")
done
# The server's side of it: the device type, the workers, the devices with
# their dictionaries and tags, and no device of an earlier run left active.
workers_plan=()
for w in "${workers[@]}"; do workers_plan+=("marrowgate-lab-$w=$run/worker-$w.token"); done
# Before the setup: a board's health check may be scheduled at once.
first_job=$(lab last-id)
quietly "registering the lab with the server" lab setup "$device_type" \
  "$lava_dir/device-types/$device_type.jinja2" "${workers_plan[@]}" -- "${plan[@]}"
say "boards: ${names[*]} (set up at $((SECONDS - started))s)"

start_worker() {
  daemon_start "$run/worker-$1.pid" "$logs/worker-$1.log" lava-worker --name "marrowgate-lab-$1" \
    --url "$url" --ws-url "http://127.0.0.1:$ws_port/ws/" --token-file "$run/worker-$1.token" \
    --worker-dir "$state/worker-$1" --log-file "$logs/worker-$1.log"
}
for w in "${workers[@]}"; do start_worker "$w"; done

# Every job once on each wiring.
declare -A job_file job_label
submitted=$(lab submit-all ser2net-pdu ipmi -- "${job_files[@]}") || fail "the server did not take the jobs"
while read -r id wiring file; do
  ids+=("$id")
  job_file[$id]=$file
  job_label[$id]="$(basename "$file" .yaml) on $wiring"
  say "job $id: ${job_label[$id]} submitted"
done <<<"$submitted"

deadline=$((SECONDS + timeout_seconds))
# Waits, up to the deadline, until <command> prints what the pattern matches;
# stops at once when the command exits with 3 (it has said why).
wait_for() {
  local what=$1 pattern=$2 out status
  shift 2
  while :; do
    status=0
    out=$("$@") || status=$?
    [ "$status" -ne 0 ] || ! [[ $out =~ $pattern ]] || return 0
    [ "$status" -ne 3 ] || fail "waiting for $what, stopped"
    [ "$SECONDS" -lt "$deadline" ] || fail "$what did not happen within ${timeout_seconds}s"
    # Each look is a Python start and a request: seldom enough to leave the
    # boards' QEMUs the CPU. Waited for in the background, so that a
    # signal's trap runs at once.
    sleep 2 &
    wait $!
  done
}

# The daemon MG_LAB_KILL names dies mid-run: once a board is powered on,
# so that a board's QEMU and a dispatcher must be stopped too.
if [ -n "$kill_daemon" ]; then
  wait_for "a board powered on" . compgen -G "$work/boards/*/qemu.pid"
  read -r pid _ <"$run/$kill_daemon.pid" || fail "no daemon $kill_daemon to kill"
  say "killing $kill_daemon ($pid), as MG_LAB_KILL asks"
  kill -KILL "$pid"
fi

# A worker stopped in the middle of a job, as a host that goes down: its
# dispatchers (lava-run, each in a process group of its own) die with it.
# Worker a's: its boards boot faster than the BMCs' and the other worker's
# jobs go on meanwhile. Only while it runs none but this run's jobs: a
# health check stopped so ends Incomplete, and LAVA then calls its board
# Bad until an administrator says otherwise.
w=a
running_on() { lab running "marrowgate-lab-$1" "${ids[@]}"; }
wait_for "a job running on worker $w" '[0-9]' running_on "$w"
mapfile -t victims < <(running_on "$w")
stopped_at=$SECONDS
stop_worker "$run/worker-$w.pid" KILL
say "worker $w stopped in the middle of job ${victims[*]} ($(lab show "${victims[@]}" | awk '{ print $2 }' | sort -u | xargs))"
wait_for "worker $w going Offline on the server" '^Offline' lab worker "marrowgate-lab-$w"
victim_states=$(lab show "${victims[@]}" | awk '{ print $1 ": " $2 }' | xargs)
say "the server calls worker $w Offline after $((SECONDS - stopped_at))s; its jobs then: $victim_states"
back_at=$SECONDS
start_worker "$w"
wait_for "the end of job ${victims[*]}" '^$' lab unfinished "${victims[@]}" -- "${good_boards[@]}"
say "worker $w back: job ${victims[*]} ended $((SECONDS - back_at))s later ($((SECONDS - stopped_at))s after the stop)"
for id in "${victims[@]}"; do
  lab show "$id" | awk '{ print "    job " $1 ": " $2 ", " $3 " on " $4 }'
  lab why "$id" | sed 's/^/    /'
  again=$(lab submit "${job_file[$id]}" "${job_label[$id]##* }")
  say "job $again: ${job_label[$id]} resubmitted for job $id"
  job_file[$again]=${job_file[$id]}
  job_label[$again]=${job_label[$id]}
  ids+=("$again")
done

wait_for "the end of every job" '^$' lab unfinished "${ids[@]}" -- "${good_boards[@]}"

# The verdict, from the server's answers (a few calls: each is a Python
# start).
failures=0
declare -A per_worker
judged=()
reports=()
for id in "${ids[@]}"; do
  [[ " ${victims[*]} " == *" $id "* ]] || { judged+=("$id"); reports+=("$id=${job_file[$id]}"); }
done
say "the jobs' results:"
lab report "${reports[@]}" | sed 's/^job /  job /' || failures=$((failures + 1))
while read -r id _ _ device worker; do
  per_worker[$worker]=$((${per_worker[$worker]:-0} + 1))
  [ "$device" != "$dead_board" ] || { say "job $id ran on $dead_board, which has no power"; failures=$((failures + 1)); }
done < <(lab show "${judged[@]}")
while read -r id job_state health _; do
  [ "$job_state $health" = "Finished Incomplete" ] || { say "job $id, on the stopped worker, ended $health"; failures=$((failures + 1)); }
done < <(lab show "${victims[@]}")
say "jobs per worker: $(for k in "${!per_worker[@]}"; do printf '%s %s; ' "$k" "${per_worker[$k]}"; done)"
[ ${#per_worker[@]} -eq 2 ] || { say "the jobs did not run on both workers"; failures=$((failures + 1)); }
say "boards, as the server sees them (health, state, worker):"
mapfile -t seen < <(lab device "${names[@]}")
for i in "${!names[@]}"; do
  name=${names[$i]}
  read -r health _ <<<"${seen[$i]:-}"
  printf '    %-24s %s\n' "$name" "${seen[$i]:-}"
  want=Good
  [ "$name" = "$dead_board" ] && want=Bad
  [ "${health:-}" = "$want" ] || { say "$name is ${health:-unknown}, not $want"; failures=$((failures + 1)); }
done
say "health checks:"
lab health-checks "$first_job" "${names[@]}" | sed 's/^/    /'
if [ "$failures" -ne 0 ]; then
  fail "$failures failures ($((SECONDS - started))s)"
fi
say "${#ids[@]} jobs: every lab job Complete on both wirings, every case passed; worker $w's stopped job Incomplete, resubmitted and Complete; $dead_board Bad ($((SECONDS - started))s)"
