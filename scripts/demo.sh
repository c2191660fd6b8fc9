#!/usr/bin/env bash
# Sets up the machine, builds, and plays the demo table in the stand-in host.
# Headless by default: PNG frames go to out/demo/. With --window and a display,
# the host opens a window instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/rel
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target pinball-host make-demo-table
mkdir -p out/demo
"$build/bin/make-demo-table" out/demo/demo.fpt
args=(--table out/demo/demo.fpt)
if [ "${1:-}" = "--window" ]; then
  args+=(--window --frames "${FRAMES:-100000}")
else
  args+=(--frames "${FRAMES:-240}" --every 60 --out out/demo)
fi
"$build/bin/pinball-host" "${args[@]}"
[ "${1:-}" = "--window" ] || echo "Frames written to out/demo/"
