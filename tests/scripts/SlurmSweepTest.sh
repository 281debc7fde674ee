#!/usr/bin/env bash
# scripts/slurm-sweep.sh on a one-node Slurm cluster that this test starts on this
# machine (and stops, also on failure): a small run split into a job array with one
# task made to fail, which cancels the merge and leaves no result; then that task
# rerun alone, after which the merged file is byte for byte the single-machine run's.
# The cluster keeps its files in a new folder of its own under /tmp that others may pass
# through but not list, as munged needs for its socket (the build folder may be in a
# private one such as /root), removed at the end; a failing test copies the daemons'
# logs into SCRATCH-FOLDER/cluster-logs first.
#
#   SlurmSweepTest.sh ISING-BATCH SCRATCH-FOLDER
#
# Exit status 77 (skipped) without root or without the Slurm and munge packages.
set -euo pipefail
program=$1
scratch=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/scripts/sweep-test-lib.sh"

[ "$(id -u)" -eq 0 ] || skip "needs root to start a Slurm cluster (munged runs as the munge user)"
for command in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel flock; do
  command -v "$command" >/dev/null ||
    skip "'$command' is missing: scripts/deps.sh installs slurmctld slurmd slurm-client munge"
done

# One test cluster per machine (it takes ports 6817 and 6818): a copy of this test in
# another build waits here for the first to finish.
exec 9>/tmp/ising-slurm-test.lock
flock -w 300 9 || fail "another Slurm sweep test has held the cluster for 5 minutes"

start=$(now)
mkdir -p -- "$scratch"
rm -rf -- "$scratch/cluster-logs"
cluster=$(mktemp -d /tmp/ising-slurm-test.XXXXXX)
chmod 0711 "$cluster"
# Stops the cluster and removes its folder, keeping its logs when the test failed.
end_cluster() {
  local status=$?
  bash "$root/scripts/slurm-stop.sh" "$cluster"
  if [ "$status" -ne 0 ] && [ -d "$cluster/log" ]; then
    mkdir -p "$scratch/cluster-logs"
    cp -r -- "$cluster/log/." "$scratch/cluster-logs/"
    [ -f "$cluster/munge/munged.log" ] && cp -- "$cluster/munge/munged.log" "$scratch/cluster-logs/"
    echo "the cluster's logs are in $scratch/cluster-logs" >&2
  fi
  rm -rf -- "$cluster"
}
trap end_cluster EXIT
# Interrupted, the test still stops the cluster and removes its folder.
trap 'exit 1' INT TERM HUP
# The daemons must not inherit the lock: it would outlive a test that was killed.
bash "$root/scripts/slurm-start.sh" "$cluster" 9>&-
up=$(now)
export SLURM_CONF="$cluster/slurm.conf"
source "$root/scripts/slurm-jobs.sh"

fresh_work_folder "$scratch"
single_machine_run "$work/reference.csv"
single=$(now)

# Runs slurm-sweep.sh on the small run with ARGUMENTS and waits for its jobs; sets
# array_states and merge_states (sorted) and the time taken.
sweep() {
  local ids array merge submitted
  submitted=$(now)
  ids=$(bash "$root/scripts/slurm-sweep.sh" --tasks "$sweep_tasks" --output "$work/all.csv" \
    --program "$program" "$@" -- "${sweep_options[@]}") || fail "slurm-sweep.sh $* failed"
  read -r array merge <<<"$ids"
  shard_log="$work/all.csv.shards/shard-${array}_1.out"
  array_states=$(slurm_wait_job "$array" 120 | sort | tr '\n' ' ') || true
  merge_states=$(slurm_wait_job "$merge" 60 | tr '\n' ' ') || true
  sweep_seconds=$(seconds_between "$submitted" "$(now)")
}

# Fails with MESSAGE and the jobs' logs.
fail_with_logs() {
  local log
  for log in "$work/all.csv.shards"/*.out "$work/long.csv.shards"/*.out; do
    [ -s "$log" ] && printf '%s:\n%s\n' "$log" "$(cat "$log")" >&2
  done
  fail "$1"
}

# Shard 1 cannot write its file (a folder has its name): its task fails, the others
# complete, and the merge job is cancelled.
mkdir -p "$work/all.csv.shards/part-1.csv"
sweep
[ "$array_states" = "COMPLETED COMPLETED FAILED " ] || fail_with_logs "array tasks ended as: $array_states"
[ "$merge_states" = "CANCELLED " ] || fail_with_logs "with a failed task, the merge job ended as: $merge_states"
[ ! -e "$work/all.csv" ] || fail "a merged file appeared although a task failed"
[ -s "$shard_log" ] || fail_with_logs "the failed task left no log that says why in $shard_log"
failed_seconds=$sweep_seconds

# Task 1 again, alone, and the merge.
rmdir "$work/all.csv.shards/part-1.csv"
sweep --rerun 1
[ "$array_states" = "COMPLETED " ] || fail_with_logs "the rerun task ended as: $array_states"
[ "$merge_states" = "COMPLETED " ] || fail_with_logs "the merge job ended as: $merge_states"
expect_same "$work/all.csv" "$work/reference.csv"

# A task stopped as Slurm stops one before its time limit (SIGUSR1 to the batch
# step, which --signal=B:USR1@... asks for): its running points save their
# checkpoints and it ends; the merge is cancelled; --rerun goes on from the
# checkpoints, and the merged file is the single-machine run's.
# Points of a few seconds each, so that the signal below finds them running even on
# a fast machine (at L = 48 and 5000 sweeps a Wolff point took about a second and a
# task could end before its signal came).
long_options=(--size 64 --temperatures 2.2:2.35:0.05 --field 0 --algorithm wolff --sweeps 10000 --blocks 8
              --discard 2 --seed 5)
"$program" "${long_options[@]}" --output "$work/long-reference.csv" || fail "the single-machine long run failed"
long_sweep() {
  local ids
  ids=$(bash "$root/scripts/slurm-sweep.sh" --tasks 2 --output "$work/long.csv" --program "$program" "$@" -- \
    "${long_options[@]}") || fail "slurm-sweep.sh $* failed"
  read -r long_array long_merge <<<"$ids"
}
long_sweep
shards="$work/long.csv.shards"
# Once task 0's points are running (its header is written), stop it.
for _ in $(seq 600); do
  [ -s "$shards/.part-0.csv.partial" ] && break
  sleep 0.1
done
[ -s "$shards/.part-0.csv.partial" ] || fail_with_logs "task 0 of the long run never started"
sleep 0.5
scancel --signal=USR1 --batch "${long_array}_0" || fail "scancel --signal=USR1 refused task 0"
states=$(slurm_wait_job "$long_array" 120 | sort | tr '\n' ' ') || true
merge_states=$(slurm_wait_job "$long_merge" 60 | tr '\n' ' ') || true
case "$states" in
  "COMPLETED FAILED " | "CANCELLED COMPLETED ") ;;
  *) fail_with_logs "after SIGUSR1 to task 0, the tasks ended as: $states" ;;
esac
[ "$merge_states" = "CANCELLED " ] || fail_with_logs "with a stopped task, the merge job ended as: $merge_states"
compgen -G "$shards/.part-0.csv.checkpoints/point-*" >/dev/null ||
  fail_with_logs "the stopped task left no checkpoints"
grep -q "stopped by SIGUSR1" "$shards/shard-${long_array}_0.out" ||
  fail_with_logs "the stopped task's log does not say it was stopped"
long_sweep --rerun 0
states=$(slurm_wait_job "$long_array" 120 | tr '\n' ' ') || true
merge_states=$(slurm_wait_job "$long_merge" 60 | tr '\n' ' ') || true
[ "$states" = "COMPLETED " ] || fail_with_logs "the task going on from its checkpoints ended as: $states"
[ "$merge_states" = "COMPLETED " ] || fail_with_logs "the merge after the rerun ended as: $merge_states"
expect_same "$work/long.csv" "$work/long-reference.csv"

stopping=$(now)
trap - EXIT
end_cluster
end=$(now)
# Each submission's jobs run in waves of as many tasks as the node has CPUs; the run
# itself takes a fraction of the single-machine time, so nearly all of it is overhead.
waves=$(((sweep_tasks + $(nproc) - 1) / $(nproc)))
echo "Times (s): whole test $(seconds_between "$start" "$end"), cluster start $(seconds_between "$start" "$up")," \
  "stop $(seconds_between "$stopping" "$end"), single-machine run $(seconds_between "$up" "$single");" \
  "$sweep_tasks tasks with one failing (in $waves waves) and the cancelled merge $failed_seconds," \
  "1 task rerun and the merge $sweep_seconds"
