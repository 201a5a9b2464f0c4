# shellcheck shell=bash
# The processes the project's scripts start, in a few small pieces: wait
# until something holds, stop processes by their ids, run a step quietly;
# and for daemons, start one with a pidfile, wait until it answers, watch a
# set of them, stop one by its pidfile. Sourced by every script that starts
# or stops processes (tests/lava/lab/lab-check.sh, tests/lava/qemu-board.sh,
# tests/lava/run-lava-test.sh, tools/roots.sh), with fill, which writes
# settings files.
#
# A pidfile holds "<pid> <start time> <log>", whoever started the process
# (daemon_adopt takes one a daemon wrote itself). The start time tells the
# process from a later one that got the same pid (gunicorn renames itself,
# so the command line cannot); the log is what is shown when it ends. A
# daemon's name is its pidfile's name without ".pid".

# wait_until <seconds> <command>...: runs the command every 0.1 s until it
# succeeds (status 0) or the time is up (status 1).
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Whether every process is gone; an id "-N" is process group N. A zombie
# has ended (daemons are reaped by init, maybe late).
processes_gone() {
  local id
  for id; do
    if [[ $id == -* ]]; then
      kill -0 -- "$id" 2>/dev/null && return 1
    else
      [ -z "$(daemon_start_time "$id")" ] || return 1
    fi
  done
  return 0
}

# stop_processes_by_id <signal> <seconds> <id>...: sends the signal to
# each process (or group, "-N"), waits until all are gone, and sends KILL
# to what is left after the seconds.
stop_processes_by_id() {
  local signal=$1 seconds=$2
  shift 2
  [ $# -gt 0 ] || return 0
  kill "-$signal" -- "$@" 2>/dev/null || true
  wait_until "$seconds" processes_gone "$@" && return 0
  kill -KILL -- "$@" 2>/dev/null || true
  return 1
}

# quietly <what> <log> <command>...: runs a step with its output in the
# log; when it fails, says so with the log's last lines and fails.
quietly() {
  local what=$1 log=$2
  shift 2
  "$@" >"$log" 2>&1 && return 0
  echo "$what failed; the end of its output ($log):" >&2
  tail -n 30 "$log" | sed 's/^/    /' >&2
  return 1
}

# The process's start time (clock ticks since boot), empty once it is gone
# or a zombie. The name in brackets, the second field, may hold spaces.
daemon_start_time() {
  local stat
  stat=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 0
  case $stat in Z* | X*) return 0 ;; esac
  awk '{ print $20 }' <<<"$stat"
}

# daemon_start <pidfile> <log> <command>...: starts the command in the
# background, its output appended to the log.
daemon_start() {
  local pidfile=$1 log=$2
  shift 2
  "$@" </dev/null >>"$log" 2>&1 &
  echo "$! $(daemon_start_time $!) $log" >"$pidfile"
  # Its end is reported by its watcher, not by the shell as a job's.
  disown $!
}

# daemon_adopt <pidfile> <pid> <log>: a daemon started otherwise (one that
# forks itself), to watch and stop like the others.
daemon_adopt() { echo "$2 $(daemon_start_time "$2") $3" >"$1"; }

daemon_alive() {
  local pid since _
  [ -s "$1" ] || return 1
  read -r pid since _ <"$1"
  [ -n "$since" ] && [ "$(daemon_start_time "$pid")" = "$since" ]
}

# Says that the daemon ended and shows the end of its log.
daemon_report() {
  local pid _ log
  read -r pid _ log <"$1" || return 0
  echo "$(basename "$1" .pid) (pid $pid) has ended; the end of its log, $log:"
  tail -n 15 "$log" 2>/dev/null | sed 's/^/    | /'
}

# daemon_wait <pidfile> <seconds> <probe>...: until the probe succeeds;
# fails, saying why, when the daemon ends first or the time is up.
daemon_wait() {
  local pidfile=$1 seconds=$2
  shift 2
  # shellcheck disable=SC2317  # called by wait_until
  answers_or_ended() { "$@" >/dev/null 2>&1 || ! daemon_alive "$pidfile"; }
  if ! wait_until "$seconds" answers_or_ended "$@"; then
    echo "$(basename "$pidfile" .pid) does not answer ($*) after ${seconds}s" >&2
    return 1
  fi
  daemon_alive "$pidfile" && return 0
  daemon_report "$pidfile" >&2
  return 1
}

# daemon_stop <pidfile> [<seconds>]: TERM, KILL after the seconds (15 by
# default), and waits until it is gone. The pidfile goes first, so that a
# watcher takes this for no death.
daemon_stop() {
  local pidfile=$1 pid since _
  [ -s "$pidfile" ] || return 0
  read -r pid since _ <"$pidfile"
  rm -f "$pidfile"
  [ -n "$since" ] && [ "$(daemon_start_time "$pid")" = "$since" ] || return 0
  stop_processes_by_id TERM "${2:-15}" "$pid" ||
    echo "$(basename "$pidfile" .pid) ($pid) did not stop in ${2:-15} s; killed" >&2
}

# daemon_watch <target pid> <pidfile glob>...: run in the background. Once
# a second, looks at every pidfile the globs match; when one's daemon has
# ended, reports it and sends TERM to the target. Ends with the target.
daemon_watch() {
  local target=$1 pattern file
  shift
  while kill -0 "$target" 2>/dev/null; do
    for pattern in "$@"; do
      # shellcheck disable=SC2086  # the glob is meant to expand
      for file in $pattern; do
        [ -s "$file" ] || continue
        daemon_alive "$file" && continue
        # Stopped on purpose meanwhile: its pidfile is gone.
        [ -s "$file" ] || continue
        daemon_report "$file" >&2
        kill -TERM "$target" 2>/dev/null
        return 0
      done
    done
    sleep 1
  done
}

# listening tcp|udp <port>: whether a socket on 127.0.0.1:<port> is
# listening (tcp) or bound (udp).
listening() {
  local state=0A
  [ "$1" = udp ] && state=07
  grep -q "^ *[0-9]*: 0100007F:$(printf '%04X' "$2") 00000000:0000 $state " "/proc/net/$1"
}

free_port() {
  /usr/bin/python3 -c 'import socket, sys
s = socket.socket(type=socket.SOCK_DGRAM if sys.argv[1] == "udp" else socket.SOCK_STREAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])' "${1:-tcp}"
}

# fill <settings file> NAME=value...: prints the file with each @NAME@
# replaced by its value (the lab's settings in tests/lava/devices/).
fill() {
  local file=$1 script="" pair
  shift
  for pair in "$@"; do script+="s|@${pair%%=*}@|${pair#*=}|g;"; done
  sed "$script" "$file"
}
