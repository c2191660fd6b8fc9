#!/usr/bin/env bash
# The run script's phase times: each phase gets the children's user and
# system CPU and the wall seconds that passed while it ran, and the total
# adds them up. The kernel's stat file and the clock are stood in by files.
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export PHASE_STAT="$dir/stat" PHASE_CLOCK="$dir/clock"
tick=$(getconf CLK_TCK)
# A stat line whose children's user and system times (fields 16, 17) are
# given in seconds.
at() {
  awk -v u="$1" -v s="$2" -v t="$tick" 'BEGIN {
    printf "4242 (bash) S"; for (i = 4; i <= 15; i++) printf " 0"
    printf " %d %d", u * t + 0.5, s * t + 0.5; for (i = 18; i <= 52; i++) printf " 0"; print "" }' >"$PHASE_STAT"
  echo "$3" >"$PHASE_CLOCK"
}
. "$1"
at 0.5 0.2 100
phase_start setup
at 1.1 0.4 102
phase_start build
at 101.5 20.5 163
phase_start tests
at 101.5 20.5 163
phase_start fuzz
at 131.5 21.5 193
got=$(phase_report)
want="CPU time by phase (user+sys seconds; wall seconds):
  setup           0.8 cpu      2 wall
  build         120.5 cpu     61 wall
  tests           0.0 cpu      0 wall
  fuzz           31.0 cpu     30 wall
  total         152.3 cpu     93 wall"
if [ "$got" != "$want" ]; then
  printf 'got:\n%s\nwant:\n%s\n' "$got" "$want"
  exit 1
fi
echo "phase times: every phase and the total hold"
