#!/usr/bin/env bash
# Installs what ising-batch needs when missing (Debian 12: its kernels' Highway and
# Random123, Qt Charts for its plot subcommand) and builds that one program, in
# build/batch/ising-batch.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages batch
build_target ising-batch batch
# The program as named from the folder this script was started in (absolute when outside it).
program=$(realpath --relative-base="$caller" "$BUILD_DIR/batch/ising-batch")
echo "ising-batch is built: $program ('$program --help' lists its options)"
