# Bash completion of ising-batch: its subcommands, each command's options, the
# values of options that take one of a few words (--algorithm, --format), and file
# names (also as the value of an option whose value is a FILE or PICTURE). Subcommands, options and words are read from the program's own --help,
# so what a new version adds completes without a change here.

# The help text of COMMAND ("" for a run) of PROGRAM.
_ising_batch_help() {
    local program=$1 command=$2
    if [ -n "$command" ]; then
        "$program" "$command" --help 2>/dev/null
    else
        "$program" --help 2>/dev/null
    fi
}

# The options a help text lists: those that start a line of its option table or
# stand in its usage ("[--name ...]", "| --name"); --help always.
_ising_batch_options() {
    { grep -oE -- '(^ *|\[|\| )--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z][a-z0-9-]*'; echo --help; } | sort -u
}

# The subcommands a run's help text names ("ising-batch merge ...").
_ising_batch_subcommands() {
    grep -oE -- 'ising-batch [a-z][a-z0-9-]*' | cut -d' ' -f2 | sort -u
}

# Whether OPTION takes a value in a help text ("--size N", "--output FILE").
_ising_batch_takes_value() {
    grep -qE -- "(^|[[ ])$1 [A-Za-z]*[A-Z]"
}

# Whether OPTION takes a file name in a help text ("--output FILE", "--series
# FILE.h5", "--plot PICTURE").
_ising_batch_takes_file() {
    grep -qE -- "(^|[[ ])$1 (FILE|PICTURE)"
}

# The words OPTION takes, from "OPTION one|two|three" in a help text.
_ising_batch_words() {
    grep -oE -- "$1 [a-z][a-z0-9-]*(\|[a-z][a-z0-9-]*)+" | head -n 1 | cut -d' ' -f2 | tr '|' ' '
}

_ising_batch() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # Bash splits "--name=value" at "=": complete the value of --name.
    if [ "$cur" = "=" ]; then
        cur=""
    elif [ "$prev" = "=" ] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    local program=${COMP_WORDS[0]} command="" help
    help=$(_ising_batch_help "$program" "")
    if ((COMP_CWORD > 1)) && _ising_batch_subcommands <<<"$help" | grep -qxF -- "${COMP_WORDS[1]}"; then
        command=${COMP_WORDS[1]}
        help=$(_ising_batch_help "$program" "$command")
    fi
    COMPREPLY=()

    # The value of an option.
    if [[ $prev == --* ]] && _ising_batch_takes_value "$prev" <<<"$help"; then
        local words
        words=$(_ising_batch_words "$prev" <<<"$help")
        if [ -n "$words" ]; then
            mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
        elif _ising_batch_takes_file "$prev" <<<"$help"; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        return 0
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_ising_batch_options <<<"$help")" -- "$cur")
    elif ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$(_ising_batch_subcommands <<<"$help")" -- "$cur")
    elif [ -n "$command" ]; then
        # merge takes result files, plot and fss result and series files.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
}

complete -F _ising_batch ising-batch
