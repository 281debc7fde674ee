# Sourced by the scripts: installs the Debian packages the build needs when missing.
# Qt Charts' CMake package needs Qt OpenGL's, which qt6-charts-dev only recommends.
ISING_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
                qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev xvfb xauth
                fonts-dejavu-core fonts-liberation2
                libhwy-dev librandom123-dev libgsl-dev libhdf5-dev
                slurmctld slurmd slurm-client munge parallel)

ensure_packages() {
  local missing=()
  for p in "${ISING_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# Configures a Release build in $BUILD_DIR (default: build) and builds one target.
build_target() {
  BUILD_DIR=${BUILD_DIR:-build}
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build "$BUILD_DIR" -j"$(nproc)" --target "$1"
}
