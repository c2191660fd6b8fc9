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
# The controller library is loaded by name when a game first asks for a
# controller, so nothing that links pulls it in: named here for the install.
cmake --build "$build" --target pinball-host make-demo-table make-jix-settings JIX dinput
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
# JIX's new renderer on, with ball trails, as a player sets it in JIX's menus;
# its lights at their defaults, which light the room as the host does.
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
if [ "${1:-}" != "--window" ]; then
  # Shadow maps: the start above built them from the lights the table
  # script's JIX_Init names (the sky and the two white bulbs) and kept them
  # in JIX's Cache folder; a second start loads them from there.
  jixlog="$install/jix/JIX_debug.log"
  cache="$install/jix/Cache/demo-shadows.zip"
  grep "Shadow maps:" "$jixlog" | tail -n 1
  kept=$(stat -c %Y:%s "$cache")
  "$install/host/pinball-host" --table out/demo/demo.fpt --load "$install/jix/libJIX.so" --frames 12 >/dev/null
  grep "Shadow maps:" "$jixlog" | tail -n 1
  [ "$(stat -c %Y:%s "$cache")" = "$kept" ] && echo "The second start loaded the shadow maps from $cache, which it left as it was."
  echo "Shadows in out/demo/frame_00240.png: the playfield darkens under the toys and along the walls and the ledge, while the bulbs' glows (light added over the playfield) cast none (out/demo/host_only_frame.png has no shadows)."
fi
# The table script puts an animated GIF on the score card at the lower left
# (xJIX.LoadGif); it steps a frame every 200 ms of physics time, so each frame
# written (a second apart) shows the card in the next colour.
[ "${1:-}" = "--window" ] || echo "The score card at the lower left plays the table's animated GIF: its colour changes from frame to frame."
# The table script colours the dot-matrix display's dots through
# xJIX.DispDMD("Display").SetMatrixColor.
[ "${1:-}" = "--window" ] || echo "The dot-matrix display at the far end of the table shows cyan dots, set by the table script through xJIX.DispDMD (out/demo/host_only_frame.png: the host's own orange)."
# The table carries a custom model package (a square plinth with an arm on
# it); its script makes the model through JIX's Model object
# (xJIX.CreateModel) on the left of the table below the red light, swings the
# arm round and round (Loop "A"), moves the model a step across and back every
# second of play (Position.X) and, after two seconds, turns its plinth red
# (Kd).
[ "${1:-}" = "--window" ] || echo "The custom model (a square plinth with a swinging arm) stands on the left below the red light: out/demo/frame_00060.png shows it blue at its first place, frame_00120.png and frame_00180.png a step to the right, frame_00240.png back at its first place with the plinth turned red by the script's Model object; its arm swings from frame to frame."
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
if [ "${1:-}" != "--window" ]; then
  # A second scene on the same table: a box over the whole playfield tilts it
  # sideways and back with the ball rolling on it, a cyan custom ball is made
  # at the ball's start and a magnet there holds it, and the flippers swing
  # by the chart of the script's physics document.
  "$build/bin/make-demo-table" out/demo/mechanics.fpt --mechanics
  rm -rf out/demo/mechanics
  mkdir -p out/demo/mechanics
  "$install/host/pinball-host" --table out/demo/mechanics.fpt --load "$install/jix/libJIX.so" \
    --frames 240 --every 60 --out out/demo/mechanics --key 1:0x46:down --key 2:0x46:up >/dev/null
  echo "Frames written to out/demo/mechanics/ (frame_00120.png: the table tilted, the white ball rolled to its lowered side; the cyan custom ball held by the magnet below the brick block at the upper right in every frame)"
fi
if [ "${1:-}" != "--window" ]; then
  # One frame in each stereo mode: 1 side by side (each eye squeezed into its
  # half), 2 row interlace (even rows one eye, odd rows the other), 3
  # anaglyph (red/cyan half colour). JIX draws the eyes on alternate frames
  # and shows the pair after the second: the host's 61st frame of this table
  # is one right after such a swap (its 60th holds one eye alone).
  for mode in 1 2 3; do
    stereo_jix="$install/jix_stereo"  # beside host/, where JIX finds the libraries it shares
    rm -rf out/demo/stereo "$stereo_jix"
    cp -r "$install/jix" "$stereo_jix"
    "$build/bin/make-jix-settings" "$stereo_jix" --renderer on --stereo "$mode"
    "$install/host/pinball-host" --table out/demo/demo.fpt --load "$stereo_jix/libJIX.so" \
      --frames 61 --every 0 --out out/demo/stereo --key 1:0x46:down --key 2:0x46:up >/dev/null
    mv out/demo/stereo/frame_00061.png "out/demo/stereo_mode$mode.png"
  done
  rm -rf out/demo/stereo "$stereo_jix"
  echo "Frames written to out/demo/ (stereo_mode1.png, stereo_mode2.png, stereo_mode3.png: the stereo modes)"
fi
# Meshwright with a model in its preview, run unattended on an Xvfb of its
# own: out/demo/meshwright.png. The server takes a free display number
# itself and says which (-displayfd), as the tests' servers do: a number
# chosen beforehand could be taken by a server started meanwhile.
if [ "${1:-}" != "--window" ] && command -v Xvfb >/dev/null; then
  cmake --build "$build" --target meshwright
  printf '%s\n' "open-answer /usr/share/assimp/models/OBJ/spider.obj" "click 1003" "wait-frames 5" \
    "screenshot $PWD/out/demo/meshwright.png" "quit" >out/demo/meshwright-script.txt
  number=out/demo/xvfb-display.txt
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix -noreset 3>"$number" 2>/dev/null &
  xvfb=$!
  # The number and a newline, once the server listens.
  for _ in $(seq 600); do
    [ "$(wc -l <"$number")" -ge 1 ] || ! kill -0 "$xvfb" 2>/dev/null && break
    sleep 0.1
  done
  DISPLAY=":$(head -n 1 "$number")" "$build/bin/meshwright" --log out/demo/meshwright.log \
    --script out/demo/meshwright-script.txt && echo "Meshwright's window: out/demo/meshwright.png"
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" || true
  rm -f "$number"
fi
