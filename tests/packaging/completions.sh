#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Loads the bash and fish completions as those shells do and asks them, as
# a user presses Tab, for the completions of partial command lines; the zsh
# one must at least parse.
#
# Usage: completions.sh COMPLETIONS_DIR
set -uo pipefail
completions=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir album alpine runs runs/old
touch alpha.jpg runs/a.jsonl runs/b.jsonl runs/notes.txt

# Each case: the words typed (the last one partial) | what Tab offers.
cases=(
  "tolvenor-cli --rot|--rotate"
  "tolvenor-cli --re|--recursive --replace --resume"
  "tolvenor-cli -R --pre|--prefix --preserve-dates"
  "tolvenor-cli -r |-90 180 90"
  "tolvenor-cli --rotate 1|180"
  "tolvenor-cli --tr|--transpose --transverse"
  "tolvenor-cli --flip |horizontal vertical"
  "tolvenor-cli -r 90 al|album/ alpine/"
  "tolvenor-cli -o al|album/ alpine/"
  "tolvenor-cli --output-dir alb|album/"
  "tolvenor-cli --undo runs/|runs/a.jsonl runs/b.jsonl runs/old/"
  "tolvenor-cli --resume r|runs/"
  "tolvenor-cli --quality |"
  "tolvenor al|album/ alpine/"
)

# bash: the function the completion names, with the words and the cursor's
# place it gets from bash. Folders come without their slash there; bash
# adds it when it shows them.
source "$completions/tolvenor-cli.bash"
compopt() { :; }  # outside a completion bash refuses it
[[ $(complete -p tolvenor-cli) == *"-F _tolvenor_cli"* ]] || fail "bash: tolvenor-cli has no completion"
[[ $(complete -p tolvenor) == *"-F _tolvenor "* ]] || fail "bash: tolvenor has no completion"
for case in "${cases[@]}"; do
  line=${case%|*}
  want=${case#*|}
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  if [[ ${COMP_WORDS[0]} == tolvenor ]]; then _tolvenor; else _tolvenor_cli; fi
  got=$(printf '%s\n' "${COMPREPLY[@]}" | while read -r word; do [[ -d $word ]] && word+=/; echo "$word"; done |
        sort | xargs)
  [[ $got == "$want" ]] || fail "bash: '$line' offers '$got', not '$want'"
done

# fish: its own `complete -C`, the descriptions cut off.
for case in "${cases[@]}"; do
  line=${case%|*}
  want=${case#*|}
  got=$(fish --no-config -c "source $completions/tolvenor-cli.fish; source $completions/tolvenor.fish
                             complete -C '$line'" | cut -f1 | sort | xargs)
  [[ $got == "$want" ]] || fail "fish: '$line' offers '$got', not '$want'"
done

zsh -n "$completions/_tolvenor-cli" || fail "zsh cannot read its completion"
echo PASS
