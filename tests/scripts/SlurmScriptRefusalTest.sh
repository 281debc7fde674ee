#!/usr/bin/env bash
# The Slurm scripts refuse what cannot work before they make or start anything, and
# say why with the paths as the user gave them: scripts/slurm-start.sh a folder that
# munged could not keep its socket in (it runs as the munge user and needs every folder
# above the socket open to all for search), scripts/slurm-sweep.sh a folder for the
# shards that it cannot make or write.
#
#   SlurmScriptRefusalTest.sh
#
# Exit status 77 (skipped) without root or without the Slurm and munge packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/scripts/sweep-test-lib.sh"

[ "$(id -u)" -eq 0 ] || skip "needs root, as scripts/slurm-start.sh does, and to act as another user"
for command in munged mungekey slurmctld slurmd sbatch scontrol runuser; do
  command -v "$command" >/dev/null ||
    skip "'$command' is missing: scripts/deps.sh installs slurmctld slurmd slurm-client munge"
done
id munge >/dev/null 2>&1 || skip "there is no munge user: scripts/deps.sh installs munge"
id nobody >/dev/null 2>&1 || skip "there is no user nobody to run slurm-sweep.sh as"

# Folders under /tmp, which munge may pass: the test's own folder is opened for it.
base=$(mktemp -d /tmp/ising-slurm-refusal.XXXXXX)
trap 'rm -rf -- "$base"' EXIT
chmod 0755 "$base"
mkdir -m 0700 "$base/private"          # like /root or a mktemp -d folder
mkdir -m 0700 "$base/closed"           # an empty folder that is itself private
mkdir -m 0700 "$base/munge-only"       # munge may pass it, but munged wants it open to all
chown munge: "$base/munge-only"
mkdir -m 0755 "$base/open"
mkdir -m 0555 "$base/read-only"        # for nobody: neither to make nor to write in

# Runs COMMAND... from the folder FROM; fails unless it ends with STATUS and its
# message holds every line of EXPECTED.
expect_refused() {
  local from=$1 status=$2 expected=$3 ended=0 message line
  shift 3
  message=$(cd "$from" && "$@" 2>&1) || ended=$?
  [ "$ended" -eq "$status" ] || fail "$* ended with status $ended, not $status: $message"
  while IFS= read -r line; do
    [[ "$message" == *"$line"* ]] || fail "$*: the message lacks \"$line\":
$message"
  done <<<"$expected"
  echo "refused: ${message%%$'\n'*}"
}

start=(bash "$root/scripts/slurm-start.sh")
advice='chmod 0711 "$dir" && scripts/slurm-start.sh "$dir"'
# A new folder inside a private one, named relative to the caller's folder: nothing is made.
expect_refused "$base" 1 "munged cannot keep its socket in 'private/cluster'
$base/private (drwx------, owner root) is not open to all for search
$advice" "${start[@]}" private/cluster
[ ! -e "$base/private/cluster" ] || fail "slurm-start.sh made private/cluster although it refused it"
# A private folder itself, given absolute: it stays empty.
expect_refused / 1 "munged cannot keep its socket in '$base/closed'
$base/closed (drwx------, owner root) is not open to all for search" "${start[@]}" "$base/closed"
[ -z "$(ls -A "$base/closed")" ] || fail "slurm-start.sh wrote into $base/closed although it refused it"
expect_refused / 1 "munged cannot keep its socket in '$base/munge-only'
$base/munge-only (drwx------, owner munge) is not open to all for search" "${start[@]}" "$base/munge-only"
# A folder made private by the caller's umask, under one open to all.
expect_refused "$base/open" 1 "munged cannot keep its socket in 'new/cluster'
$base/open/new (drwx------, owner root) is not open to all for search" \
  bash -c 'umask 077 && "$@"' umask "${start[@]}" new/cluster

# slurm-sweep.sh, as a user who may not write in read-only/: the folder for the shards
# is named as given or as it follows from --output, never by an internal path. Nothing
# is submitted, so a stand-in for the program does. Both are copied here: nobody may not
# reach this checkout when it is in a private folder.
cp -- "$root/scripts/slurm-sweep.sh" "$base/slurm-sweep.sh"
printf '#!/bin/sh\nexit 0\n' >"$base/ising-batch"
chmod 0755 "$base/ising-batch"
sweep=(runuser -u nobody -- bash "$base/slurm-sweep.sh" --tasks 2 --program "$base/ising-batch")
expect_refused "$base" 2 "slurm-sweep.sh: cannot make the folder 'read-only/all.csv.shards' for the shards and logs: Permission denied" \
  "${sweep[@]}" --output read-only/all.csv -- --seed 1
expect_refused "$base" 2 "slurm-sweep.sh: cannot write in the folder 'read-only' for the shards and logs: Permission denied" \
  "${sweep[@]}" --output open/all.csv --workdir read-only -- --seed 1
echo "every refusal said why, with the paths as given"
