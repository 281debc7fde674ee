#!/usr/bin/env bash
# Builds ising-batch and runs the README's finite-size study from start to finish:
# Wolff runs at H = 0 of L = 16, 32, 64 and 128 at 9 temperatures each in a window
# about T_c that narrows as 1/L, fixed seed, every sweep kept with --series; then
# `ising-batch fss` on their series alone (they hold what xi needs), which prints the table and draws
# docs/fss.png and the paper-sized data collapse docs/fss-collapse.png (offscreen, no
# display needed). Says how much CPU time each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
batch_picture_setup
TIMEFORMAT='%R s elapsed, %U s user + %S s system CPU'
echo "the study:"
time "$ISING_BATCH" --sizes 16,32,64,128 --temperatures 2.269185+-1.5/L:9 --field 0 --algorithm wolff \
  --sweeps 2500 --blocks 20 --discard 2 --seed 2024 --output "$WORK/study.csv" --series "$WORK/study.h5"
mkdir -p docs
echo "fss:"
time "$ISING_BATCH" fss "$WORK/study.h5" --output "$WORK/fss.csv" --plot docs/fss.png
"$ISING_BATCH" fss "$WORK/study.h5" --plot docs/fss-collapse.png --panel collapse --width 17.8cm \
  > /dev/null
echo "wrote docs/fss.png and docs/fss-collapse.png"
