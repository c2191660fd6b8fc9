#!/bin/sh
# Builds the libFuzzer targets with clang in build/fuzz and runs each one
# briefly from its seeds; fails when a target finds a crash.
#   scripts/fuzz.sh            every target, FUZZ_SECONDS (default 20) each
#   scripts/fuzz.sh fuzz_lzo_script
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-20}"

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (apt-get install clang)"; exit 1; }
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$build" -j"${FUZZ_JOBS:-4}"

if [ $# -gt 0 ]; then targets="$*"; else
  targets=$(cd "$build" && ls fuzz_* 2>/dev/null | grep -v '\.' || true)
fi
[ -n "$targets" ] || { echo "fuzz.sh: no targets built"; exit 1; }

status=0
for t in $targets; do
  work="$build/run/$t"
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  # Seeds are read from the checked-in folder; new inputs go to the scratch one.
  seeds="$root/fuzz/corpus/$t"
  [ -d "$seeds" ] || seeds=""
  echo "== $t (${seconds}s)"
  if ! "$build/$t" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" $seeds \
        >"$work/log.txt" 2>&1; then
    echo "fuzz.sh: $t FAILED; input and log under $work"
    tail -40 "$work/log.txt"
    status=1
  else
    grep -E "^stat::number_of_executed_units|Done [0-9]+ runs" "$work/log.txt" | tail -1 || true
  fi
done
exit $status
