#!/usr/bin/env bash
# Installs the Debian package where nothing but a minimal Debian 12 stands: a root
# made afresh by mmdebstrap (--variant=minbase) from the archive that apt on this
# machine uses, with no -dev package to lend a runtime library that the package's
# Depends forgot. Inside it, apt installs the .deb with what it depends on; the
# programs' libraries are all found and ising-batch runs (the build tree's bytes,
# plot, fss) before anything else is added; then man-db, xvfb and xdotool come, for
# man ising-batch and Ising's window under xvfb-run; then apt purges the package and
# what it brought, and nothing of it is left.
#
# The root is made for every run and thrown away (mmdebstrap's target /dev/null):
# a cached root would lag behind the archive, which drops the versions it held.
# apt in the root does not check the archive's Valid-Until (this machine's clock may
# run ahead of it); apt outside is not changed.
# Run as root, under the same lock as scripts/package-test.sh (it makes the package).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/installed-checks.sh
ensure_packages packaging
export BUILD_DIR=${BUILD_DIR:-build-package}
package=$(bash scripts/package.sh | tail -n 1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")

# Debian 12's repositories as apt here has them (bookworm, its updates and
# security), each as a sources line for the root.
mapfile -t sources < <(apt-get indextargets --format '$(ORIGIN) $(CODENAME) $(REPO_URI) $(RELEASE) $(COMPONENT)' \
                         'Created-By: Packages' |
                         awk '$1 == "Debian" && $2 ~ /^bookworm/ { print "deb " $3 " " $4 " " $5 }' | sort -u)
[ ${#sources[@]} -gt 0 ] || fail "apt here uses no Debian 12 (bookworm) archive"
printf 'the root from: %s\n' "${sources[@]}"

scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
mkdir "$scratch/in"
cp scripts/installed-checks.sh "$package" "$BUILD_DIR/batch/ising-batch" "$scratch/in/"
mv "$scratch/in/ising-batch" "$scratch/in/built-ising-batch"
cat >"$scratch/in/inside.sh" <<EOF
version=$version
package=$(basename "$package")
EOF
cat >>"$scratch/in/inside.sh" <<'EOF'
# Inside the root, from /tmp/clean.
set -euo pipefail
cd /tmp/clean
source ./installed-checks.sh
apt() { DEBIAN_FRONTEND=noninteractive command apt-get -y -q -o Dpkg::Use-Pty=0 "$@"; }
packages() { dpkg-query -W -f='${Package} ${db:Status-Status}\n' | grep ' installed$' | cut -d' ' -f1 | sort; }
# The root's files, but for apt's and dpkg's own records, caches, logs and scratch.
files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /root \
                  -o -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg \) -prune \
         -o -print | sort
}
files >files-before
packages >packages-before

step "apt install ./$package"
command apt install -y -q -o Dpkg::Use-Pty=0 "./$package" >apt.log 2>&1 || { cat apt.log; fail "apt could not install the package"; }
packages | grep -qx ising || fail "apt did not install ising"
comm -13 packages-before <(packages) >pulled
echo "apt brought $(grep -cvx ising pulled) packages besides ising"

step "every library of the programs and of Qt's platform plugins is found"
plugins=$(dpkg -L libqt6gui6 | grep '/plugins/platforms/.*\.so$' || true)
for binary in /usr/bin/ising-batch /usr/bin/Ising $plugins; do
  missing=$(ldd "$binary" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$binary: $missing"
done
check_batch /tmp/clean /tmp/clean/built-ising-batch "$version"
check_completion

step "for man and the window: man-db, xvfb, xauth, xdotool"
apt install --no-install-recommends man-db xvfb xauth xdotool >apt.log 2>&1 || { cat apt.log; fail "apt could not install them"; }
check_manual
check_window /tmp/clean

step "apt purge ising, and what it brought that nothing else needs"
apt purge --autoremove ising >apt.log 2>&1 || { cat apt.log; fail "apt could not purge ising"; }
apt purge --autoremove man-db xvfb xauth xdotool >apt.log 2>&1 || { cat apt.log; fail "apt could not purge the tools"; }
if dpkg-query -W ising >/dev/null 2>&1; then fail "dpkg still knows ising"; fi
left=$(comm -12 pulled <(packages) | tr '\n' ' ')
[ -z "$left" ] || fail "packages that came with ising are left: $left"
# apt may keep a package that the tools brought and the root's own packages
# recommend (bsdutils recommends bsdextrautils, which man-db brings); their files are theirs.
kept=$(comm -13 packages-before <(packages) | tr '\n' ' ')
[ -z "$kept" ] || echo "kept by apt from the tools: $kept"
files >files-after
stray=()
while read -r path; do
  dpkg -S "$path" >/dev/null 2>&1 || stray+=("$path")
done < <(comm -3 files-before files-after | sed 's/^\t//')
[ ${#stray[@]} -eq 0 ] || fail "differs after the purge:$(printf '\n  %s' "${stray[@]}")"
echo "ok: on a clean Debian 12 root the package installs, runs and purges without a trace"
EOF
step "mmdebstrap --variant=minbase bookworm, then the package inside it"
mmdebstrap --variant=minbase --aptopt='Acquire::Check-Valid-Until "false"' \
  --customize-hook='mkdir "$1/tmp/clean"' \
  --customize-hook="copy-in $(printf '%q ' "$scratch/in/"*) /tmp/clean" \
  --customize-hook='chroot "$1" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 bash /tmp/clean/inside.sh' \
  bookworm /dev/null "${sources[@]}"
