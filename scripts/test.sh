#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, each benchmark once on a small size,
# and each fuzz target briefly on its seed corpus.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
jobs=$(nproc)
step() { printf '\n== %s ==\n' "$*"; }

step "build"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$jobs"

step "tests"
(cd "$here/build" && ctest --output-on-failure -j "$jobs")

step "Debian package"
"$here/scripts/check-deb.sh" "$here/build"

step "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJX_SANITIZE=ON \
  -DJX_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build-asan" -j "$jobs"
# Leaks are not checked: Qt and fontconfig keep caches until exit by design.
(cd "$here/build-asan" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs")

step "benchmarks, once on a small size"
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
"$here/build/bench/bench_startup" 3
"$here/build/bench/bench_print" 200 --reps 1
"$here/build/bench/bench_progress" 300 --reps 1
"$here/build/bench/bench_barcode" 200 --reps 1
"$here/build/bench/bench_longprefix" --reps 1
"$here/build/bench/bench_ledger" --sheets 200 --runs 2000 --reps 1
"$here/build/bench/bench_cli" --reps 3

step "fuzz targets, briefly"
cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DJX_FUZZ=ON \
  -DJX_SANITIZE=ON -DJX_BUILD_TESTS=OFF -DJX_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build-fuzz" -j "$jobs"
for f in "$here"/build-fuzz/fuzz/fuzz_*; do
  [[ -x $f && -f $f ]] || continue
  name=$(basename "$f")
  corpus="$here/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  # Leaks are checked; what Qt's font handling and the font libraries keep is not a leak.
  # An input that fails is kept in the build tree, never at the repository's root.
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$here/fuzz/lsan.supp" \
    "$f" -max_total_time=20 -print_final_stats=0 -artifact_prefix="$here/build-fuzz/$name-" \
    "$work" "$corpus" 2>&1 | tail -n 1
  rm -rf "$work"
done
step "all passed"
