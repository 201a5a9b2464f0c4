#!/usr/bin/env bash
# A minimal Debian 12 root for the two parts of the rig that only Debian 12
# has: the toolchain that builds edk2 2022.11 (gcc 12, Python 3.11 with
# distutils) and LAVA's dispatcher (Debian 13 packages neither server nor
# dispatcher). Made once with mmdebstrap from the Debian mirror the host's
# apt uses, kept as a plain folder beside the firmware cache, made again
# when its package list changes. On Debian 12 the host does both itself and
# no root is made.
# usage:
#   debian12-root.sh for firmware|lava [--bind DIR]... -- CMD [ARG]...
#       runs CMD on the host where the host can do that part, else as run does
#   debian12-root.sh run [--bind DIR]... -- CMD [ARG]...
#       runs CMD in the root (made first if need be) as the caller, with the
#       project's folder and each DIR bound at the same paths
#   debian12-root.sh needs firmware|lava
#       says why the host needs the root for that part; status 1 if it does not
#   debian12-root.sh make | remove | path | mirror | release
#       makes the root if missing or out of date; removes it as a whole;
#       prints its folder; prints the Debian mirror the host's apt uses;
#       prints the host's Debian release (bookworm, trixie...): the one
#       place the project reads it
#   debian12-root.sh packages [firmware|lava]
#       prints the packages a part needs (without one: the root's list)
# MG_DEBIAN12_ROOT=always uses the root on Debian 12 too (to try it there).
# Each run has a mount namespace of its own: its mounts are never seen by
# the host, and are undone, with every process left in the root stopped by
# its pid, when CMD ends, fails or is interrupted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
root=${MG_DEBIAN12_ROOT_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/marrowgate/debian12-root}
stamp=.marrowgate-root
# What the firmware recipe builds with (csm-firmware/build.sh installs the
# same on a Debian 12 host: this is the one list), and what lava-run, its
# console (telnet) and the boards' power commands (qemu-board.sh: QEMU with
# its BIOS and iPXE ROMs, ps) need.
# Recommends stay out (mmdebstrap's default).
firmware_packages=(build-essential dpkg-dev nasm acpica-tools uuid-dev python3 python3-distutils
                   python-is-python3)
lava_packages=(lava-dispatcher telnet qemu-system-x86 procps)
packages=("${firmware_packages[@]}" "${lava_packages[@]}")

say() { printf 'debian12-root: %s\n' "$*" >&2; }
fail() { say "$*"; exit 2; }
release() { sed -n 's/^VERSION_CODENAME=//p' /etc/os-release | tr -d '"'; }
forced() { [ "${MG_DEBIAN12_ROOT:-}" = always ]; }

# Why the host cannot do a part itself; nothing (status 1) when it can.
lacks() {
  forced && { echo "MG_DEBIAN12_ROOT=always"; return 0; }
  [ "$(release)" != bookworm ] || return 1
  case $1 in
    firmware) echo "edk2 2022.11 builds with Debian 12's gcc 12 and Python's distutils, which $(release) lacks" ;;
    lava)
      if command -v lava-run >/dev/null && /usr/bin/python3 -c 'import lava_common' 2>/dev/null; then return 1; fi
      echo "$(release) has no LAVA dispatcher" ;;
    *) fail "no part '$1' (firmware or lava)" ;;
  esac
}

# The URI of the host's Debian archive: the deb source of its own release's
# main component (security and third-party sources aside).
mirror() {
  [ -z "${MG_DEBIAN_MIRROR:-}" ] || { echo "$MG_DEBIAN_MIRROR"; return; }
  local found
  # shellcheck disable=SC2016  # apt's own $(FIELD) placeholders
  found=$(apt-get indextargets --no-release-info --format '$(TARGET_OF) $(RELEASE) $(COMPONENT) $(REPO_URI)' |
    awk -v r="$(release)" '$1 == "deb" && $2 == r && $3 == "main" { print $4; exit }')
  [ -n "$found" ] || fail "no Debian mirror for $(release) main in apt's sources (MG_DEBIAN_MIRROR names one)"
  echo "$found"
}

# Privileged actions run as root; the caller's ids and the project's
# variables come along.
as_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  command -v sudo >/dev/null || fail "needs root (mounts and chroot) and there is no sudo"
  local var env=(MG_DEBIAN12_ROOT_DIR="$root" MG_ROOT_USER="$(id -u):$(id -g)")
  for var in ${!MG_*}; do
    case $var in MG_ROOT_USER | MG_DEBIAN12_ROOT_DIR) ;; *) env+=("$var=${!var}") ;; esac
  done
  exec sudo env "${env[@]}" "$0" "$@"
}

# shellcheck source=SCRIPTDIR/roots.sh
. "$here/roots.sh"

remove_folder() {
  local dir=$1
  [ -e "$dir" ] || return 0
  [ -z "$(mounts_under "$dir")" ] || fail "$dir has mounts; not removing it"
  rm -rf --one-file-system "$dir"
}

wanted_packages() { printf 'bookworm %s\n' "${packages[*]}"; }
fresh() { [ -f "$root/$stamp" ] && [ "$(cat "$root/$stamp")" = "$(wanted_packages)" ]; }

# Under an exclusive lock: makes the root if it is missing or its package
# list changed. Said once, with why, its size and its time.
make_root() {
  fresh && return 0
  local why=() part reason url t0=$SECONDS log=$root.log
  for part in firmware lava; do
    reason=$(lacks "$part") && [[ " ${why[*]} " != *" $reason "* ]] && why+=("$reason")
  done
  [ ${#why[@]} -gt 0 ] || why=("asked for")
  url=$(mirror)
  reason=$(printf '; %s' "${why[@]}")
  say "making a minimal Debian 12 root in $root with mmdebstrap from $url, once (${reason#; }): ${packages[*]}"
  command -v mmdebstrap >/dev/null || fail "mmdebstrap is missing (tools/install-deps.sh installs it)"
  remove_folder "$root.new"
  # Its mounts in a namespace of their own: gone with it, whatever happens.
  if ! quietly "debian12-root: mmdebstrap" "$log" unshare --mount --propagation private \
      mmdebstrap --variant=apt --mode=root --include="$(IFS=,; echo "${packages[*]}")" \
      --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
      --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-include=/usr/share/doc/*/copyright' \
      bookworm "$root.new" "$url"; then
    stop_processes "$root.new"
    exit 2
  fi
  stop_processes "$root.new"
  wanted_packages >"$root.new/$stamp"
  remove_folder "$root"
  mv "$root.new" "$root"
  say "made in $((SECONDS - t0)) s, $(du -sh --one-file-system "$root" | cut -f1); removed with: tools/debian12-root.sh remove"
}

# The lock beside the root: exclusive to make or remove it, shared by runs.
lock() {
  mkdir -p "$(dirname "$root")"
  exec 9>"$root.lock"
  flock "$1" 9
}

run() {
  as_root run "$@"
  local binds=("$repo")
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    if [ "$1" != --bind ] || [ $# -lt 2 ]; then fail "run: unknown option $1"; fi
    binds+=("$(cd "$2" && pwd)") || fail "run: no folder $2 to bind"
    shift 2
  done
  if [ "${1-}" != -- ] || [ $# -lt 2 ]; then fail "usage: debian12-root.sh run [--bind DIR]... -- CMD [ARG]..."; fi
  shift
  lock -x
  make_root
  flock -s 9
  exec unshare --mount --propagation private -- "$0" _enter "${binds[@]/#/--bind=}" -- "$@"
}

# What enter mounted, and the mount points it made, undone in reverse
# order by leave.
mounted=()
made=()
attach() {
  local target=${*: -1} dir
  dir=$target
  while [ ! -e "$dir" ]; do made+=("$dir"); dir=$(dirname "$dir"); done
  mkdir -p "$target"
  mount "$@" || fail "could not mount $target"
  mounted+=("$target")
}
leave() {
  trap - EXIT INT TERM HUP
  stop_processes "$root" "$(readlink /proc/self/ns/mnt)"
  local i dir
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || say "could not unmount ${mounted[i]}"
  done
  # The empty mount points of this run's folders, unless another run may
  # have its own mounts on them.
  if [ ${#made[@]} -gt 0 ] && flock -n -x 9; then
    # Reverse order of names: a folder before its parent.
    printf '%s\n' "${made[@]}" | sort -ru | while read -r dir; do rmdir "$dir" 2>/dev/null || true; done
  fi
}

# In the run's own mount namespace: the root's system folders and the binds,
# then CMD as the caller; on any way out, what is left stopped and every
# mount undone.
enter() {
  local binds=() dir env=() status=0 var user=${MG_ROOT_USER:-0:0} home=/root
  while [ "$1" != -- ]; do binds+=("${1#--bind=}"); shift; done
  shift
  trap leave EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  attach -t proc proc "$root/proc"
  attach --rbind /sys "$root/sys"
  attach --rbind /dev "$root/dev"
  for dir in "${binds[@]}"; do attach --bind "$dir" "$root$dir"; done
  # A clean environment: the project's own variables and the terminal's.
  [ "${user%%:*}" = 0 ] || home=/tmp
  env=(PATH=/usr/sbin:/usr/bin:/sbin:/bin "HOME=$home" LANG=C.UTF-8 "TERM=${TERM:-dumb}")
  for var in ${!MG_*}; do
    case $var in MG_ROOT_USER | MG_DEBIAN12_ROOT*) ;; *) env+=("$var=${!var}") ;; esac
  done
  chroot --userspec="$user" "$root" /usr/bin/env -i "${env[@]}" "$@" 9>&- &
  wait $! || status=$?
  exit "$status"
}

action=${1:?usage: debian12-root.sh for|needs|run|make|remove|path|mirror|release|packages ...}
shift
case $action in
  for)
    part=${1:?usage: debian12-root.sh for firmware|lava [--bind DIR]... -- CMD [ARG]...}
    shift
    if lacks "$part" >/dev/null; then run "$@"; fi
    while [ $# -gt 0 ] && [ "$1" != -- ]; do shift; done
    [ $# -ge 2 ] || fail "usage: debian12-root.sh for firmware|lava [--bind DIR]... -- CMD [ARG]..."
    shift
    exec "$@"
    ;;
  needs) lacks "${1:?usage: debian12-root.sh needs firmware|lava}" ;;
  run) run "$@" ;;
  _enter) enter "$@" ;;
  make) as_root make; lock -x; make_root ;;
  remove)
    as_root remove
    mkdir -p "$(dirname "$root")"
    exec 9>"$root.lock"
    flock -n -x 9 || fail "the root is in use; not removing it"
    remove_folder "$root.new"
    remove_folder "$root"
    rm -f "$root.log" "$root.lock"
    ;;
  path) echo "$root" ;;
  mirror) mirror ;;
  packages)
    case ${1-} in
      firmware) echo "${firmware_packages[*]}" ;;
      lava) echo "${lava_packages[*]}" ;;
      '') echo "${packages[*]}" ;;
      *) fail "no part '$1' (firmware or lava)" ;;
    esac
    ;;
  release) release ;;
  *) fail "unknown action '$action'" ;;
esac
