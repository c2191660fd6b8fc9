#!/bin/sh
# Builds the libFuzzer targets with clang in build/fuzz and runs each one
# briefly from its seeds; fails when a target finds a crash.
#   scripts/fuzz.sh            every target, FUZZ_SECONDS (default 20) each
#   scripts/fuzz.sh fuzz_lzo_script fuzz_model_import
# FUZZ_JOBS targets run at once (default 4); each is one process on one core.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_JOBS:-4}"

# One target, run from its seeds for the given time; its log stays in its
# scratch folder and only a failure is printed in full.
if [ "${1:-}" = "--one" ]; then
  t="$2"
  work="$build/run/$t"
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  # Seeds are read from the checked-in folder; new inputs go to the scratch one.
  seeds="$root/fuzz/corpus/$t"
  # Inputs up to a megabyte: faults that grow with the size (a walk that
  # searches on from each mark) need hundreds of kilobytes to show.
  # Leaks of the libraries the readers stand on, not of the readers.
  export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
  [ -d "$seeds" ] || seeds=""
  if ! "$build/$t" -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" $seeds \
        >"$work/log.txt" 2>&1; then
    echo "fuzz.sh: $t FAILED; input and log under $work"
    tail -40 "$work/log.txt"
    exit 1
  fi
  echo "== $t (${seconds}s): $(grep -E "^stat::number_of_executed_units|Done [0-9]+ runs" "$work/log.txt" | tail -1 || true)"
  exit 0
fi

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (apt-get install clang)"; exit 1; }
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$build" -j"$jobs"

if [ $# -gt 0 ]; then targets="$*"; else
  targets=$(cd "$build" && ls fuzz_* 2>/dev/null | grep -v '\.' || true)
fi
[ -n "$targets" ] || { echo "fuzz.sh: no targets built"; exit 1; }

# xargs exits non-zero when any target failed.
printf '%s\n' $targets | xargs -P "$jobs" -I{} "$0" --one {}
