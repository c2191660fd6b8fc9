#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test, then the fuzz targets.
#   scripts/test.sh                       everything
#   scripts/test.sh -R '^RendererInHost$' only the tests ctest selects (any
#                                         ctest arguments); no fuzzing
#   scripts/test.sh -L bench_smoke        each benchmark once with tiny counts
#                                         (a full run leaves them out: the
#                                         benchmarks run apart from the tests)
# One test of a suite: GTEST_FILTER='Suite.Test' scripts/test.sh -R '^Suite$'
# (a filter beginning with "Suite." narrows that suite, and fails when it
# selects no test: cmake/gtest_suite.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase's CPU and wall time, printed at the end however the run ends.
. scripts/phase_times.sh
phase_start setup
trap phase_report EXIT
scripts/setup.sh
phase_start configure
# The sanitizer build uses clang and lld: clang compiles the sanitized test
# programs in about half GCC 12's CPU time and lld links them in a third of
# ld.bfd's, which keeps a fresh run within a two-core machine's budget. Line
# tables are all a sanitizer report needs. A warning fails the build. Its own
# folder, so that a GCC build in build/asan is left as it is.
build=build/asan-clang
# Benchmarks are measured by hand in a release build; here each is built and
# run once with tiny counts (ctest label bench_smoke), so that none breaks
# unseen. Their figures are not judged here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJIX_SANITIZE=ON -DJIX_BENCH=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DJIX_LLD=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
phase_start build
# The model reader as users run it: a plain build of it (no sanitizer)
# beside this one, which the reader's tests run too (tests/tool). A plain
# reader bounds its memory by its address space, which a sanitized one
# cannot (the runtime's shadow memory passes any such bound at start), so
# that path is tried on this build alone. Only that program and what it
# links, optimised as a release is: about 130 s of CPU. It is built
# meanwhile, one job at a time: its configure runs on one core, and the
# sanitizer build has the others; in a process group of its own, so that a
# run that ends early stops it.
plain=build/plain-reader
set -m
(cmake -S . -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Release -DJIX_SANITIZE=OFF -DJIX_BENCH=OFF \
   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DJIX_LLD=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
   && cmake --build "$plain" --target meshwright-reader -j1) >"$build/plain-reader.log" 2>&1 &
plain_build=$!
set +m
trap '[ -z "$plain_build" ] || kill -- "-$plain_build" 2>/dev/null || true; phase_report' EXIT
cmake --build "$build"
if ! wait "$plain_build"; then
  plain_build=""
  cat "$build/plain-reader.log"
  echo "test.sh: building the plain model reader failed"
  exit 1
fi
plain_build=""
phase_start tests
# The options the tests need, added to any the caller set (scripts/sanitizer_options.sh).
. scripts/sanitizer_options.sh
# A quarantine of 32 MB, not the runtime's 256: freed blocks are held back
# from reuse for less long, so the renderer's large buffers are not mapped
# and zeroed afresh on every allocation (a fifth to a third of a host run's
# CPU); a use after free is still caught within the last 32 MB freed.
# Freed memory stays with the process for reuse instead of going back to the
# kernel every five seconds (the runtime's default): a host run longer than
# that gave back the renderer's pages and faulted them in again, a tenth of
# its CPU and a quarter of its system time, for the same peak footprint.
ASAN_OPTIONS="$(jix_asan_options "${ASAN_OPTIONS:-}" quarantine_size_mb=32 allocator_release_to_os_interval_ms=-1)"
export ASAN_OPTIONS
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# ctest already runs one test program per core: llvmpipe's own rasteriser
# threads would only add hand-offs between them.
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
# Mesa keeps the shaders llvmpipe compiles in a cache under the home folder;
# without a writable one every run compiles JIX's programs afresh (about two
# seconds of CPU a host run). The build folder holds it whatever the home.
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-$PWD/$build/mesa-shader-cache}"
jobs=$(nproc)
# A full run builds the fuzz targets meanwhile, at the lowest priority: the
# tests leave the cores idle now and then (programs starting, files copied
# and written), and the build takes that time instead of adding its own
# after the tests. Its CPU counts in the phase in which it ends.
fuzz_build=""
if [ "$#" -eq 0 ]; then
  # A process group of its own, so that a run that ends early stops the
  # whole build; not a session of its own, where its nice level would count
  # for nothing against the tests (the kernel shares time between sessions
  # first).
  set -m
  FUZZ_JOBS="$jobs" nice -n 19 scripts/fuzz.sh --build >"$build/fuzz-build.log" 2>&1 &
  fuzz_build=$!
  set +m
  trap '[ -z "$fuzz_build" ] || kill -- "-$fuzz_build" 2>/dev/null || kill "$fuzz_build" 2>/dev/null || true; phase_report' EXIT
fi
# A test that fails is run once more before the run counts as failed. A test
# that needed its retry is a defect: the run ends by naming each one.
log="$build/ctest-output.log"
status=0
# Benchmarks run apart: a full run builds them (so none stops compiling
# unseen) but leaves their smoke runs to `scripts/test.sh -L bench_smoke`.
selection=("$@")
[ "$#" -gt 0 ] || selection=(-LE bench_smoke)
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 "${selection[@]}" \
  | tee "$log" || status=$?
retried=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: [^ ]+ [ .]*(\*\*\*|Not Run)' "$log" \
  | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+).*/\1/' | sort -u || true)
if [ -n "$retried" ]; then
  echo "Tests that failed a first try (each is a defect to fix):"
  printf '  %s\n' $retried
fi
[ "$status" -eq 0 ] || exit "$status"
# A chosen set of tests ends here.
[ "$#" -eq 0 ] || exit 0
# Each parser of outside input is fuzzed briefly (clang and libFuzzer).
phase_start fuzz
if ! wait "$fuzz_build"; then
  fuzz_build=""
  cat "$build/fuzz-build.log"
  echo "test.sh: building the fuzz targets failed"
  exit 1
fi
fuzz_build=""
# A fixed seed: every brief run tries the same inputs in the same order (a
# slower machine fewer of them), so a finding shows every time, not by
# chance. FUZZ_SEED=0 lets each run pick its own.
FUZZ_SEED="${FUZZ_SEED:-1}" FUZZ_SECONDS="${FUZZ_SECONDS:-8}" FUZZ_GROWN_SECONDS="${FUZZ_GROWN_SECONDS:-12}" FUZZ_JOBS="$jobs" scripts/fuzz.sh
