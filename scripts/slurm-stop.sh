#!/usr/bin/env bash
# Stops the test cluster that scripts/slurm-start.sh DIR started: cancels its jobs,
# then ends slurmd, slurmctld and munged, each by the PID file it left in DIR and only
# while that PID is still the daemon it names. Nothing else is touched; stopping a
# cluster that is not running does nothing.
#
#   scripts/slurm-stop.sh DIR
set -uo pipefail

[ $# -eq 1 ] && [ -d "$1" ] || exit 0
dir=$(cd -- "$1" && pwd)
[ -e "$dir/.ising-slurm" ] || exit 0
export SLURM_CONF="$dir/slurm.conf"

# Whether process PID is still running the program NAME (an ended one waiting to be
# reaped does not count).
running() {
  [ "$(cat "/proc/$1/comm" 2>/dev/null)" = "$2" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]
}

# The PID in FILE when that process is still the program NAME.
daemon_pid() {
  local pid
  pid=$(cat -- "$1" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] && running "$pid" "$2" || return 1
  echo "$pid"
}

# Ends the daemon of PID file FILE, named NAME: TERM, then KILL after 10 s.
stop_daemon() {
  local pid
  pid=$(daemon_pid "$1" "$2") || return 0
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 100); do
    running "$pid" "$2" || return 0
    sleep 0.1
  done
  echo "slurm-stop.sh: $2 ($pid) did not end on TERM; killing it" >&2
  kill -KILL "$pid" 2>/dev/null
}

# Jobs still running would keep their processes after slurmd ends: cancel them and
# wait (up to 10 s) until the controller has none left running.
if daemon_pid "$dir/slurmctld.pid" slurmctld >/dev/null; then
  mapfile -t jobs < <(timeout 10 squeue -h -o %A 2>/dev/null)
  if [ ${#jobs[@]} -gt 0 ]; then
    timeout 10 scancel "${jobs[@]}" 2>/dev/null
    for _ in $(seq 100); do
      [ -z "$(timeout 10 squeue -h -t RUNNING,COMPLETING -o %A 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
fi

stop_daemon "$dir/slurmd.pid" slurmd
stop_daemon "$dir/slurmctld.pid" slurmctld
stop_daemon "$dir/munge/munged.pid" munged
exit 0
