#!/usr/bin/env bash
# Builds Ising Lab, the simulation in one self-contained web page (lab/; Emscripten,
# installed when missing), and serves it on this computer only, printing the
# address. The page also opens straight from disk: it needs no server.
#
#   bash scripts/lab.sh [--build-only] [--port N]
#
# The page: $LAB_BUILD_DIR/ising-lab.html (default build/lab/ising-lab.html).
set -euo pipefail
cd "$(dirname "$0")/.."
port=8030
serve=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --build-only) serve="" ;;
    --port) port=$2; shift ;;
    --port=*) port=${1#--port=} ;;
    *) echo "lab.sh: unknown argument '$1' (--build-only, --port N)" >&2; exit 2 ;;
  esac
  shift
done
source scripts/deps.sh
ensure_packages lab
lab_build
page=$(realpath "$LAB_BUILD_DIR/ising-lab.html")
echo "Ising Lab is built: $page"
echo "It opens from disk too: file://$page"
[ -n "$serve" ] || exit 0
cd "$LAB_BUILD_DIR"
echo "Serving Ising Lab at http://127.0.0.1:$port/ising-lab.html (Ctrl+C stops it)"
exec python3 -m http.server --bind 127.0.0.1 "$port"
