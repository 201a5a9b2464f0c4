#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build folder and reports the inputs
# each one tried.
#
#   tools/run-fuzz.sh [--fresh] [--only NAME] BUILD_DIR [libFuzzer options...]
#
# Each target <name>_fuzz starts from a scratch copy of tests/fuzz/corpus/<name>,
# so the seeds in the repository never change: BUILD_DIR/corpus/<name>, kept
# between runs so that later runs go on from what earlier ones found, or with
# --fresh BUILD_DIR/check-corpus/<name>, emptied first. Inputs that fail are
# saved as BUILD_DIR/artifacts/<name>-crash-*. Fails when any target fails.
set -uo pipefail

fresh=0
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --fresh) fresh=1; shift ;;
    --only) only="$2"; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "usage: $0 [--fresh] [--only NAME] BUILD_DIR [libFuzzer options...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
source_dir=$(cd "$(dirname "$0")/.." && pwd)
seeds_root="$source_dir/tests/fuzz/corpus"
scratch_root="$build/corpus"
[ $fresh -eq 1 ] && scratch_root="$build/check-corpus"
mkdir -p "$build/artifacts"

targets=()
for binary in "$build"/tests/fuzz/*_fuzz; do
  [ -x "$binary" ] || continue
  name=$(basename "$binary" _fuzz)
  [ -z "$only" ] || [ "$name" = "$only" ] || continue
  targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz target${only:+ named $only} in $build/tests/fuzz" >&2
  exit 2
fi

# A small quarantine. With the default 256 MiB every allocation landed on
# fresh pages, and the page faults and the quarantine's recycling took most
# of the time of the targets that allocate per node or per run (path_text
# ran about 600 inputs a second). An input frees what it took long before
# 4 MiB more is freed, so a use after free within an input is still caught.
# Allocation and free stacks are kept two frames deep: the targets that
# allocate per node would otherwise unwind 30 frames at every pool call.
# The faulting access's own stack is still reported in full.
export ASAN_OPTIONS="quarantine_size_mb=4:malloc_context_size=2${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

summary=()
failed=0
for name in "${targets[@]}"; do
  scratch="$scratch_root/$name"
  [ $fresh -eq 1 ] && rm -rf "$scratch"
  mkdir -p "$scratch"
  if [ -d "$seeds_root/$name" ]; then
    cp -n "$seeds_root/$name"/* "$scratch"/ 2>/dev/null || true
  fi
  log="$build/artifacts/$name.log"
  echo "== $name"
  "$build/tests/fuzz/${name}_fuzz" -print_final_stats=1 -timeout=10 \
    -artifact_prefix="$build/artifacts/$name-" "$@" "$scratch" >"$log" 2>&1
  status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ $status -ne 0 ]; then
    failed=1
    tail -n 60 "$log"
    summary+=("$(printf '%-12s FAILED (status %d), log %s' "$name" $status "$log")")
  else
    summary+=("$(printf '%-12s %12s executions' "$name" "${executions:-?}")")
  fi
done

printf '%s\n' "${summary[@]}"
exit $failed
