#!/usr/bin/env bash
# Builds Ising Lab and runs its browser tests (tests/lab) in Debian's headless
# Chromium with puppeteer-core, installed from lab/package-lock.json by npm ci.
#
#   bash scripts/lab-test.sh [ISING_BATCH]
#
# ISING_BATCH, ising-batch built natively, is what the lab's seeded points are
# compared with. Exits 77 (CTest's "skipped") when Emscripten, Chromium or node is
# missing. Screenshots go to $ISING_LAB_SHOTS when it is set.
set -euo pipefail
cd "$(dirname "$0")/.."
missing=()
for tool in emcc chromium node npm; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "lab-test.sh: skipped: ${missing[*]} not installed (bash scripts/lab.sh --build-only installs them)"
  exit 77
fi
source scripts/deps.sh
# Quiet unless a step fails, when its output is shown.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
lab_build >"$log" 2>&1 || { cat "$log"; echo "lab-test.sh: the lab did not build"; exit 1; }
(cd lab && npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1 ||
  { cat "$log"; echo "lab-test.sh: npm ci in lab/ failed"; exit 1; }
export ISING_LAB_PAGE="$LAB_BUILD_DIR/ising-lab.html"
[ $# -ge 1 ] && export ISING_BATCH=$1
node --test tests/lab/LabBrowserTest.mjs
