# shellcheck shell=bash disable=SC2034  # the variables are the tests' own
# The opening the firmware tests share (run-harness.sh, run-shell-test.sh),
# read with `.` as their first line: strict mode; `here`, the tests' folder;
# `efi_dir`, the firmware build folder named by the first argument; `work`,
# a fresh folder removed on exit (kept, and named, with MG_KEEP_LOGS=1); and
# `started`, the time the test began.
# usage: . "$(dirname "$0")/test-start.sh" <efi build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
efi_dir=$(cd "${1:?usage: $(basename "$0") <efi build dir>}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/marrowgate-$(basename "$0" .sh).XXXXXX")
cleanup() { if [ "${MG_KEEP_LOGS:-0}" = 1 ]; then echo "logs kept in $work"; else rm -rf "$work"; fi; }
trap cleanup EXIT
started=$SECONDS
