#!/usr/bin/env bash
# ising-batch's bash completion, called as bash calls it (COMP_WORDS, COMP_CWORD)
# against the built program: subcommands, each command's options, the words of
# --algorithm and --format, file names where files go, nothing where a number goes.
# Usage: CompletionTest.sh PROGRAM SCRATCH_FOLDER
set -uo pipefail
program=$1
scratch=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../data/ising-batch.bash"
rm -rf "$scratch" && mkdir -p "$scratch/runs" && cd "$scratch" || exit 1
touch l16.csv l32.csv notes.txt

failures=0
# expect "WORD WORD ..." -- WORDS...: completing the last of WORDS (after the
# program) offers exactly the expected words, in any order.
expect() {
    local wanted=$1
    shift 2
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _ising_batch
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    wanted=$(tr ' ' '\n' <<<"$wanted" | sed '/^$/d' | sort | tr '\n' ' ')
    if [ "$got" != "$wanted" ]; then
        echo "FAIL: ising-batch $* <TAB>: got '$got', expected '$wanted'"
        failures=$((failures + 1))
    fi
}

[ "$(complete -p ising-batch)" = "complete -F _ising_batch ising-batch" ] || {
    echo "FAIL: the completion is not registered for ising-batch"
    failures=$((failures + 1))
}

# Subcommands in the first place.
expect "fss merge plot status" -- ""
expect "status" -- st
expect "merge" -- m
expect "fss" -- f
# The run's options, and after one that takes no value, the rest.
expect "--target-error --temperature --temperatures --threads" -- --t
expect "--seed --series --series-discarded --series-every --shard --size --sizes --sweeps" -- --resume --s
expect "--version" -- --v
# Words of options that take one of a few, also after "=" (bash splits there).
expect "metropolis checkerboard wolff" -- --algorithm ""
expect "wolff" -- --size 8 --algorithm w
expect "csv table" -- --format = ""
expect "table" -- --format = t
# Numbers: nothing to offer, and never options in their place.
expect "" -- --size ""
expect "" -- --seed -
# The subcommands' own options.
expect "--help --output --series" -- merge --
# fss's options; the values of --tc and --min-size are numbers.
expect "--font-size --height --help --min-size --omega --output --panel --plot --tc --width" -- fss --
expect "--min-size" -- fss study.h5 --m
expect "" -- fss study.h5 --tc ""
# Files: result files for merge and plot, series and result files for fss, any name
# where an option takes a file (--output, --series, --plot).
expect "l16.csv l32.csv" -- merge l16.csv l
# status takes the --output FILE of a run.
expect "--help" -- status --
expect "l16.csv l32.csv" -- status l
expect "l16.csv l32.csv" -- fss study.h5 l
expect "runs" -- --output r
expect "runs" -- --size 8 --series r
expect "notes.txt" -- fss study.h5 --plot n
# plot comes with the Qt parts of the build.
if "$program" plot --help >/dev/null 2>&1; then
    expect "--exact --font-size --height --help --linear-chi --output --panel --width" -- plot --
    expect "--exact" -- plot l16.csv --e
    expect "l16.csv l32.csv" -- plot l
    expect "notes.txt" -- plot l16.csv --output = n
fi
# A run takes no file names.
expect "" -- --size 8 l

[ "$failures" -eq 0 ] && echo "ok: completion"
exit $((failures > 0))
