#!/usr/bin/env bash
# Builds the program and saves a picture of its main window after INITIALIZE
# (T = 2.3, H = 0) and three ONESTEPs to docs/main-window.png (offscreen, no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages desktop
build_target IsingScreenshot desktop
mkdir -p docs
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/devtools/IsingScreenshot" docs/main-window.png
echo "wrote docs/main-window.png"
