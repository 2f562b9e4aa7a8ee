#!/usr/bin/env bash
# Builds the engine and runs one snapshot backup job end to end against the platform stand-ins.
# Without arguments the job backs up a small folder tree made in a temporary folder; see
# `ztpymsnap_run --help` for a world file of your own (samples in tools/worlds/) and --json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
exec "$build/ztpymsnap_run" "$@"
