#!/usr/bin/env bash
# Builds the program and saves pictures of the two result windows after a
# temperature sweep and a field sweep to docs/result-temperature.png and
# docs/result-field.png (offscreen, no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages desktop
build_target IsingResultPictures desktop
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/devtools/IsingResultPictures" docs/result-temperature.png docs/result-field.png
echo "wrote docs/result-temperature.png and docs/result-field.png"
