#!/usr/bin/env bash
# Runs one ising-batch command line as a Slurm job array: array task k runs shard k of
# M (--shard k/M), and a job that starts once every task has completed
# (--dependency=afterok) merges the shards into FILE, which is then byte for byte what
# the command line writes when run whole on one machine.
#
#   scripts/slurm-sweep.sh --tasks M --output FILE [OPTION]... -- ISING-BATCH-OPTION...
#
#   --tasks M            number of array tasks (shards)
#   --output FILE        the merged result
#   --cpus-per-task N    CPUs for each task, which it runs --threads N on (default 1)
#   --program PATH       the ising-batch to run (default: this checkout's
#                        build/batch/ising-batch); the nodes must see it, and
#                        FILE, at the same paths
#   --workdir DIR        shards and job logs (default: FILE.shards)
#   --rerun K[,K]...     submit only these tasks again, and the merge
#   --signal-before S    ask Slurm for SIGUSR1 S seconds before a task's time limit
#                        (default 300; 0: do not ask): the task then saves its running
#                        points' checkpoints and ends, and --rerun goes on from them
#   --sbatch OPTION      an option for both sbatch calls, e.g. --sbatch --partition=short
#                        (repeat it for more)
#
# The ising-batch options need --seed (every point's stream comes from it and the point's
# index, so the shards together are the whole run) and must not hold --output, --shard,
# --threads or --resume, which this script sets. Prints the array job's id and the merge
# job's id on standard output. When a task fails (its log in DIR says why) the merge job
# is cancelled and FILE is not written: run the same command with --rerun K, which goes
# on from the rows and the checkpoints the failed task kept. So does a task that
# reached its time limit (--sbatch --time=...): a job longer than the limit runs in
# pieces, one --rerun each.
set -euo pipefail

fail() {
  echo "slurm-sweep.sh: $*" >&2
  exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
tasks="" file="" cpus=1 program="" workdir="" rerun="" signal_before=300
sbatch_options=()
while [ $# -gt 0 ]; do
  option=$1
  shift
  [ "$option" != -- ] || break
  if [ "$option" = --help ] || [ "$option" = -h ]; then
    # The comment at the top of this file.
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
    exit 0
  fi
  # --option=value or --option value
  case "$option" in
    --tasks | --output | --cpus-per-task | --program | --workdir | --rerun | --signal-before | --sbatch)
      [ $# -ge 1 ] || fail "$option: a value is missing"
      value=$1
      shift ;;
    --tasks=* | --output=* | --cpus-per-task=* | --program=* | --workdir=* | --rerun=* | --signal-before=* | \
    --sbatch=*)
      value=${option#*=}
      option=${option%%=*} ;;
    *) fail "unknown option '$option' (the options of ising-batch go after --)" ;;
  esac
  case "$option" in
    --tasks) tasks=$value ;;
    --output) file=$value ;;
    --cpus-per-task) cpus=$value ;;
    --program) program=$value ;;
    --workdir) workdir=$value ;;
    --rerun) rerun=$value ;;
    --signal-before) signal_before=$value ;;
    --sbatch) sbatch_options+=("$value") ;;
  esac
done
options=("$@")

[[ "$tasks" =~ ^[1-9][0-9]{0,5}$ ]] || fail "--tasks '$tasks': give the number of tasks, from 1"
[[ "$cpus" =~ ^[1-9][0-9]{0,3}$ ]] || fail "--cpus-per-task '$cpus': give a number of CPUs, from 1"
[[ "$signal_before" =~ ^[0-9]{1,5}$ ]] || fail "--signal-before '$signal_before': give a number of seconds"
[ -n "$file" ] || fail "--output FILE is missing: the merged result goes there"
if [ -z "$program" ]; then
  program="$here/../build/batch/ising-batch"
  [ -x "$program" ] && [ -f "$program" ] ||
    fail "this checkout's build/batch/ising-batch is not built: bash scripts/build-batch.sh builds it (or give --program PATH)"
fi
[ -x "$program" ] && [ -f "$program" ] || fail "--program '$program': no such program (build it first)"
command -v sbatch >/dev/null || fail "sbatch is missing: this needs a Slurm cluster's commands"

# --series FILE.h5 goes to the merge; each shard writes a series file of its own.
seeded="" series="" shard_options=()
for ((i = 0; i < ${#options[@]}; i++)); do
  option=${options[i]}
  case "$option" in
    --seed | --seed=*) seeded=yes ;;
    --output | --output=* | --shard | --shard=* | --threads | --threads=* | --resume)
      fail "'$option' among the ising-batch options: this script sets ${option%%=*} itself" ;;
    --series)
      [ $((i + 1)) -lt ${#options[@]} ] || fail "--series: a value is missing"
      series=${options[i + 1]}
      i=$((i + 1))
      continue ;;
    --series=*)
      series=${option#*=}
      continue ;;
  esac
  shard_options+=("$option")
done
[ -n "$seeded" ] || fail "the ising-batch options need --seed: the shards must share one seed"

array="0-$((tasks - 1))"
if [ -n "$rerun" ]; then
  [[ "$rerun" =~ ^[0-9]+(,[0-9]+)*$ ]] || fail "--rerun '$rerun': give task numbers separated by commas"
  IFS=, read -ra again <<<"$rerun"
  for k in "${again[@]}"; do
    [ $((10#$k)) -lt "$tasks" ] || fail "--rerun: there is no task $k of $tasks (0 to $((tasks - 1)))"
  done
  array=$rerun
fi

# Absolute paths: the jobs may start in another folder. Messages name the folder for
# the shards as it was given (or follows from --output).
given_workdir=${workdir:-$file.shards}
program=$(realpath -- "$program")
file=$(realpath -m -- "$file")
[ -z "$series" ] || series=$(realpath -m -- "$series")
workdir=$(realpath -m -- "$given_workdir")
why=$(mkdir -p -- "$workdir" 2>&1) ||
  fail "cannot make the folder '$given_workdir' for the shards and logs: ${why##*: }"

# Writes standard input to the job script NAME in the folder for the shards.
write_job_script() {
  local why
  why=$({ cat >"$workdir/$1"; } 2>&1) || fail "cannot write in the folder '$given_workdir' for the shards and logs: ${why##*: }"
}

# The job scripts take everything as arguments, so nothing given here is ever read as
# shell text.
write_job_script shard.sbatch <<'EOF'
#!/bin/bash
# Array task k: shard k of an ising-batch run, into FOLDER/part-k.csv (and, with
# SERIES "yes", its series into FOLDER/part-k.h5).
# Arguments: PROGRAM SHARDS FOLDER THREADS SERIES ISING-BATCH-OPTION...
set -eu
program=$1 shards=$2 folder=$3 threads=$4 series=$5
shift 5
k=$SLURM_ARRAY_TASK_ID
[ "$series" != yes ] || set -- "$@" --series "$folder/part-$k.h5"
# --resume goes on from the rows and the checkpoints that an interrupted or failed
# earlier run of this task kept (and simply runs when there are none). Slurm's
# SIGUSR1 before the time limit makes the running points save their checkpoints.
exec "$program" "$@" --threads "$threads" --shard "$k/$shards" --output "$folder/part-$k.csv" --resume
EOF
write_job_script merge.sbatch <<'EOF'
#!/bin/bash
# Merges the shard files into FILE.
# Arguments: PROGRAM FILE SHARD-FILE...
set -eu
program=$1 file=$2
shift 2
exec "$program" merge "$@" --output "$file"
EOF

parts=()
for ((k = 0; k < tasks; k++)); do parts+=("$workdir/part-$k.csv"); done
# sbatch reads % in a log's name as a pattern (%A, %a, %j); %% is a plain %.
logs=${workdir//%/%%}

# The options given with --sbatch come first, so that those set here prevail. The
# batch shell is the program itself (exec), so B: sends the signal to it alone.
signal=()
[ "$signal_before" -eq 0 ] || signal=(--signal="B:USR1@$signal_before")
merge_series=()
[ -z "$series" ] || merge_series=(--series "$series")
array_job=$(sbatch --parsable "${sbatch_options[@]}" --job-name=ising-shards --array="$array" \
  --cpus-per-task="$cpus" --output="$logs/shard-%A_%a.out" "${signal[@]}" \
  "$workdir/shard.sbatch" "$program" "$tasks" "$workdir" "$cpus" "${series:+yes}" "${shard_options[@]}") ||
  fail "sbatch refused the array job"
array_job=${array_job%%;*}
if ! merge_job=$(sbatch --parsable "${sbatch_options[@]}" --job-name=ising-merge \
  --dependency="afterok:$array_job" --kill-on-invalid-dep=yes --cpus-per-task=1 \
  --output="$logs/merge-%j.out" "$workdir/merge.sbatch" "$program" "$file" "${parts[@]}" \
  "${merge_series[@]}"); then
  scancel "$array_job" || true
  fail "sbatch refused the merge job; the array job $array_job is cancelled"
fi
merge_job=${merge_job%%;*}

echo "slurm-sweep.sh: array tasks $array (of 0-$((tasks - 1))) are job $array_job; the merge into $file is job $merge_job" \
  "(logs in $workdir)" >&2
echo "$array_job $merge_job"
