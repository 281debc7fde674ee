#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the core's for FUZZ_SECONDS (60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages
OUT=${FUZZ_DIR:-build-fuzz}
cmake -S . -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" \
  -DISING_FUZZ=ON
cmake --build "$OUT" -j"$(nproc)" --target fuzz_core
mkdir -p "$OUT/corpus/core"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$OUT/tests/core/fuzz/fuzz_core" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -print_final_stats=1 \
  "$OUT/corpus/core" tests/core/fuzz/seeds
