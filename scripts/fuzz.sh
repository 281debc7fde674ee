#!/usr/bin/env bash
# Builds the core's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for FUZZ_SECONDS (60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages
OUT=${FUZZ_DIR:-build-fuzz}
mkdir -p "$OUT/corpus"
CXX=${FUZZ_CXX:-clang++}
"$CXX" -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -Wpedantic -I. \
  core/NumberFormat.cpp core/RandomStream.cpp core/Simulation.cpp core/TextConversions.cpp \
  tests/fuzz/FuzzCore.cpp -o "$OUT/fuzz_core"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$OUT/fuzz_core" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -print_final_stats=1 \
  "$OUT/corpus" tests/fuzz/seeds
