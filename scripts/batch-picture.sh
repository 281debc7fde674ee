#!/usr/bin/env bash
# Builds ising-batch, runs L = 8, 16 and 32 around the critical temperature with
# Wolff updates (H = 0, fixed seeds) and draws the results with `ising-batch plot
# --exact` to docs/batch-plot.png (offscreen, no display needed). Says how long the
# runs took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages batch
build_target ising-batch batch
program="$BUILD_DIR/batch/ising-batch"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$SECONDS
for size in 8 16 32; do
  "$program" --size "$size" --temperatures 2.1:2.5:0.025 --field 0 --algorithm wolff \
    --sweeps 500 --blocks 40 --discard 10 --seed "$size" --output "$work/l$size.csv"
done
echo "the runs took $((SECONDS - start)) s"
mkdir -p docs
"$program" plot "$work/l8.csv" "$work/l16.csv" "$work/l32.csv" --exact --output docs/batch-plot.png
echo "wrote docs/batch-plot.png"
