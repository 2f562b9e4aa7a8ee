#!/usr/bin/env bash
# Builds what a job needs and runs one snapshot backup job end to end against the platform
# stand-ins. Without arguments the job backs up a small folder tree made in a temporary folder; see
# `ztpymsnap_run --help` for a world file of your own (samples in tools/worlds/) and --json.
#
# Only the runner and what it depends on are built (the engine, the stand-ins, the fixture
# libraries and the stand-in mount program), not the tests and benchmarks: `scripts/test.sh`
# builds those.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bash "$root/scripts/setup.sh"
log=$(mktemp "${TMPDIR:-/tmp}/ztpymsnap-build-XXXXXX.log")
trap 'rm -f "$log"' EXIT
echo "Building the engine and the job runner in $build ..." >&2
status=0
{ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$build" --target ztpymsnap_run -j "$(nproc)"; } >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  # The build's own words say what went wrong.
  tail -n 40 "$log" >&2
  echo "run-job.sh: the build failed (above: the end of its output); no job was run" >&2
  exit "$status"
fi
rm -f "$log"
trap - EXIT
exec "$build/ztpymsnap_run" "$@"
