#!/usr/bin/env bash
# Builds ising-batch, runs the README's study (Wolff, H = 0, L = 8 to 64 around the
# critical temperature, fixed seed, every sweep kept with --series), and analyses it
# with `ising-batch fss`: prints the table, writes docs/fss.csv and draws
# docs/fss.png (offscreen, no display needed). Says how much CPU time each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages
build_target ising-batch
program="$BUILD_DIR/batch/ising-batch"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TIMEFORMAT='%R s elapsed, %U s user + %S s system CPU'
echo "the study:"
time "$program" --sizes 8,16,32,64 --temperatures 2.2:2.34:0.02 --field 0 --algorithm wolff \
  --sweeps 2000 --blocks 50 --discard 5 --seed 2024 --series "$work/study.h5" --output "$work/study.csv"
mkdir -p docs
echo "fss:"
time "$program" fss "$work/study.h5" "$work/study.csv" --output docs/fss.csv --plot docs/fss.png
echo "wrote docs/fss.csv and docs/fss.png"
