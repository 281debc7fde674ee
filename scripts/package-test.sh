#!/usr/bin/env bash
# Makes the Debian package (scripts/package.sh) and tries it as a lab machine would:
# apt installs it with its Depends; the installed programs run (ising-batch gives the
# build tree's bytes for the same seed, plot draws, fss analyses a small study and
# draws it, Ising opens its window under a virtual X server); man, the bash
# completion and Debian's validators find their files; then apt removes it, and
# nothing it brought is left under /usr.
# Run as root (or with sudo): it installs and removes the package "ising". The checks
# of the installed programs are shared with scripts/clean-root-test.sh
# (scripts/installed-checks.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages all
ensure_packages packaging
export BUILD_DIR=${BUILD_DIR:-build-package}
bash scripts/package.sh
package=$PWD/$(ls "$BUILD_DIR"/ising_*.deb)
built=$PWD/$BUILD_DIR/batch/ising-batch
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
id=io.github.isingmodel.Ising

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
apt() { DEBIAN_FRONTEND=noninteractive $sudo apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"; }
# Whether dpkg knows the package ising (installed, or its configuration kept).
present() { dpkg-query -W -f='${db:Status-Status}' ising 2>/dev/null | grep -qv '^not-installed$'; }
packages() { dpkg-query -W -f='${Package} ${db:Status-Status}\n' | grep ' installed$' | cut -d' ' -f1 | sort; }
source scripts/installed-checks.sh

present && fail "the package ising is on this machine already; remove it first: apt-get remove --purge ising"
scratch=$(mktemp -d)
# What apt brings with the package and may take away with it: packages it
# installed that nothing else needs once the package is gone.
pulled=()
removable() {
  local orphans
  orphans=$(apt-get -s autoremove | sed -n 's/^Remv \([^ ]*\) .*/\1/p' | sort)
  comm -12 <(printf '%s\n' "${pulled[@]}" | sort) <(echo "$orphans") | grep . || true
}
cleanup() {
  present && apt remove --purge ising >/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

step "the package: $(basename "$package"), $(stat -c %s "$package") bytes"
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
for field in "Package ising" "Version $version" "Section science"; do
  [ "$(dpkg-deb -f "$package" "${field%% *}")" = "${field#* }" ] || fail "the package's ${field%% *} is not ${field#* }"
done
# Runtime libraries, named by dpkg-shlibdeps, never their -dev packages.
for library in libqt6widgets6 libqt6charts6 libhwy1 libstdc++6; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library"
done
if grep -q -- '-dev\b' <<<"$depends"; then fail "Depends names a -dev package"; fi

step "install with apt"
find /usr -xdev | sort >"$scratch/usr-before"
packages >"$scratch/packages-before"
apt install "$package"
mapfile -t pulled < <(comm -13 "$scratch/packages-before" <(packages) | grep -vx ising || true)
[ ${#pulled[@]} -eq 0 ] || echo "apt pulled in: ${pulled[*]}"
packages | grep -qx ising || fail "apt did not install ising"

check_batch "$scratch" "$built" "$version"
check_manual
check_completion

step "desktop-file-validate and appstreamcli validate"
said=$(desktop-file-validate /usr/share/applications/$id.desktop 2>&1) || fail "$said"
if grep -v ': hint: ' <<<"$said" | grep .; then fail "desktop-file-validate"; fi
appstreamcli validate --no-net /usr/share/metainfo/$id.metainfo.xml || fail "appstreamcli validate"

step "Ising Lab: its page and its menu entry"
lab=/usr/share/ising/lab/ising-lab.html
cmp -s "$lab" "$BUILD_DIR/lab/ising-lab.html" || fail "$lab is not the page the build made"
said=$(desktop-file-validate /usr/share/applications/${id}Lab.desktop 2>&1) || fail "$said"
if grep -v ': hint: ' <<<"$said" | grep .; then fail "desktop-file-validate of the lab's entry"; fi
grep -qx "Name=Ising Lab" /usr/share/applications/${id}Lab.desktop || fail "the lab's menu entry is not named Ising Lab"
grep -qx "Exec=xdg-open $lab" /usr/share/applications/${id}Lab.desktop || fail "the lab's menu entry does not open $lab"
command -v xdg-open >/dev/null || fail "xdg-open, which the lab's menu entry runs, is not installed"

check_window "$scratch"

step "remove with apt --purge"
apt remove --purge ising
mapfile -t pulled < <(removable)
[ ${#pulled[@]} -eq 0 ] || apt remove --purge "${pulled[@]}"
if present; then fail "dpkg still knows ising"; fi
find /usr -xdev | sort >"$scratch/usr-after"
# What differs must belong to another package (a package that someone else
# installed or removed meanwhile), or be one of the caches that dpkg's triggers
# rebuild for every package; anything else is left behind (or lost) by ours.
left=()
while read -r path; do
  case "$path" in
    /usr/share/applications/mimeinfo.cache | /usr/share/icons/hicolor/icon-theme.cache)
      echo "rebuilt by a trigger: $path"
      continue ;;
  esac
  dpkg -S "$path" >/dev/null 2>&1 || left+=("$path")
done < <(comm -3 "$scratch/usr-before" "$scratch/usr-after" | sed 's/^\t//')
[ ${#left[@]} -eq 0 ] || fail "differs under /usr after the removal:$(printf '\n  %s' "${left[@]}")"
echo "ok: the package installs, runs and removes cleanly"
