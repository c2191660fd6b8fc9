#!/usr/bin/env bash
# Sets up the machine, builds, and plays the demo table in the stand-in host
# with JIX loaded.
# Headless by default: PNG frames go to out/demo/. With --window and a display,
# the host opens a window instead (keys: see the README); the table plays by
# itself until a flipper key is pressed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/rel
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target pinball-host make-demo-table JIX
mkdir -p out/demo
"$build/bin/make-demo-table" out/demo/demo.fpt
# Installed as a user has it: the simulator in host/, JIX alone in jix/ with
# the library it links, each finding its libraries beside itself.
install=out/demo/install
rm -rf "$install"
cmake --install "$build" --prefix "$install" >/dev/null
# Nothing of the install may come from the build tree (the simulator's own
# libraries are already in its process when JIX comes in).
if LD_LIBRARY_PATH="$install/host" ldd "$install/host/pinball-host" "$install/jix/libJIX.so" |
    grep -E "not found|$(cd "$build" && pwd)"; then
  echo "demo: the install needs the build tree" >&2
  exit 1
fi
args=(--table out/demo/demo.fpt --load "$install/jix/libJIX.so")
if [ "${1:-}" = "--window" ]; then
  args+=(--window --frames "${FRAMES:-100000}")
else
  args+=(--frames "${FRAMES:-240}" --every 60 --out out/demo)
fi
"$install/host/pinball-host" "${args[@]}"
[ "${1:-}" = "--window" ] || echo "Frames written to out/demo/"
# The table script puts an animated GIF on the score card at the lower left
# (xJIX.LoadGif); it steps a frame every 200 ms of physics time, so each frame
# written (a second apart) shows the card in the next colour.
[ "${1:-}" = "--window" ] || echo "The score card at the lower left plays the table's animated GIF: its colour changes from frame to frame."
