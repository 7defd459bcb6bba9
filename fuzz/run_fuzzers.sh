#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehavior-
# Sanitizer in build/fuzz, then runs each target in turn for SECONDS seconds (default 60),
# one at a time. Working corpora grow in build/fuzz/corpus/<target>/ (seeded from
# fuzz/corpus/<target>/); crashes, leaks and time-outs land in build/fuzz/artifacts/<target>/.
# Once the fault is fixed, copy the input into fuzz/corpus/<target>/ under its libFuzzer
# name (crash-..., timeout-...) so that the replay test keeps it.
#   fuzz/run_fuzzers.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(bmp pnm pgx tiff png jpeg jpeg2000 gif magick dib pdf)
fi

build=build/fuzz
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DORVANE_FUZZ=ON -DORVANE_BUILD_VIEWER=OFF -DORVANE_BUILD_TESTS=OFF > "$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j 2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for name in "${targets[@]}"; do
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$name for $seconds s"
  "$build/fuzz/fuzz_$name" "$corpus" "fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -max_len=65536 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 > "$build/$name.log" 2>&1 || status=1
  grep -E '^(stat::number_of_executed_units|stat::new_units_added)|ERROR|SUMMARY' "$build/$name.log" || true
done
exit $status
