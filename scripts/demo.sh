#!/usr/bin/env bash
# Sets up the machine, builds, and plays the demo table in the stand-in host
# with JIX loaded and its new renderer on.
# Headless by default: PNG frames go to out/demo/. With --window and a display,
# the host opens a window instead (keys: see the README); the table plays by
# itself until a flipper key is pressed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/rel
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target pinball-host make-demo-table make-jix-settings JIX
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
# One frame of the same table drawn by the host alone, to compare.
rm -rf out/demo/host_only
mkdir -p out/demo/host_only
"$install/host/pinball-host" --table out/demo/demo.fpt --frames 60 --every 60 --out out/demo/host_only \
  --key 1:0x46:down --key 2:0x46:up >/dev/null
mv out/demo/host_only/frame_00060.png out/demo/host_only_frame.png
rm -rf out/demo/host_only
# JIX's new renderer on, with ball trails, as a player sets it in JIX's menus.
"$build/bin/make-jix-settings" "$install/jix" --renderer on --trails 0.6
args=(--table out/demo/demo.fpt --load "$install/jix/libJIX.so")
if [ "${1:-}" = "--window" ]; then
  args+=(--window --frames "${FRAMES:-100000}")
else
  # F hides the frame-rate line (and JIX's frame statistics with it).
  args+=(--frames "${FRAMES:-240}" --every 60 --out out/demo --key 1:0x46:down --key 2:0x46:up)
fi
"$install/host/pinball-host" "${args[@]}"
[ "${1:-}" = "--window" ] || echo "Frames written to out/demo/ (host_only_frame.png: the host alone)"
# The table script puts an animated GIF on the score card at the lower left
# (xJIX.LoadGif); it steps a frame every 200 ms of physics time, so each frame
# written (a second apart) shows the card in the next colour.
[ "${1:-}" = "--window" ] || echo "The score card at the lower left plays the table's animated GIF: its colour changes from frame to frame."
# The table carries a custom model package (a square plinth with an arm on
# it); its script makes the model through JIX's "!JIX" channel on the left of
# the table below the red light, swings the arm round and round, and moves the
# model a step across and back every second of play.
[ "${1:-}" = "--window" ] || echo "The custom model (a square plinth with a swinging arm) stands on the left below the red light: out/demo/frame_00060.png and frame_00240.png show it at its first place, frame_00120.png and frame_00180.png a step to the right; its arm swings from frame to frame."
if [ "${1:-}" != "--window" ]; then
  # One frame of the tracking set-up HUD: the menu key (the default "Menu"
  # binding, virtual key 192) opens the menu at frame 20; the set-up
  # wireframe has settled by the last frame.
  rm -rf out/demo/setup_hud
  "$install/host/pinball-host" --table out/demo/demo.fpt --load "$install/jix/libJIX.so" \
    --frames 90 --every 0 --out out/demo/setup_hud --key 20:192:down --key 21:192:up
  mv "$(ls out/demo/setup_hud/*.png | tail -n 1)" out/demo/setup_hud.png
  rm -rf out/demo/setup_hud
  echo "Frames written to out/demo/ (setup_hud.png: the tracking set-up HUD)"
fi
# Meshwright with a model in its preview, run unattended under Xvfb:
# out/demo/meshwright.png.
if [ "${1:-}" != "--window" ] && command -v xvfb-run >/dev/null; then
  cmake --build "$build" --target meshwright
  printf '%s\n' "open-answer /usr/share/assimp/models/OBJ/spider.obj" "click 1003" "wait-frames 5" \
    "screenshot $PWD/out/demo/meshwright.png" "quit" >out/demo/meshwright-script.txt
  xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/meshwright" --log out/demo/meshwright.log \
    --script out/demo/meshwright-script.txt && echo "Meshwright's window: out/demo/meshwright.png"
fi
