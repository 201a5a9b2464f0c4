#!/usr/bin/env bash
# The README's two commands as a new user runs them on Debian 13: a fresh
# Debian 13 root made with mmdebstrap (the smallest system apt runs on, its
# `apt` variant, with make and git to get and run the project), this
# project cloned into it at the current commit, then `make check`, `make
# demo CLASS=HD` and `make demo CLASS=BEV` there as root, each timed; a
# demo passes when its medium's own line is on the console (the boot
# sector's for HD, the network program's that iPXE fetched for BEV). The
# root is made anew on every run and removed at the end (MG_KEEP_DEBIAN13=1
# keeps it to look into). Every process left in it is stopped by its pid
# and every mount undone, also on failure or interrupt. Needs root;
# installs mmdebstrap if missing.
# usage: check-debian13.sh <work dir>     (the output also goes to <work dir>/check.log)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)

say() { printf 'check-debian13: %s\n' "$*"; }
fail() { say "$*" >&2; exit 2; }

# shellcheck source=SCRIPTDIR/roots.sh
. "$here/roots.sh"

# shellcheck disable=SC2317  # run by the trap
leave_root() {
  trap - EXIT INT TERM HUP
  stop_processes "$root"
  unmount_under "$root"
}

clean_root() {
  stop_processes "$root"
  unmount_under "$root"
  [ -z "$(awk -v d="$root" '$5 == d || index($5, d "/") == 1' /proc/self/mountinfo)" ] || fail "$root still has mounts"
  rm -rf "$root"
}
# shellcheck disable=SC2317  # run by the trap
at_exit() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ "${MG_KEEP_DEBIAN13:-}" = 1 ]; then say "kept the root in $root"; else clean_root; fi
  exit "$status"
}
# In a mount namespace of the run's own: one command in the root, as root.
inside() {
  local status=0
  root=$1
  shift
  trap leave_root EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  # The root a mount point of its own, as a machine's is: the project's
  # own runs in it make their mounts private from there.
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    TERM="${TERM:-dumb}" /bin/sh -c "$*" &
  wait $! || status=$?
  exit "$status"
}

# A demo passes when its medium's own line is on the console: the command
# really started it (demo.sh ends well after a refusal too).
shows_medium() {
  local line
  case $1 in
    *"CLASS=HD") line='Marrowgate test medium HD: started by the BIOS from drive 0x80' ;;
    *"CLASS=BEV") line='Marrowgate test medium NET: started by the network boot, ' ;;
    *) return 0 ;;
  esac
  grep -q "^$line" "$2" || { say "'$1' did not show the line \"$line...\""; return 1; }
}

main() {
  local work log commit mirror t0 status=0 times=() command line out
  work=${1:?usage: check-debian13.sh <work dir>}
  [ "$(id -u)" -eq 0 ] || fail "needs root (mmdebstrap, mounts and chroot; the project's make check needs it there too)"
  if ! command -v mmdebstrap >/dev/null; then
    say "installing mmdebstrap with apt-get"
    apt-get update -q >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap >/dev/null ||
      fail "could not install mmdebstrap"
  fi
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  root=$work/root
  log=$work/check.log
  exec > >(tee "$log") 2>&1
  commit=$(git -C "$repo" rev-parse HEAD)
  [ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
    say "note: uncommitted changes are not in the clone; it is of commit $commit"
  mirror=$("$repo/tools/debian12-root.sh" mirror)

  clean_root
  trap at_exit EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP

  t0=$SECONDS
  say "making a fresh Debian 13 root in $root from $mirror"
  unshare --mount --propagation private mmdebstrap --variant=apt --include=make,git trixie "$root" "$mirror" \
    >"$work/mmdebstrap.log" 2>&1 || { tail -n 20 "$work/mmdebstrap.log"; fail "mmdebstrap failed"; }
  say "made in $((SECONDS - t0)) s ($(du -sh "$root" | cut -f1)); $(grep -h PRETTY_NAME "$root/etc/os-release")"
  git clone -q --no-checkout "$repo" "$root/root/marrowgate"
  git -C "$root/root/marrowgate" checkout -q --detach "$commit"
  say "cloned commit $commit into /root/marrowgate"

  for command in "make check" "make demo CLASS=HD" "make demo CLASS=BEV"; do
    say "running '$command' in the Debian 13 root"
    t0=$SECONDS
    out=$work/out.txt
    if unshare --mount --propagation private "$0" _inside "$root" "cd /root/marrowgate && $command" |
        tee "$out" && shows_medium "$command" "$out"; then
      times+=("$command: passed in $((SECONDS - t0)) s")
    else
      times+=("$command: FAILED after $((SECONDS - t0)) s")
      status=1
      break
    fi
  done
  say "CTest's summaries of make check:"
  grep -E 'tests passed|Total Test time' "$log" | sed 's/^/    /' || true
  for line in "${times[@]}"; do say "$line"; done
  exit "$status"
}

if [ "${1-}" = _inside ]; then
  shift
  inside "$@"
fi
main "$@"
