# SPDX-License-Identifier: GPL-3.0-or-later
# Bash completion for tolvenor-cli: its options, folders for SOURCE_FOLDER
# and --output-dir, run journals for --undo and --resume. It keeps to bash's
# own compgen, so it works without the bash-completion package's helpers.

_tolvenor_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local options='-r --rotate --flip --transpose --transverse --plan --suggest --orient-by-content --min-confidence -q --quality --replace --prefix --suffix -o --output-dir
        -R --recursive -p --preserve-dates -n --dry-run --strip-metadata --auto-orient
        --lossless --edges -j --jobs --backup --undo --journal --resume --files-from -0 --null
        --shard --quiet -h --help --version'
    local IFS=$'\n'
    COMPREPLY=()
    case $prev in
        -r|--rotate) COMPREPLY=($(compgen -W $'90\n-90\n180' -- "$cur")); return ;;
        --flip) COMPREPLY=($(compgen -W $'horizontal\nvertical' -- "$cur")); return ;;
        --edges) COMPREPLY=($(compgen -W $'closest\ntrim\ntag' -- "$cur")); return ;;
        -q|--quality|-j|--jobs|--prefix|--suffix|--shard|--min-confidence) return ;;
        -o|--output-dir) COMPREPLY=($(compgen -d -- "$cur")); compopt -o filenames; return ;;
        --journal|--files-from|--plan) COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames; return ;;
        --undo|--resume)
            # Run journals, and the folders that may hold them.
            COMPREPLY=($(compgen -d -- "$cur"; compgen -f -X '!*.jsonl' -- "$cur"))
            compopt -o filenames
            return ;;
    esac
    if [[ $cur == -* ]]; then
        IFS=$' \t\n'
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -d -- "$cur"))
    compopt -o filenames
}
complete -F _tolvenor_cli tolvenor-cli

# The windowed program takes one folder.
_tolvenor() {
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "${COMP_WORDS[COMP_CWORD]}"))
    compopt -o filenames
}
complete -F _tolvenor tolvenor
