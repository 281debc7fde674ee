# Sourced by the scripts: installs the Debian packages a part of the build needs when
# missing, and configures and builds that part.
#
#   desktop  building and showing the desktop program (scripts/run.sh)
#   batch    building ising-batch, with Qt Charts for its plot subcommand
#            (scripts/build-batch.sh)
#   all      everything the test command builds and runs
#   packaging  what making and trying the Debian package needs besides
#              (scripts/package.sh, scripts/package-test.sh)
#   lab      building Ising Lab with Emscripten and testing it in Chromium
#            (scripts/lab.sh, scripts/lab-test.sh)
#
# Qt Charts' CMake package needs Qt OpenGL's, which qt6-charts-dev only recommends.
ISING_BUILD_PACKAGES=(cmake ninja-build make g++)
ISING_QT_PACKAGES=(qt6-base-dev qt6-charts-dev libqt6opengl6-dev fonts-dejavu-core fonts-liberation2)
# Without a display the desktop program runs under xvfb-run.
ISING_DESKTOP_PACKAGES=("${ISING_BUILD_PACKAGES[@]}" "${ISING_QT_PACKAGES[@]}" xvfb xauth)
# GSL fits and finds roots for fss; rsvg-convert renders the icons that the
# installation carries.
ISING_BATCH_PACKAGES=("${ISING_BUILD_PACKAGES[@]}" "${ISING_QT_PACKAGES[@]}" qt6-svg-dev
                      libhwy-dev librandom123-dev libhdf5-dev libgsl-dev librsvg2-bin)
# The rest of what the test command needs: the test and benchmark libraries, clang for
# the fuzzers, Slurm, munge and GNU parallel for the cluster scripts' tests, and man,
# appstreamcli and desktop-file-validate to check the installed files, and poppler's
# pdfinfo and pdftotext to read plot's PDF figures back.
ISING_TEST_PACKAGES=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev poppler-utils
                     slurmctld slurmd slurm-client munge parallel
                     man-db appstream desktop-file-utils)
# dpkg-shlibdeps for the package's Depends, xdotool to find the installed program's window,
# mmdebstrap for a clean Debian root to install the package on.
ISING_PACKAGING_PACKAGES=(dpkg-dev xdotool mmdebstrap)
# Ising Lab: Emscripten compiles it (with Highway's and Random123's headers), node
# runs its browser tests (puppeteer-core from npm) in Debian's Chromium.
ISING_LAB_PACKAGES=(cmake make emscripten libhwy-dev librandom123-dev nodejs chromium python3)
# All of them, each once.
mapfile -t ISING_PACKAGES < <(printf '%s\n' "${ISING_DESKTOP_PACKAGES[@]}" "${ISING_BATCH_PACKAGES[@]}" \
                               "${ISING_TEST_PACKAGES[@]}" "${ISING_LAB_PACKAGES[@]}" | awk '!seen[$0]++')

# Installs the packages of PART (desktop, batch or all; all when not given) that are missing.
ensure_packages() {
  local list
  case "${1:-all}" in
    desktop) list=ISING_DESKTOP_PACKAGES ;;
    batch) list=ISING_BATCH_PACKAGES ;;
    all) list=ISING_PACKAGES ;;
    packaging) list=ISING_PACKAGING_PACKAGES ;;
    lab) list=ISING_LAB_PACKAGES ;;
    *) echo "ensure_packages: no part '$1' (desktop, batch, all, packaging or lab)" >&2; return 2 ;;
  esac
  local -n wanted=$list
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  # Debian's nodejs comes without npm (a nodejs of its own may carry one).
  if [[ "${1:-all}" =~ ^(all|lab)$ ]] && ! command -v npm >/dev/null; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends npm
  fi
}

# The CMake options that build PART (desktop, batch or all) in $BUILD_DIR. A fresh
# folder gets that part alone, so its configure looks for no other part's packages; a
# folder already configured keeps what it builds and gains PART (the test command's
# folder keeps its tests when the program is started from it).
configure_options() {
  local fresh=yes
  [ -f "$BUILD_DIR/CMakeCache.txt" ] && fresh=""
  case "$1" in
    desktop)
      echo -DISING_GUI=ON
      [ -z "$fresh" ] || echo -DISING_BATCH=OFF -DISING_TESTS=OFF -DISING_BENCH=OFF ;;
    batch)
      # The plot subcommand is built with the Qt parts.
      echo -DISING_BATCH=ON -DISING_GUI=ON
      [ -z "$fresh" ] || echo -DISING_TESTS=OFF -DISING_BENCH=OFF ;;
    all) echo -DISING_BATCH=ON -DISING_TESTS=ON -DISING_BENCH=ON ;;
    *) echo "configure_options: no part '$1' (desktop, batch or all)" >&2; return 2 ;;
  esac
}

# Configures a Release build of PART (default: all) in $BUILD_DIR (default: build) and
# builds one TARGET.
#
#   build_target TARGET [PART]
build_target() {
  BUILD_DIR=${BUILD_DIR:-build}
  local options
  options=$(configure_options "${2:-all}")
  # shellcheck disable=SC2086 # one option a word
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release $options
  cmake --build "$BUILD_DIR" -j"$(nproc)" --target "$1"
}

# For the scripts that make the README's pictures with ising-batch: builds it
# (installing its packages when missing), sets ISING_BATCH to the program and WORK
# to a scratch folder that goes when the script exits.
batch_picture_setup() {
  ensure_packages batch
  build_target ising-batch batch
  ISING_BATCH="$BUILD_DIR/batch/ising-batch"
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
}

# Configures (emcmake) and builds Ising Lab in $LAB_BUILD_DIR (default build/lab):
# $LAB_BUILD_DIR/ising-lab.html.
lab_build() {
  LAB_BUILD_DIR=${LAB_BUILD_DIR:-build/lab}
  # Emscripten's tools find Debian's JavaScript modules there.
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  emcmake cmake -S lab -B "$LAB_BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$LAB_BUILD_DIR" -j"$(nproc)"
}
