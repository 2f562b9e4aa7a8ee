#!/usr/bin/env bash
# Runs every fuzz target of a ZT_FUZZ build for a fixed time each, from its seed inputs in
# fuzz/corpus/<target>. Any crash, sanitizer report, leak or time-out fails the run; the input
# that caused it is left in the build directory.
# Usage: fuzz/run.sh <fuzz-build-dir> [seconds per target]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=${2:-10}
status=0
for target in "$build"/*Fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work="$build/fuzz-work/$name"
  mkdir -p "$work/corpus" "$work/artifacts"
  inputs=("$work/corpus")
  [ -d "$root/fuzz/corpus/$name" ] && inputs+=("$root/fuzz/corpus/$name")
  echo "fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -artifact_prefix="$work/artifacts/" -print_final_stats=0 "${inputs[@]}" >"$work/log" 2>&1; then
    echo "FAILED: $name (log: $work/log)"
    tail -40 "$work/log"
    status=1
  fi
done
exit $status
