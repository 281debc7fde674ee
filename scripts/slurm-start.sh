#!/usr/bin/env bash
# Starts a one-node Slurm cluster on this machine, for the tests: munged with a key of
# its own, slurmctld and slurmd, everything they keep in the scratch folder DIR, which
# is emptied first (old state would bring old jobs back). The node and the controller
# are this machine on 127.0.0.1. Needs root (munged runs as the munge user), and a DIR
# that every user may pass through, as munged requires of the folders above its socket:
# one in a private folder such as /root or a mktemp -d folder is refused. A new one
# that others may pass through but not list:
#
#   dir=$(mktemp -d /tmp/ising-slurm.XXXXXX) && chmod 0711 "$dir"
#
#   scripts/slurm-start.sh DIR
#   SLURM_CONF=DIR/slurm.conf sbatch ...       # the Slurm commands, on this cluster
#   scripts/slurm-stop.sh DIR
#
# /etc/slurm and /etc/munge stay as they are. Exit status 0 once a first job has run;
# otherwise 1 with the reason on standard error and nothing left running.
set -euo pipefail

fail() {
  echo "slurm-start.sh: $*" >&2
  exit 1
}

[ $# -eq 1 ] && [ -n "$1" ] || fail "usage: scripts/slurm-start.sh DIR"
[ "$(id -u)" -eq 0 ] || fail "needs root (munged runs as the munge user, slurmd as root)"
for command in munged mungekey slurmctld slurmd sbatch scontrol runuser; do
  command -v "$command" >/dev/null || fail "'$command' is missing: install the packages of scripts/deps.sh"
done
id munge >/dev/null 2>&1 || fail "there is no munge user: install the munge package"

# munged runs as the munge user and keeps its key and socket in DIR/munge; it refuses a
# socket whose folders, from / down, are not all searchable (x) by owner, group and
# others, and the munge user must be able to pass them. Prints the first folder of the
# absolute PATH that fails either, of those that exist; status 1 when there is none.
munge_blocked_at() {
  local folder=/ rest=${1#/} part
  while [ -d "$folder" ]; do
    if [ $((0$(stat -c %a -- "$folder") & 0111)) -ne $((0111)) ] || ! runuser -u munge -- test -x "$folder"; then
      echo "$folder"
      return 0
    fi
    [ -n "$rest" ] || return 1
    part=${rest%%/*}
    rest=${rest#"$part"}
    rest=${rest#/}
    folder=${folder%/}/$part
  done
  return 1
}

# Refuses DIR when munged could not use it, naming the folder in the way.
refuse_unreachable() {
  local blocked
  blocked=$(munge_blocked_at "$(realpath -m -- "$1")") || return 0
  fail "munged cannot keep its socket in '$1': $blocked ($(stat -c '%A, owner %U' -- "$blocked")) is not open to all for search.
munged runs as the munge user and keeps its key and socket in DIR/munge; it requires every
folder from / down to its socket to be searchable (x) by owner, group and others. Give a
folder that is, for example a new one that others may pass through but not list:
  dir=\$(mktemp -d /tmp/ising-slurm.XXXXXX) && chmod 0711 \"\$dir\" && scripts/slurm-start.sh \"\$dir\""
}

here=$(cd "$(dirname "$0")" && pwd)
refuse_unreachable "$1"
mkdir -p -- "$1"
# The folders just made, too (a umask of 077 makes them private).
refuse_unreachable "$1"
dir=$(cd -- "$1" && pwd)
marker="$dir/.ising-slurm"
# Only a folder this script made (or an empty one) is emptied.
if [ ! -e "$marker" ] && [ -n "$(ls -A -- "$dir")" ]; then
  fail "'$1' is not empty and was not made by this script; give an empty or new folder"
fi
# A cluster still running from this folder is ours: stop it before its files go.
bash "$here/slurm-stop.sh" "$dir"

# slurmctld listens on 6817 and slurmd on 6818; both ports must be free.
port_listening() {
  local hex
  hex=$(printf '%04X' "$1")
  # /proc/net/tcp{,6}: local address is field 2 (ADDR:PORT in hex), state 0A is LISTEN.
  awk -v port="$hex" '$4 == "0A" && substr($2, length($2) - 3) == port { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
for port in 6817 6818; do
  if port_listening "$port"; then
    fail "port $port is in use (another Slurm daemon?); the test cluster needs ports 6817 and 6818 free"
  fi
done

find "$dir" -mindepth 1 -delete
touch "$marker"
mkdir -m 0755 "$dir/munge"
mkdir -m 0755 "$dir/state" "$dir/spool" "$dir/log"
chown munge:munge "$dir/munge"

node=$(hostname -s)
# The node as slurmd finds it (CPUs, sockets, cores, threads); its memory is left out,
# as a node that reports less than its configuration is taken out of service.
hardware=$(slurmd -C | sed -n "s/^NodeName=$node \(CPUs=[0-9]* .*ThreadsPerCore=[0-9]*\).*/\1/p")
[ -n "$hardware" ] || fail "slurmd -C does not describe node $node"
conf="$dir/slurm.conf"
cat >"$conf" <<EOF
# One-node test cluster made by scripts/slurm-start.sh; everything it keeps is in $dir.
ClusterName=ising-test
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=6817
SlurmdPort=6818
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
MailProg=/bin/true
ReturnToService=2
SchedulerParameters=batch_sched_delay=0
NodeName=$node NodeAddr=127.0.0.1 $hardware State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
: >"$dir/plugstack.conf"
export SLURM_CONF="$conf"

# From here on, a failure stops what has been started.
trap 'bash "$here/slurm-stop.sh" "$dir"' EXIT

runuser -u munge -- mungekey --create --keyfile "$dir/munge/munge.key"
runuser -u munge -- munged --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
  --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" \
  --seed-file="$dir/munge/munged.seed" --origin=127.0.0.1 ||
  fail "munged did not start; see $dir/munge/munged.log"
slurmctld -f "$conf" || fail "slurmctld did not start; see $dir/log/slurmctld.log"
slurmd -f "$conf" || fail "slurmd did not start; see $dir/log/slurmd.log"

# Ready when a first job has run through: the controller schedules its first job only
# a few seconds after it starts, and this shows that munge, slurmctld and slurmd work
# together.
source "$here/slurm-jobs.sh"
probe=$(sbatch --parsable --job-name=probe --output=/dev/null --wrap=true) ||
  fail "sbatch refused a first job; see $dir/log"
if ! states=$(slurm_wait_job "${probe%%;*}" 30); then
  fail "a first job did not complete (${states:-no state}); see $dir/log"
fi
trap - EXIT
echo "Slurm test cluster up: SLURM_CONF=$conf"
