#!/usr/bin/env bash
# Checks that an image is what firmware loads as an application: PE32+,
# x86-64, EFI application subsystem, a base relocation table, no imports.
set -euo pipefail
image=$1
headers=$(llvm-readobj --file-headers "$image")
fail() { echo "check-image: $image: $*" >&2; exit 1; }
grep -q 'Magic: 0x20B' <<<"$headers" || fail "not PE32+"
grep -q 'Machine: IMAGE_FILE_MACHINE_AMD64' <<<"$headers" || fail "not x86-64"
grep -q 'Subsystem: IMAGE_SUBSYSTEM_EFI_APPLICATION (0xA)' <<<"$headers" || fail "not an EFI application"
reloc=$(awk '/BaseRelocationTableRVA/ {print $2}' <<<"$headers")
[ -n "$reloc" ] && [ "$reloc" != "0x0" ] || fail "no base relocation table"
imports=$(awk '/ImportTableRVA/ {print $2}' <<<"$headers")
[ "$imports" = "0x0" ] || fail "has an import table"
echo "check-image: $image is a relocatable PE32+ EFI application without imports"
