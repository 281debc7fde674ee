#!/usr/bin/env bash
# Builds ising-batch, runs L = 4, 8, 16, 32, 64 and 128 around the critical
# temperature with Wolff updates (H = 0, fixed seeds) and draws the results with
# `ising-batch plot --exact` to docs/batch-plot.png (offscreen, no display needed),
# with the curves reweighted from the runs' series files.
# Says how long the runs took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
batch_picture_setup
start=$SECONDS
files=()
for size in 4 8 16 32 64 128; do
  "$ISING_BATCH" --size "$size" --temperatures 2.0:2.6:0.025 --field 0 --algorithm wolff \
    --sweeps 200 --blocks 20 --discard 5 --seed "$size" --output "$WORK/l$size.csv" --series "$WORK/l$size.h5"
  files+=("$WORK/l$size.csv" "$WORK/l$size.h5")
done
echo "the runs took $((SECONDS - start)) s"
mkdir -p docs
"$ISING_BATCH" plot "${files[@]}" --exact --output docs/batch-plot.png
echo "wrote docs/batch-plot.png"
