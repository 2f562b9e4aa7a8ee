#!/usr/bin/env bash
# Builds the engine and runs one snapshot backup job end to end against the platform stand-ins.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ ! -x "$build/ztpymsnap_run" ]; then
  echo "Built $build/libZtPYMSnap.so."
  echo "The job runner is not there yet: the job driver (Initialize, Run, SetComplete) is still to be built,"
  echo "so no job can be run end to end. The test command (scripts/test.sh) exercises what exists."
  exit 0
fi
exec "$build/ztpymsnap_run" "$@"
