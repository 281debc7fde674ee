# Sourced: waiting for Slurm jobs with scontrol (sacct needs an accounting database,
# which the test cluster does not have).

# The state of each task of job ID (an array job has one per task), one a line.
slurm_job_states() {
  local output
  output=$(scontrol show job --oneliner "$1") || return 1
  sed -n 's/.* JobState=\([A-Z_]*\) .*/\1/p' <<<"$output"
}

# Waits up to SECONDS for every task of job ID to end, polling ten times a second.
# Prints the states reached, one a line; status 0 when every task COMPLETED, 1 when a
# task ended otherwise, 2 when the job is unknown or the time ran out.
slurm_wait_job() {
  local id=$1 deadline=$((SECONDS + $2)) states
  while :; do
    states=$(slurm_job_states "$id") || return 2
    [ -n "$states" ] || return 2
    if ! grep -qvE '^(COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|OUT_OF_MEMORY|PREEMPTED|BOOT_FAIL|DEADLINE)$' \
      <<<"$states"; then
      echo "$states"
      ! grep -qv '^COMPLETED$' <<<"$states"
      return
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "$states"
      echo "slurm_wait_job: job $id has not ended after $2 s" >&2
      return 2
    fi
    sleep 0.1
  done
}
