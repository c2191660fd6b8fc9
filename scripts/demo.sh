#!/usr/bin/env bash
# Sets up the machine, builds, and plays the demo table in the stand-in host
# with JIX loaded.
# Headless by default: PNG frames go to out/demo/. With --window and a display,
# the host opens a window instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/rel
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target pinball-host make-demo-table JIX
mkdir -p out/demo/jix
"$build/bin/make-demo-table" out/demo/demo.fpt
# JIX keeps its files beside itself: installed alone in its own folder.
cp "$build/bin/libJIX.so" out/demo/jix/
args=(--table out/demo/demo.fpt --load out/demo/jix/libJIX.so)
if [ "${1:-}" = "--window" ]; then
  args+=(--window --frames "${FRAMES:-100000}")
else
  args+=(--frames "${FRAMES:-240}" --every 60 --out out/demo)
fi
"$build/bin/pinball-host" "${args[@]}"
[ "${1:-}" = "--window" ] || echo "Frames written to out/demo/"
