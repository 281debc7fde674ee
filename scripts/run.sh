#!/usr/bin/env bash
# Installs what the desktop program needs when missing (Debian 12), builds it and
# starts it. Without a display it runs under a virtual X server (xvfb-run). A fresh
# build folder is configured for the desktop program alone (no tests, benchmarks or
# ising-batch), so nothing else is installed or looked for.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages desktop
build_target Ising desktop
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$BUILD_DIR/ui/Ising" "$@"
fi
exec "$BUILD_DIR/ui/Ising" "$@"
