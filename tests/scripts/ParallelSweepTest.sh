#!/usr/bin/env bash
# The split without a scheduler: GNU parallel runs the shards of a small run on this
# machine with one made to fail, reruns only that one from its job log
# (--resume-failed), and the merged file is byte for byte the single-machine run's.
#
#   ParallelSweepTest.sh ISING-BATCH SCRATCH-FOLDER
#
# Exit status 77 (skipped) without GNU parallel.
set -euo pipefail
program=$1
scratch=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/scripts/sweep-test-lib.sh"

command -v parallel >/dev/null || skip "GNU parallel is missing: scripts/deps.sh installs the parallel package"

start=$(now)
fresh_work_folder "$scratch"
single_machine_run "$work/reference.csv"

shards=()
for ((k = 0; k < sweep_tasks; k++)); do shards+=("$k"); done
# --quote passes every word as it is, without a shell reading it; --resume lets a rerun
# go on from the rows a failed shard kept.
run_shards() {
  parallel --will-cite --quote --jobs 2 --joblog "$work/jobs.log" "$@" \
    "$program" "${sweep_options[@]}" --shard "{}/$sweep_tasks" --output "$work/part-{}.csv" --resume \
    ::: "${shards[@]}"
}

# Shard 1 cannot write its file (a folder has its name): parallel reports one failed job.
mkdir "$work/part-1.csv"
status=0
run_shards || status=$?
[ "$status" -eq 1 ] || fail "parallel with one failing shard ended with status $status, not 1"

rmdir "$work/part-1.csv"
run_shards --resume-failed || fail "the rerun of the failed shard failed"
# The job log numbers the jobs from 1: the three first runs and the rerun of the second.
seqs=$(tail -n +2 "$work/jobs.log" | cut -f1 | sort -n | tr '\n' ' ')
[ "$seqs" = "1 2 2 3 " ] || fail "not only the failed shard ran again:
$(cat "$work/jobs.log")"

parts=()
for k in "${shards[@]}"; do parts+=("$work/part-$k.csv"); done
"$program" merge "${parts[@]}" --output "$work/all.csv" || fail "merge failed"
expect_same "$work/all.csv" "$work/reference.csv"
echo "Whole test: $(seconds_between "$start" "$(now)") s"
