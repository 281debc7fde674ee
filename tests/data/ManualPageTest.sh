#!/usr/bin/env bash
# The manual page of ising-batch against the program's own help texts: every option
# that a command's --help lists has an entry in that command's part of the page
# (the run's OPTIONS, "ising-batch merge ..." and so on), and every option that a
# help text names at all appears in the page. The commands are those the run's
# --help names, so a new subcommand is checked once it is named there. The pages
# render without a groff warning.
# Usage: ManualPageTest.sh PROGRAM PAGE [PAGE...]   (PAGE: the built, uncompressed page)
set -uo pipefail
program=$1
page=$2
here=$(cd "$(dirname "$0")" && pwd)
# The completion's readers of help texts: which options a help text lists, which
# subcommands the run's help names.
source "$here/../../data/ising-batch.bash"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for each in "${@:2}"; do
    warnings=$(MANWIDTH=80 man --warnings=all -l "$each" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$each") renders with warnings: $warnings"
done

text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
[ -n "$text" ] || { echo "FAIL: $page does not render"; exit 1; }

# The lines of the page's part on COMMAND: the run's OPTIONS section, or the
# subsection headed "ising-batch COMMAND ...".
section() {
    if [ -z "$1" ]; then
        awk '/^[A-Z]/ { inside = ($0 == "OPTIONS") ; next } inside' <<<"$text"
    else
        awk -v head="ising-batch $1" '
            /^[A-Z]/ || /^   [^ ]/ { inside = (index($0, "   " head " ") == 1 || $0 == "   " head); next }
            inside' <<<"$text"
    fi
}

run_help=$("$program" --help) || fail "ising-batch --help failed"
checked=0
commands=("")
mapfile -t -O 1 commands < <(_ising_batch_subcommands <<<"$run_help")
[ ${#commands[@]} -ge 3 ] || fail "the run's --help names fewer than two subcommands: ${commands[*]:1}"

for command in "${commands[@]}"; do
    name="ising-batch${command:+ $command}"
    if [ -z "$command" ]; then
        help=$run_help
    elif ! help=$("$program" "$command" --help 2>&1); then
        # plot in a build without Qt.
        echo "skipped: $name --help failed: $help"
        continue
    fi
    checked=$((checked + 1))
    part=$(section "$command")
    [ -n "$part" ] || { fail "the page has no part on $name"; continue; }
    listed=$(_ising_batch_options <<<"$help")
    [ -n "$listed" ] || fail "$name --help lists no options"
    for option in $listed; do
        grep -qE -- "^ +$option([ ,=]|\$)" <<<"$part" || fail "$option of $name has no entry in the page's part on it"
    done
    for option in $(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
        grep -qwF -- "$option" <<<"$text" || fail "$option (named in $name --help) is not in the page"
    done
done

# The page's version is the program's.
version=$("$program" --version) || fail "ising-batch --version failed"
grep -qF -- "ising ${version#ising-batch }" <<<"$text" || fail "the page does not carry the version of '$version'"

[ "$failures" -eq 0 ] && echo "ok: the page has every option of $checked commands' help texts"
exit $((failures > 0))
