#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (60 by default): the
# core's on the input texts, ising-batch's on its command line and output file.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages all
OUT=${FUZZ_DIR:-build-fuzz}
cmake -S . -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" \
  -DISING_FUZZ=ON
cmake --build "$OUT" -j"$(nproc)" --target fuzz_core fuzz_batch_options
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fuzz() {  # target, its folder under tests/
  local corpus
  corpus="$(realpath "$OUT")/corpus/$1"
  mkdir -p "$corpus"
  "$OUT/tests/$2/$1" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -print_final_stats=1 \
    "$corpus" "$PWD/tests/$2/seeds"
}
fuzz fuzz_core core/fuzz
fuzz fuzz_batch_options batch/fuzz
