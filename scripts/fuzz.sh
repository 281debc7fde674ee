#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (60 by default): the
# core's on the input texts, ising-batch's on its command line and output file,
# and on what its readers take in: series files, result rows (merge, fss),
# checkpoints and run records, from seeds made of the files of small runs. The
# targets run side by side, as many at once as the machine has cores.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages all
OUT=${FUZZ_DIR:-build-fuzz}
cmake -S . -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" \
  -DISING_FUZZ=ON
readers=(fuzz_series fuzz_result_rows fuzz_checkpoint fuzz_run_record)
cmake --build "$OUT" -j"$(nproc)" --target fuzz_core fuzz_batch_options "${readers[@]}" make_fuzz_seeds
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
OUT=$(realpath "$OUT")
rm -rf "$OUT/seeds" "$OUT/logs"
mkdir -p "$OUT/logs"
"$OUT/tests/batch/fuzz/make_fuzz_seeds" "$OUT/seeds" >/dev/null 2>&1
fuzz() {  # target, its folder under tests/, its seeds; leaves its log and exit status
  mkdir -p "$OUT/corpus/$1"
  local status=0
  "$OUT/tests/$2/$1" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$OUT/logs/$1-" "$OUT/corpus/$1" "$3" >"$OUT/logs/$1.log" 2>&1 || status=$?
  echo "$status" >"$OUT/logs/$1.status"
}
targets=("fuzz_core core/fuzz $PWD/tests/core/fuzz/seeds" "fuzz_batch_options batch/fuzz $PWD/tests/batch/fuzz/seeds")
for target in "${readers[@]}"; do targets+=("$target batch/fuzz $OUT/seeds/$target"); done
names=()
for entry in "${targets[@]}"; do
  read -r name folder seeds <<<"$entry"
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  fuzz "$name" "$folder" "$seeds" &
  names+=("$name")
done
wait
failed=0
for name in "${names[@]}"; do
  if [[ $(cat "$OUT/logs/$name.status") == 0 ]]; then
    echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$OUT/logs/$name.log" | awk '{print $2}') runs, nothing found"
  else
    echo "$name found something:" >&2
    tail -n 60 "$OUT/logs/$name.log" >&2
    failed=1
  fi
done
exit "$failed"
