# shellcheck shell=bash
# The roots a tool makes (a Debian root for a part the host lacks, a fresh
# Debian root to try the project in): what is left in one is found and
# undone here. Sourced by tools/debian12-root.sh and tools/check-debian13.sh,
# each with its own say.

# shellcheck source=SCRIPTDIR/daemons.sh
. "$(dirname "${BASH_SOURCE[0]}")/daemons.sh"

# Mount points at or under a folder, deepest last, in this namespace.
mounts_under() { awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo; }

# Undoes every mount at or under a folder, deepest first.
unmount_under() {
  local target
  mounts_under "$1" | tac | while read -r target; do
    umount "$target" 2>/dev/null || umount -l "$target" || say "could not unmount $target"
  done
}

# stop_processes <folder> [<mount namespace>]: stops, by pid, every process
# whose root is the folder or one inside it (a root made in a root), and,
# given a namespace, whose mounts are that one's: what a run left there.
stop_processes() {
  local dir=$1 ns=${2-} pid proc where pids=()
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    where=$(readlink "$proc/root" 2>/dev/null) || continue
    case $where in "$dir" | "$dir"/*) ;; *) continue ;; esac
    [ -z "$ns" ] || [ "$(readlink "$proc/ns/mnt" 2>/dev/null)" = "$ns" ] || continue
    pids+=("$pid")
  done
  [ ${#pids[@]} -gt 0 ] || return 0
  say "stopping what is left in the root: $(ps -o pid=,comm= -p "${pids[*]}" | tr -s ' \n' ' ')"
  stop_processes_by_id TERM 5 "${pids[@]}" || true
}
