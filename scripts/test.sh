#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages all
BUILD_DIR=${BUILD_DIR:-build}
# shellcheck disable=SC2046 # one option a word
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} $(configure_options all) ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j"$(nproc)"
cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
