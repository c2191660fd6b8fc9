#!/bin/sh
# Builds the libFuzzer targets with clang in build/fuzz and runs each one
# briefly from its seeds; fails when a target finds a crash.
#   scripts/fuzz.sh            every target, FUZZ_SECONDS (default 20) each;
#                              the targets of growing inputs (below)
#                              FUZZ_GROWN_SECONDS (default FUZZ_SECONDS)
#   scripts/fuzz.sh fuzz_lzo_script fuzz_model_import
#   scripts/fuzz.sh --build    only builds them
# FUZZ_JOBS targets run at once (default 4); each is one process on one core.
# FUZZ_SEED: the seed of every run (default 0: libFuzzer picks one).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_JOBS:-4}"
seed="${FUZZ_SEED:-0}"
# The targets whose inputs grow to large sizes in a short run (see --one).
grown="fuzz_anim_seq fuzz_camera_sequences fuzz_host_physics_xml fuzz_material_lines fuzz_model_command"
grown="$grown fuzz_nv_file fuzz_physics_xml fuzz_presets fuzz_registry_file fuzz_script_parser"
grown_bytes=262144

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
  # Leaks inside Assimp are told apart by a frame of its library, which the
  # quick unwinder loses below zlib and other libraries built without frame
  # pointers: the importer's target records whole stacks.
  [ "$t" != fuzz_model_import ] || export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
  [ -d "$seeds" ] || seeds=""
  # Readers of texts made of records (lines, documents, keys) are driven by
  # the size: left to itself libFuzzer lengthens inputs so slowly that a
  # short run stays within a few kilobytes. For these the length is not
  # held back, and one seed of the target's seeds repeated to a quarter of
  # the limit is kept in the corpus, so the run mutates large inputs too.
  grow=""
  case " $grown " in
    *" $t "*)
      # They need their time to reach a large input.
      seconds="${FUZZ_GROWN_SECONDS:-$seconds}"
      if [ -n "$seeds" ]; then
        # The seeds joined once, then as many copies as reach the size, in
        # one cat: a cat and a wc per copy cost seconds for small seeds.
        cat "$seeds"/* >"$work/one_of_each"
        each=$(wc -c <"$work/one_of_each")
        if [ "$each" -gt 0 ]; then
          copies=$(( (grown_bytes + each - 1) / each ))
          yes "$work/one_of_each" | head -n "$copies" | xargs -d '\n' cat >"$work/corpus/grown"
        fi
        rm -f "$work/one_of_each"
        [ -s "$work/corpus/grown" ] && grow="-len_control=0 -keep_seed=1"
      fi ;;
  esac
  if ! "$build/$t" -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=10 -seed="$seed" $grow \
        -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" $seeds \
        >"$work/log.txt" 2>&1; then
    echo "fuzz.sh: $t FAILED; input and log under $work"
    tail -40 "$work/log.txt"
    exit 1
  fi
  # The largest input run: the seeds' largest, or the largest the corpus
  # held when a new input was added ("L: size/largest").
  largest=$(sed -nE 's/^INFO: seed corpus: .* max: ([0-9]+)b.*/\1/p; s/.* L: [0-9]+\/([0-9]+) .*/\1/p' \
    "$work/log.txt" | sort -n | tail -1)
  echo "== $t (${seconds}s): $(grep -E "^stat::number_of_executed_units|Done [0-9]+ runs" "$work/log.txt" | tail -1 || true), largest input ${largest:-0} bytes"
  if [ -n "$grow" ] && [ "${largest:-0}" -lt "$grown_bytes" ]; then
    echo "fuzz.sh: $t ran no input of $grown_bytes bytes or more (largest ${largest:-0}); log under $work"
    exit 1
  fi
  exit 0
fi

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (apt-get install clang)"; exit 1; }
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C "$build" -j"$jobs"
[ "${1:-}" != "--build" ] || exit 0

if [ $# -gt 0 ]; then targets="$*"; else
  targets=$(cd "$build" && ls fuzz_* 2>/dev/null | grep -v '\.' || true)
  # The longer runs first, so that the last to end is a short one and the
  # other cores are not left waiting on a long one.
  first="" rest=""
  for t in $targets; do
    case " $grown " in *" $t "*) first="$first $t" ;; *) rest="$rest $t" ;; esac
  done
  targets="$first $rest"
fi
[ -n "$targets" ] || { echo "fuzz.sh: no targets built"; exit 1; }

# xargs exits non-zero when any target failed.
printf '%s\n' $targets | xargs -P "$jobs" -I{} "$0" --one {}
