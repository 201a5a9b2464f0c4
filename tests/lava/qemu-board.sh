#!/usr/bin/env bash
# A QEMU "board" for LAVA, wired the way a lab wires a PC: the OVMF built
# with a real CSM, the legacy test media, the boot stick on USB, whose UEFI
# Shell starts first. Its console is one of a lab's two:
#   ser2net  COM1 served on a loopback TCP port by Debian's ser2net in
#            telnet mode (equipment/ser2net.yaml), which LAVA reaches with
#            telnet; power is one executable per action, as LAVA runs it
#            (no shell), or a PDU's outlet that runs them: QEMU runs
#            daemonized with a pidfile
#   bmc      a BMC, OpenIPMI's ipmi_sim (bmc-simulator/bmc.conf), on loopback
#            UDP: power and serial over LAN through ipmitool; the BMC runs
#            the board's QEMU in the foreground (qemu-board.sh run), which
#            reaches it through QEMU's ipmi-bmc-extern device; COM1 is a
#            pty that ser2net serves to the BMC, held open across power cycles
# Each board has its own folder and ports, so several run at once.
# Wirings (the device tag of the board is the wiring's name), on QEMU's
# 1996 PC (pc: PIIX IDE, the stick on its UHCI) or its 2009 one
# (q35: ICH9 AHCI, the stick on xHCI):
#   full-media    pc: hd.img primary master, hd2.img primary slave, cdrom.iso
#                 secondary master, cdrom2.iso secondary slave, fd.img in
#                 the floppy drive, and an e1000 NIC with iPXE's legacy
#                 option ROM, whose network boot gets tftp/pxeboot.0
#   empty-cd      pc: hd.img primary master and an empty CD drive
#   stick-and-cd  pc: cdrom.iso secondary master, no disk but the stick
#   q35-media     q35: hd.img, hd2.img, cdrom.iso, cdrom2.iso on AHCI ports
#                 0 to 3, an e1000e NIC with iPXE's legacy option ROM and
#                 the network boot of full-media, and an rtl8139 NIC with
#                 the test ROM net.rom
#   q35-usb-disk  q35: hd.img as a removable USB disk on EHCI, and the
#                 empty CD drive QEMU's q35 has by default
#   net-roms      pc: hd.img primary master and two rtl8139 NICs, each with
#                 the test ROM net.rom, whose BCV serves a drive naming its
#                 card
#   blank-first-disk  pc: blank.img (no boot sector) primary master,
#                 hd.img primary slave, cdrom.iso secondary master
#   q35-root-port-usb  q35: hd.img as a removable USB disk on a second
#                 xHCI controller behind a PCIe root port, as a PC's are
#   q35-nvme      q35: an NVMe controller whose namespace 1 holds hd.img
#                 and namespace 2 hd2.img, first in the boot order; the
#                 stick after it
#   q35-sata-nvme q35: hd.img on AHCI port 0 and hd2.img on an NVMe
#                 controller, in that boot order; the stick after both
# usage:
#   qemu-board.sh create <dir> --name <device> --wiring <wiring> --port <port>
#                 --firmware <dir> --media <dir> --stick <stick image>
#                 [--console ser2net|bmc --bmc-user <user> --bmc-password-file <file>]
#       writes <dir>/board.conf and, for a ser2net console, the LAVA device
#       dictionary <dir>/<device>.jinja2. <port>: ser2net's TCP port, or
#       the BMC's UDP port (its other two ports are free ones)
#   qemu-board.sh serve <dir>        starts the serial server or the BMC
#   qemu-board.sh up <dir> <create's options but --port>
#       create on a free loopback port, then serve
#   qemu-board.sh on|off|reset <dir> power: LAVA's power_on, power_off, hard_reset
#   qemu-board.sh run <dir>          the BMC's power-on: QEMU in the foreground
#   qemu-board.sh flash <dir> <image> writes the boot stick (a flasher deploy)
#   qemu-board.sh stop <dir>         ends the board's QEMU and serial server or BMC
# shellcheck disable=SC2054  # QEMU's options are comma lists, not array elements
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=SCRIPTDIR/../../tools/daemons.sh
. "$here/../../tools/daemons.sh"
fail() { echo "qemu-board: $*" >&2; exit 2; }
action=${1:?usage: qemu-board.sh create|serve|up|on|off|reset|run|flash|stop <dir> ...}
dir=${2:?qemu-board.sh $action needs the board folder}
shift 2
# QEMU runs daemonized from /: absolute paths, and physical ones, so that
# a board powered through a link to its folder (a PDU's outlet) is the same
# board, to its pidfile's marker too, as when named by its folder.
case $action in create | up) mkdir -p "$dir" ;; esac
dir=$(cd "$dir" 2>/dev/null && pwd -P) || fail "$dir is not a board (qemu-board.sh create makes one)"
wirings="full-media empty-cd stick-and-cd q35-media q35-usb-disk net-roms blank-first-disk q35-root-port-usb q35-nvme q35-sata-nvme"

create() {
  local name="" wiring="" port="" firmware="" media="" stick="" console=ser2net bmc_user="" bmc_password_file=""
  while [ $# -gt 0 ]; do
    case $1 in
      --name) name=$2 ;;
      --wiring) wiring=$2 ;;
      --port) port=$2 ;;
      --firmware) firmware=$(cd "$2" && pwd) ;;
      --media) media=$(cd "$2" && pwd) ;;
      --stick) stick=$2 ;;
      --console) console=$2 ;;
      --bmc-user) bmc_user=$2 ;;
      --bmc-password-file) bmc_password_file=$2 ;;
      *) fail "unknown option $1" ;;
    esac
    shift 2
  done
  if [ -z "$name" ] || [ -z "$port" ] || [ -z "$firmware" ] || [ -z "$media" ] || [ -z "$stick" ]; then
    fail "create needs --name, --wiring, --port, --firmware, --media and --stick"
  fi
  case " $wirings " in *" $wiring "*) ;; *) fail "unknown wiring '$wiring' (one of: $wirings)" ;; esac
  case $console in
    ser2net) ;;
    bmc)
      if [ -z "$bmc_user" ] || [ ! -r "$bmc_password_file" ]; then
        fail "a bmc console needs --bmc-user and --bmc-password-file"
      fi
      ;;
    *) fail "unknown console '$console'" ;;
  esac
  for file in OVMF_CODE.fd OVMF_VARS.fd; do
    [ -r "$firmware/$file" ] || fail "$firmware/$file is missing (make csm-firmware builds it)"
  done
  # The board's own copies of its disks: QEMU locks what it writes to.
  rm -rf "${dir:?}/media"
  cp "$stick" "$dir/stick.img" || fail "no stick image at $stick (make stick writes one)"
  mkdir "$dir/media"
  for file in hd.img hd2.img blank.img fd.img cdrom.iso cdrom2.iso net.rom tftp; do
    cp -r "$media/$file" "$dir/media/" || fail "$media/$file is missing (tests/legacy/make-media.sh makes it)"
  done
  printf 'wiring=%q\nport=%q\nfirmware=%q\nconsole=%q\n' "$wiring" "$port" "$firmware" "$console" >"$dir/board.conf"
  if [ "$console" = bmc ]; then
    bmc_config "$name" "$bmc_user" "$bmc_password_file"
    return 0
  fi
  local board="$here/qemu-board.sh"
  cat >"$dir/$name.jinja2" <<EOF
{# A QEMU board ($wiring wiring: give the device the tag $wiring), made by
   qemu-board.sh create; its serial line is on 127.0.0.1:$port. #}
{% extends 'marrowgate-csm-pc.jinja2' %}
{% set lab_console = 'ser2net' %}
{% set lab_serial_server = '127.0.0.1' %}
{% set lab_serial_port = $port %}
{% set lab_power = 'commands' %}
{% set power_on_command = '$board on $dir' %}
{% set power_off_command = '$board off $dir' %}
{% set hard_reset_command = '$board reset $dir' %}
{% set flasher_deploy_commands = ['$board flash $dir {STICK}'] %}
{% set test_character_delay = 0 %}
EOF
}

# The BMC's configuration, with its user and password (root only), and
# the two loopback ports it and QEMU meet on.
bmc_config() {
  local kcs_port sol_port
  kcs_port=$(free_port)
  sol_port=$(free_port)
  printf 'kcs_port=%q\nsol_port=%q\n' "$kcs_port" "$sol_port" >>"$dir/board.conf"
  rm -rf "$dir/bmc-state"
  mkdir -m 700 "$dir/bmc-state"
  (
    umask 077
    fill "$here/bmc-simulator/bmc.conf" NAME="$1" LAN_PORT="$port" KCS_PORT="$kcs_port" SOL_PORT="$sol_port" \
      START="$here/qemu-board.sh run $dir" USER="$2" PASSWORD="$(cat "$3")" \
      GUID="$(tr -d - </proc/sys/kernel/random/uuid)" >"$dir/bmc.conf"
  )
}

load() {
  [ -r "$dir/board.conf" ] || fail "$dir is not a board (qemu-board.sh create makes one)"
  # shellcheck source=/dev/null
  . "$dir/board.conf"
}

# The board's QEMU: QEMU writes its pid to qemu.own.pid, and qemu.pid
# holds it in the pidfile format of every daemon here (daemons.sh).
stop_qemu() { daemon_stop "$dir/qemu.pid" 5; }

serve() {
  load
  if [ "$console" = bmc ]; then
    daemon_stop "$dir/bmc.pid"
    daemon_stop "$dir/com1.pid"
    daemon_stop "$dir/ser2net.pid"
    rm -f "$dir/tty"
    # COM1's line to the BMC: a pty that ser2net serves on the SOL port,
    # held open (com1) so that the BMC's one connection outlives every
    # power cycle; ser2net drops it when the pty's last user goes. Were
    # QEMU the server, each power-on would wait for the BMC's reconnect
    # (every 10 s), and the port, free while the board is off, could be
    # taken meanwhile by any other process.
    printf '%s\n' 'connection: &sol' "  accepter: tcp,127.0.0.1,$sol_port" \
      "  connector: pty(link=$dir/tty)" '  options:' '    kickolduser: true' >"$dir/sol.yaml"
    daemon_start "$dir/ser2net.pid" "$dir/ser2net.log" ser2net -n -c "$dir/sol.yaml" -P "$dir/ser2net.own.pid"
    daemon_wait "$dir/ser2net.pid" 10 listening tcp "$sol_port" || fail "COM1's serial server did not start"
    daemon_start "$dir/bmc.pid" "$dir/bmc.log" \
      ipmi_sim -c "$dir/bmc.conf" -f "$here/bmc-simulator/bmc.cmds" -s "$dir/bmc-state" -n
    daemon_wait "$dir/bmc.pid" 10 listening udp "$port" || fail "the BMC did not start"
    # ser2net makes the pty when the BMC connects, at its start.
    daemon_wait "$dir/bmc.pid" 30 test -e "$dir/tty" || fail "the BMC did not connect to COM1"
    # shellcheck disable=SC2016  # the inner shell expands it
    daemon_start "$dir/com1.pid" "$dir/com1.log" bash -c 'exec sleep infinity 3<>"$1"' com1 "$dir/tty"
    return 0
  fi
  daemon_stop "$dir/ser2net.pid"
  # It makes the pty when LAVA's connection comes, at the same link each
  # time: the console of the QEMU that the next power-on starts.
  fill "$here/equipment/ser2net.yaml" NAME="$(basename "$dir")" ADDRESS=127.0.0.1 PORT="$port" \
    SERIAL="pty(link=$dir/tty)" >"$dir/ser2net.yaml"
  daemon_start "$dir/ser2net.pid" "$dir/ser2net.log" ser2net -n -c "$dir/ser2net.yaml" -P "$dir/ser2net.own.pid"
  daemon_wait "$dir/ser2net.pid" 10 listening tcp "$port" || fail "the serial server did not start"
}

# Another process may take the port between the look-up and the server's
# listen, so a few tries, each on a port of its own; the last failure is
# on stderr.
up() {
  local port kind=tcp
  [[ " $* " == *" --console bmc "* ]] && kind=udp
  for _ in 1 2 3 4 5; do
    port=$(free_port "$kind")
    create "$@" --port "$port"
    # In a subshell: serve's failure ends only this try.
    (serve) 2>"$dir/serve.log" && return 0
  done
  fail "the serial server did not start: $(cat "$dir/serve.log")"
}

# The wiring's machine and devices, added to `machine`.
wire() {
  local media=$dir/media
  # The stick boots first, as a lab PC's boot order puts it: its shell,
  # not the firmware's own legacy boot options. It is the only UEFI disk.
  # No NIC but the wiring's own. Where a fixed disk must be listed before
  # the stick, it is connected first: earlier in the boot order, where its
  # UEFI boot fails (no loader) and the stick's shell starts next. (QEMU
  # 7.2 names an NVMe namespace of its own in the boot order by a path
  # OVMF cannot read, and OVMF then legacy-boots before any shell: the
  # controller carries the boot index, for its namespace 1.)
  local stick_index=0
  case $wiring in q35-nvme) stick_index=1 ;; q35-sata-nvme) stick_index=2 ;; esac
  machine+=(-nic none -drive if=none,id=stick,format=raw,file="$dir/stick.img")
  case $wiring in
    q35-*) machine+=(-machine q35 -device qemu-xhci,id=xhci -device usb-storage,bus=xhci.0,drive=stick,bootindex="$stick_index") ;;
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
      net_rom_card
      ;;
    q35-usb-disk)
      # On EHCI (q35-root-port-usb has one on xHCI). Removable, as sticks are,
      # so that the CSM lists it before the stick (a fixed disk here); in
      # the boot order, or OVMF does not connect it.
      machine+=(-device ich9-usb-ehci1,id=ehci -drive if=none,id=usbdisk,format=raw,file="$media/hd.img"
        -device usb-storage,bus=ehci.0,drive=usbdisk,removable=on,bootindex=1)
      ;;
    net-roms)
      machine+=(-drive if=ide,index=0,format=raw,file="$media/hd.img")
      net_rom_card
      net_rom_card
      ;;
    blank-first-disk)
      machine+=(-drive if=ide,index=0,format=raw,file="$media/blank.img"
        -drive if=ide,index=1,format=raw,file="$media/hd.img"
        -drive if=ide,index=2,media=cdrom,readonly=on,file="$media/cdrom.iso")
      ;;
    q35-root-port-usb)
      # Removable and in the boot order, as q35-usb-disk's.
      machine+=(-device pcie-root-port,id=rp1,chassis=1,slot=1 -device qemu-xhci,bus=rp1,id=xhci2
        -drive if=none,id=usbdisk,format=raw,file="$media/hd.img"
        -device usb-storage,bus=xhci2.0,drive=usbdisk,removable=on,bootindex=1)
      ;;
    q35-nvme)
      # Namespace 1 on the controller itself, namespace 2 beside it.
      machine+=(-drive if=none,id=ns1,format=raw,file="$media/hd.img"
        -device nvme,id=nvme0,serial=mg-nvme0,drive=ns1,bootindex=0
        -drive if=none,id=ns2,format=raw,file="$media/hd2.img" -device nvme-ns,bus=nvme0,nsid=2,drive=ns2)
      ;;
    q35-sata-nvme)
      sata 0 ide-hd format=raw hd.img 0
      machine+=(-drive if=none,id=ns1,format=raw,file="$media/hd2.img"
        -device nvme,id=nvme0,serial=mg-nvme0,drive=ns1,bootindex=1)
      ;;
  esac
}

# An rtl8139 NIC with the test ROM of a network card that serves a drive
# (tests/legacy/net_rom.asm); no network behind it.
net_rom_card() {
  machine+=(-device rtl8139,romfile="$dir/media/net.rom")
}

# A device on an AHCI port of q35: port, device, drive options, medium
# [, place in the boot order: the port's after the stick's by default].
sata() {
  machine+=(-drive "if=none,id=sata$1,$3,file=$dir/media/$4" -device "$2,bus=ide.$1,drive=sata$1,bootindex=${5:-$(($1 + 1))}")
}

# A NIC of the model with iPXE's legacy option ROM; its network boot gets
# the media's program from QEMU's own DHCP and TFTP, nothing beyond
# (restrict=on).
nic() {
  local rom
  rom=$("$here/../firmware/pxe-rom.sh" "$1") || exit 2
  machine+=(-netdev user,id=n0,restrict=on,tftp="$dir/media/tftp",bootfile=pxeboot.0
    -device "$1",netdev=n0,romfile="$rom")
}

# The board's QEMU, in the array machine, but for its console.
machine_args() {
  machine=(qemu-system-x86_64 -m 256 -display none -monitor none -no-reboot
    -pidfile "$dir/qemu.own.pid"
    -drive if=pflash,format=raw,unit=0,readonly=on,file="$firmware/OVMF_CODE.fd"
    -drive if=pflash,format=raw,unit=1,file="$dir/vars.fd"
    -debugcon file:"$dir/debugcon.log" -global isa-debugcon.iobase=0x402
    -device isa-debug-exit,iobase=0xf4,iosize=0x04)
  wire
  # Every power-on starts from the firmware's own variables, as built.
  cp "$firmware/OVMF_VARS.fd" "$dir/vars.fd"
  chmod u+w "$dir/vars.fd"
}

power_on() {
  load
  [ "$console" = ser2net ] || fail "a board with a BMC is powered through the BMC"
  # The serial server makes the pty once LAVA's connection is accepted,
  # which may be a moment after LAVA goes on to power the board on.
  wait_until 5 test -e "$dir/tty" || fail "no console at $dir/tty: connect to port $port first"
  local machine
  machine_args
  machine+=(-daemonize -chardev serial,id=s0,path="$dir/tty" -serial chardev:s0)
  "${machine[@]}" 2>"$dir/qemu.log" || fail "QEMU did not start: $(cat "$dir/qemu.log")"
  daemon_adopt "$dir/qemu.pid" "$(cat "$dir/qemu.own.pid")" "$dir/qemu.log"
}

# The BMC's power-on: the process is the power state. COM1 is the pty
# that the BMC's serial over LAN is connected to (serve); the BMC's own
# link is QEMU's external BMC device behind a KCS interface.
run_for_bmc() {
  load
  local machine
  machine_args
  machine+=(-chardev serial,id=s0,path="$dir/tty" -serial chardev:s0
    -chardev socket,id=ipmi0,host=127.0.0.1,port="$kcs_port",reconnect=10
    -device ipmi-bmc-extern,id=bmc0,chardev=ipmi0 -device isa-ipmi-kcs,bmc=bmc0)
  # This process becomes QEMU: its pid and start time are QEMU's.
  daemon_adopt "$dir/qemu.pid" $$ "$dir/qemu.log"
  exec "${machine[@]}" 2>"$dir/qemu.log"
}

case $action in
  create) create "$@" ;;
  serve) serve ;;
  up) up "$@" ;;
  on) power_on ;;
  off) stop_qemu ;;
  reset) stop_qemu; power_on ;;
  run) run_for_bmc ;;
  flash)
    load
    [ -r "${1:-}" ] || fail "flash needs a readable stick image"
    stop_qemu
    cp "$1" "$dir/stick.img"
    ;;
  stop)
    stop_qemu
    daemon_stop "$dir/bmc.pid"
    daemon_stop "$dir/com1.pid"
    daemon_stop "$dir/ser2net.pid"
    ;;
  *) fail "unknown action '$action'" ;;
esac
