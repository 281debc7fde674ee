#!/usr/bin/env bash
# Makes the Debian package: a Release build of what the installation holds in
# $BUILD_DIR (default: build-package), then cpack -G DEB, whose dpkg-shlibdeps
# computes its Depends. Ends by printing the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages all
ensure_packages packaging
BUILD_DIR=${BUILD_DIR:-build-package}
# Only the installed targets are built (no tests, no benchmarks), so cpack must not
# build everything first. CMake's default generator (Unix Makefiles), the one a
# newcomer's plain cmake uses, while the test command builds with Ninja: CI sees
# both. A folder left configured for another generator is made afresh.
if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' "$BUILD_DIR/CMakeCache.txt"; then
  rm -rf -- "$BUILD_DIR"
fi
# Ising Lab's page, built with Emscripten beside the programs, goes in too.
LAB_BUILD_DIR="$BUILD_DIR/lab" lab_build
cmake -S . -B "$BUILD_DIR" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DISING_BENCH=OFF \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DISING_LAB_PAGE="$PWD/$BUILD_DIR/lab/ising-lab.html"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target ising_installation
rm -f "$BUILD_DIR"/ising_*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
package=$(ls "$BUILD_DIR"/ising_*.deb)
echo "$(cd "$(dirname "$package")" && pwd)/$(basename "$package")"
