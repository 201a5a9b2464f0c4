#!/usr/bin/env bash
# Checks what tools/make-stick.sh writes, with floor.efi standing in for the
# UEFI Shell (the layout does not depend on which shell it is): a valid GPT
# behind a protective MBR (with its boot code) and one EFI System Partition, the FAT volume
# exactly filling it, exactly the expected files with the bytes of their
# sources, a CRLF plain-ASCII README.TXT with the shell's licence, no
# startup.nsh; an image list given on the command line; and each missing or
# wrong input refused with a message naming it and no image left behind.
# usage: check-stick.sh <efi build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=$(cd "${1:?usage: check-stick.sh <efi build dir>}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-stick-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
make_stick=$here/make-stick.sh
shell=$efi_dir/floor.efi
esp_type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B

failures=0
fail() { echo "check-stick: $*" >&2; failures=$((failures + 1)); }
expect_equal() { [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"; }

stick=$work/stick.img
"$make_stick" "$stick" "$shell" "$efi_dir" >"$work/make.log" 2>&1 ||
  { cat "$work/make.log" >&2; echo "check-stick: make-stick.sh failed" >&2; exit 1; }

# The partition table.
sgdisk --verify "$stick" | grep -q '^No problems found' || fail "sgdisk finds problems: $(sgdisk --verify "$stick")"
expect_equal "protective MBR partition type" "$(od -An -tx1 -j450 -N1 "$stick" | tr -d ' ')" ee
# The MBR's code area holds the hand-back code, and the signature stays.
nasm -f bin -o "$work/mbr.bin" "$here/stick/mbr.asm"
cmp -s -n 440 "$work/mbr.bin" "$stick" || fail "the MBR's code area is not tools/stick/mbr.asm"
expect_equal "MBR signature" "$(od -An -tx1 -j510 -N2 "$stick" | tr -d ' ')" 55aa
expect_equal "partition count" "$(sgdisk --print "$stick" | awk 'found {n++} /^Number/ {found=1} END {print n}')" 1
info=$(sgdisk --info=1 "$stick")
field() { sed -n "s/^$1: \\([0-9A-F-]*\\).*/\\1/p" <<<"$info"; }
expect_equal "partition type" "$(field 'Partition GUID code')" "$esp_type"
first=$(field 'First sector')
last=$(field 'Last sector')
expect_equal "partition start" "$first" 2048

# The volume inside it.
volume="$stick@@$((first * 512))"
boot_sector=$(minfo -i "$volume" ::)
bpb() { sed -n "s/^$1: *\\([0-9]*\\).*/\\1/p" <<<"$boot_sector"; }
expect_equal "volume size in sectors" "$(bpb 'small size')" "$((last - first + 1))"
expect_equal "hidden sectors" "$(bpb 'hidden sectors')" "$first"
expect_equal "volume label" "$(sed -n 's/^disk label="\(.*\)"/\1/p' <<<"$boot_sector")" "MARROWGATE "

# Exactly these files, with their sources' bytes.
expected_files=$'/EFI/BOOT/BOOTX64.EFI\n/README.TXT\n/bbslist.efi\n/marrowgate.efi'
files=$(mdir -i "$volume" -/ -b :: | sed 's|^::||' | grep -v '/$' | LC_ALL=C sort)
expect_equal "files on the volume" "$files" "$expected_files"
same_bytes() { # volume path, source file
  mcopy -n -i "$volume" "::$1" "$work/out" && cmp -s "$work/out" "$2" || fail "$1 differs from $2"
  rm -f "$work/out"
}
same_bytes /EFI/BOOT/BOOTX64.EFI "$shell"
same_bytes /marrowgate.efi "$efi_dir/marrowgate.efi"
same_bytes /bbslist.efi "$efi_dir/bbslist.efi"

# README.TXT: plain ASCII, every line ended by CR LF, and the shell's licence.
mcopy -n -i "$volume" ::/README.TXT "$work/README.TXT"
LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/README.TXT" && fail "README.TXT is not plain ASCII"
expect_equal "README.TXT lines without CR" "$(grep -c $'[^\r]$\\|^$' "$work/README.TXT" || true)" 0
[ "$(tail -c 2 "$work/README.TXT" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "README.TXT does not end in CR LF"
for text in 'marrowgate.efi HD' 'bbslist.efi' 'map -r' '%lasterror%' 'SPDX-License-Identifier: BSD-2-Clause-Patent'; do
  grep -qF "$text" "$work/README.TXT" || fail "README.TXT does not mention $text"
done

# A list given on the command line replaces the default one.
"$make_stick" "$work/listed.img" "$shell" "$efi_dir" csm.efi >"$work/make.log" 2>&1 ||
  fail "make-stick.sh with an image list failed: $(cat "$work/make.log")"
expect_equal "files with a given list" \
  "$(mdir -i "$work/listed.img@@$((first * 512))" -/ -b :: 2>/dev/null | sed 's|^::||' | grep -v '/$' | LC_ALL=C sort)" \
  $'/EFI/BOOT/BOOTX64.EFI\n/README.TXT\n/csm.efi'

# Bad inputs: refused with status 2, a message naming the input and what
# makes it, and nothing written.
printf 'not an image' >"$work/text.efi"
while IFS='|' read -r case_name shell_arg dir_arg image_arg message; do
  out=$work/refused/stick.img
  mkdir -p "$work/refused"
  status=0
  "$make_stick" "$out" "$shell_arg" "$dir_arg" ${image_arg:+"$image_arg"} >"$work/refused.log" 2>&1 || status=$?
  expect_equal "$case_name: status" "$status" 2
  grep -qF "$message" "$work/refused.log" || fail "$case_name: no '$message' in: $(cat "$work/refused.log")"
  expect_equal "$case_name: files left" "$(ls -A "$work/refused")" ""
done <<CASES
no shell|$work/none/Shell.efi|$efi_dir||$work/none/Shell.efi is missing: make csm-firmware builds it
shell not an image|$work/text.efi|$efi_dir||$work/text.efi is not an EFI image
no image|$shell|$work||$work/marrowgate.efi is missing: make efi builds it
listed image missing|$shell|$efi_dir|bbslist-none.efi|$efi_dir/bbslist-none.efi is missing
listed image not an image|$shell|$work|text.efi|$work/text.efi is not an EFI image
CASES

[ "$failures" -eq 0 ] || exit 1
echo "check-stick: the stick has one EFI System Partition at sector $first" \
  "filled by its FAT volume, exactly its files, a CRLF README.TXT, and refuses bad inputs"
