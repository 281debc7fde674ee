#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds the program and starts it.
# Without a display it runs under a virtual X server (xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages
build_target Ising
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$BUILD_DIR/ui/Ising" "$@"
fi
exec "$BUILD_DIR/ui/Ising" "$@"
