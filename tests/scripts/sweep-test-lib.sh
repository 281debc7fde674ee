# Sourced by the sweep tests: the small run they split, its single-machine result, and
# the byte-for-byte comparison.

# Five points, three shards of two, two and one point.
sweep_options=(--size 8 --temperatures 2:3:0.25 --field 0 --algorithm wolff --sweeps 20 --blocks 4 --discard 2
               --seed 11)
sweep_tasks=3

skip() {
  echo "SKIPPED: $*"
  exit 77
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Seconds since the epoch, to the millisecond.
now() {
  date +%s.%3N
}

# The difference B - A of two times from now(), in seconds.
seconds_between() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'
}

# A fresh folder for the run; its name has a space and a Slurm file name pattern (%j),
# so faults in quoting and in passing names to sbatch show.
fresh_work_folder() {
  work="$1/run %j folder"
  rm -rf -- "$work"
  mkdir -p -- "$work"
}

# Writes the whole run on this machine to FILE.
single_machine_run() {
  "$program" "${sweep_options[@]}" --output "$1" || fail "the single-machine run failed"
}

# Fails unless FILE is byte for byte the single-machine result REFERENCE.
expect_same() {
  [ -f "$1" ] || fail "$1 was not written"
  cmp -- "$2" "$1" || fail "$1 differs from the single-machine run's $2"
  echo "$1 is byte for byte the single-machine run's result"
}
