#!/usr/bin/env bash
# A QEMU "board" for LAVA, wired the way a lab wires a PC: the OVMF built
# with a real CSM, the legacy test media, the boot stick on USB, whose UEFI
# Shell starts first, and the serial line exported on a loopback TCP port by
# socat, which LAVA reaches with telnet as it would a lab's serial server.
# Power is one executable per action, as LAVA runs it (no shell): QEMU runs
# daemonized with a pidfile. Each board has its own folder and port, so
# several run at once. Wirings (the device tag of the board is the wiring's
# name), on QEMU's 1996 PC (pc: PIIX IDE, the stick on its UHCI) or its
# 2009 one (q35: ICH9 AHCI, the stick on xHCI):
#   full-media    pc: hd.img primary master, hd2.img primary slave, cdrom.iso
#                 secondary master, cdrom2.iso secondary slave, fd.img in
#                 the floppy drive, and an e1000 NIC with iPXE's legacy
#                 option ROM, whose network boot gets tftp/pxeboot.0
#   empty-cd      pc: hd.img primary master and an empty CD drive
#   stick-and-cd  pc: cdrom.iso secondary master, no disk but the stick
#   q35-media     q35: hd.img, hd2.img, cdrom.iso, cdrom2.iso on AHCI ports
#                 0 to 3, and an e1000e NIC with iPXE's legacy option ROM
#                 and the network boot of full-media
#   q35-usb-disk  q35: hd.img as a removable USB disk on EHCI, and the
#                 empty CD drive QEMU's q35 has by default
# usage:
#   qemu-board.sh create <dir> --name <device> --wiring <wiring> --port <port>
#                 --firmware <dir> --media <dir> --stick <stick image>
#       writes <dir>/board.conf and the LAVA device dictionary
#       <dir>/<device>.jinja2
#   qemu-board.sh serve <dir>        starts the serial server (socat)
#   qemu-board.sh up <dir> <create's options but --port>
#       create on a free loopback port, then serve
#   qemu-board.sh on|off|reset <dir> power: LAVA's power_on, power_off, hard_reset
#   qemu-board.sh flash <dir> <image> writes the boot stick (a flasher deploy)
#   qemu-board.sh stop <dir>         ends the board's QEMU and serial server
# shellcheck disable=SC2054  # QEMU's options are comma lists, not array elements
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "qemu-board: $*" >&2; exit 2; }
action=${1:?usage: qemu-board.sh create|serve|up|on|off|reset|flash|stop <dir> ...}
dir=${2:?qemu-board.sh $action needs the board folder}
shift 2
# QEMU runs daemonized from /: absolute paths.
case $action in create | up) mkdir -p "$dir" ;; esac
dir=$(cd "$dir" 2>/dev/null && pwd) || fail "$dir is not a board (qemu-board.sh create makes one)"
# iPXE's legacy option ROMs for the NICs.
pxe_roms=/usr/lib/ipxe/qemu
wirings="full-media empty-cd stick-and-cd q35-media q35-usb-disk"

create() {
  local name="" wiring="" port="" firmware="" media="" stick=""
  while [ $# -gt 0 ]; do
    case $1 in
      --name) name=$2 ;;
      --wiring) wiring=$2 ;;
      --port) port=$2 ;;
      --firmware) firmware=$(cd "$2" && pwd) ;;
      --media) media=$(cd "$2" && pwd) ;;
      --stick) stick=$2 ;;
      *) fail "unknown option $1" ;;
    esac
    shift 2
  done
  if [ -z "$name" ] || [ -z "$port" ] || [ -z "$firmware" ] || [ -z "$media" ] || [ -z "$stick" ]; then
    fail "create needs --name, --wiring, --port, --firmware, --media and --stick"
  fi
  case " $wirings " in *" $wiring "*) ;; *) fail "unknown wiring '$wiring' (one of: $wirings)" ;; esac
  for file in OVMF_CODE.fd OVMF_VARS.fd; do
    [ -r "$firmware/$file" ] || fail "$firmware/$file is missing (make csm-firmware builds it)"
  done
  # The board's own copies of its disks: QEMU locks what it writes to.
  rm -rf "${dir:?}/media"
  cp "$stick" "$dir/stick.img" || fail "no stick image at $stick (make stick writes one)"
  mkdir "$dir/media"
  for file in hd.img hd2.img fd.img cdrom.iso cdrom2.iso tftp; do
    cp -r "$media/$file" "$dir/media/" || fail "$media/$file is missing (tests/legacy/make-media.sh makes it)"
  done
  printf 'wiring=%q\nport=%q\nfirmware=%q\n' "$wiring" "$port" "$firmware" >"$dir/board.conf"
  local board="$here/qemu-board.sh"
  cat >"$dir/$name.jinja2" <<EOF
{% extends 'marrowgate-csm-pc.jinja2' %}
{# A QEMU board ($wiring wiring: give the device the tag $wiring), made by
   qemu-board.sh create; its serial line is on 127.0.0.1:$port. #}
{% set connection_list = ['uart0'] %}
{% set connection_commands = {'uart0': 'telnet 127.0.0.1 $port'} %}
{% set connection_tags = {'uart0': ['primary', 'telnet']} %}
{% set power_on_command = '$board on $dir' %}
{% set power_off_command = '$board off $dir' %}
{% set hard_reset_command = '$board reset $dir' %}
{% set flasher_deploy_commands = ['$board flash $dir {STICK}'] %}
EOF
}

load() {
  [ -r "$dir/board.conf" ] || fail "$dir is not a board (qemu-board.sh create makes one)"
  # shellcheck source=/dev/null
  . "$dir/board.conf"
}

# Ends the process of a pidfile and its children, if it is still the one
# this board started (its command line names <marker>), and waits for it.
end_pid() {
  local pidfile=$1 marker=$2 pid
  [ -s "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  rm -f "$pidfile"
  tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF -- "$marker" || return 0
  # socat forks one child per connection.
  for child in $(ps -o pid= --ppid "$pid"); do kill "$child" 2>/dev/null || true; done
  kill "$pid" 2>/dev/null || return 0
  # Daemons are reaped by init, maybe late: a zombie has ended.
  for _ in $(seq 50); do
    case $(ps -o stat= -p "$pid") in "" | Z*) return 0 ;; esac
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}
stop_qemu() { end_pid "$dir/qemu.pid" "$dir/qemu.pid"; }

serve() {
  load
  end_pid "$dir/socat.pid" "$dir/tty"
  # One pty per connection, at the same link: the console of the QEMU that
  # the next power-on starts. wait-slave holds the line until QEMU opens it.
  socat TCP-LISTEN:"$port",bind=127.0.0.1,reuseaddr,fork \
    PTY,link="$dir/tty",raw,echo=0,wait-slave </dev/null >"$dir/socat.log" 2>&1 &
  echo $! >"$dir/socat.pid"
  # Ready once it listens; it ends at once when the port is taken.
  for _ in $(seq 50); do
    kill -0 "$(cat "$dir/socat.pid")" 2>/dev/null || fail "the serial server did not start: $(cat "$dir/socat.log")"
    grep -q ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp && return 0
    sleep 0.1
  done
  fail "the serial server does not listen on port $port"
}

# Another process may take the port between the look-up and socat's listen,
# so a few tries, each on a port of its own; the last failure is on stderr.
up() {
  local port
  for _ in 1 2 3 4 5; do
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    create "$@" --port "$port"
    # In a subshell: serve's failure ends only this try.
    (serve) 2>"$dir/serve.log" && return 0
  done
  fail "the serial server did not start: $(cat "$dir/serve.log")"
}

power_on() {
  load
  # The serial server makes the pty once LAVA's connection is accepted,
  # which may be a moment after LAVA goes on to power the board on.
  for _ in $(seq 50); do [ -e "$dir/tty" ] && break; sleep 0.1; done
  [ -e "$dir/tty" ] || fail "no console at $dir/tty: connect to port $port first"
  local machine=(qemu-system-x86_64 -m 256 -display none -monitor none -no-reboot
    -daemonize -pidfile "$dir/qemu.pid"
    -drive if=pflash,format=raw,unit=0,readonly=on,file="$firmware/OVMF_CODE.fd"
    -drive if=pflash,format=raw,unit=1,file="$dir/vars.fd"
    -chardev serial,id=s0,path="$dir/tty" -serial chardev:s0
    -debugcon file:"$dir/debugcon.log" -global isa-debugcon.iobase=0x402
    -device isa-debug-exit,iobase=0xf4,iosize=0x04)
  wire
  # Every power-on starts from the firmware's own variables, as built.
  cp "$firmware/OVMF_VARS.fd" "$dir/vars.fd"
  chmod u+w "$dir/vars.fd"
  "${machine[@]}" 2>"$dir/qemu.log" || fail "QEMU did not start: $(cat "$dir/qemu.log")"
}

# The wiring's machine and devices, added to `machine`.
wire() {
  local media=$dir/media
  # The stick boots first, as a lab PC's boot order puts it: its shell,
  # not the firmware's own legacy boot options. It is the only UEFI disk.
  # No NIC but the wiring's own.
  machine+=(-nic none -drive if=none,id=stick,format=raw,file="$dir/stick.img")
  case $wiring in
    q35-*) machine+=(-machine q35 -device qemu-xhci,id=xhci -device usb-storage,bus=xhci.0,drive=stick,bootindex=0) ;;
    *) machine+=(-machine pc -usb -device usb-storage,drive=stick,bootindex=0) ;;
  esac
  case $wiring in
    full-media)
      # A second disk and a second CD, each after the first of its class,
      # so that starting any but the first eligible entry shows.
      machine+=(-drive if=ide,index=0,format=raw,file="$media/hd.img"
        -drive if=ide,index=1,format=raw,file="$media/hd2.img"
        -drive if=ide,index=2,media=cdrom,readonly=on,file="$media/cdrom.iso"
        -drive if=ide,index=3,media=cdrom,readonly=on,file="$media/cdrom2.iso"
        -drive if=floppy,index=0,format=raw,file="$media/fd.img")
      nic e1000
      ;;
    empty-cd) machine+=(-drive if=ide,index=0,format=raw,file="$media/hd.img" -drive if=ide,index=2,media=cdrom) ;;
    stick-and-cd) machine+=(-drive if=ide,index=2,media=cdrom,readonly=on,file="$media/cdrom.iso") ;;
    q35-media)
      # The AHCI ports in order, as SATA cables on a PC's board; each in
      # the boot order, or OVMF may not connect it and it gets no entry.
      sata 0 ide-hd format=raw hd.img
      sata 1 ide-hd format=raw hd2.img
      sata 2 ide-cd media=cdrom,readonly=on cdrom.iso
      sata 3 ide-cd media=cdrom,readonly=on cdrom2.iso
      nic e1000e
      ;;
    q35-usb-disk)
      # On EHCI: this CSM16 cannot drive xHCI. Removable, as sticks are,
      # so that the CSM lists it before the stick (a fixed disk here); in
      # the boot order, or OVMF does not connect it.
      machine+=(-device ich9-usb-ehci1,id=ehci -drive if=none,id=usbdisk,format=raw,file="$media/hd.img"
        -device usb-storage,bus=ehci.0,drive=usbdisk,removable=on,bootindex=1)
      ;;
  esac
}

# A device on an AHCI port of q35: port, device, drive options, medium.
sata() {
  machine+=(-drive "if=none,id=sata$1,$3,file=$dir/media/$4" -device "$2,bus=ide.$1,drive=sata$1,bootindex=$(($1 + 1))")
}

# A NIC of the model with iPXE's legacy option ROM; its network boot gets
# the media's program from QEMU's own DHCP and TFTP, nothing beyond
# (restrict=on).
nic() {
  local rom=$pxe_roms/pxe-$1.rom
  [ -r "$rom" ] || fail "$rom is missing (Debian's ipxe-qemu, which qemu-system-x86 brings)"
  machine+=(-netdev user,id=n0,restrict=on,tftp="$dir/media/tftp",bootfile=pxeboot.0
    -device "$1",netdev=n0,romfile="$rom")
}

case $action in
  create) create "$@" ;;
  serve) serve ;;
  up) up "$@" ;;
  on) power_on ;;
  off) stop_qemu ;;
  reset) stop_qemu; power_on ;;
  flash)
    load
    [ -r "${1:-}" ] || fail "flash needs a readable stick image"
    stop_qemu
    cp "$1" "$dir/stick.img"
    ;;
  stop) stop_qemu; end_pid "$dir/socat.pid" "$dir/tty" ;;
  *) fail "unknown action '$action'" ;;
esac
