#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sources the bash completion as bash-completion would and asks it, word by
# word as a user presses Tab, for the completions of a partial command line.
#
# Usage: bash_completion.sh COMPLETION_FILE
set -uo pipefail
source "$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Outside a completion bash refuses compopt; what it sets is bash's affair.
compopt() { :; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir album alpine runs
touch alpha.jpg runs/a.jsonl runs/b.jsonl runs/notes.txt

# Each case: the words typed (the last one partial) | what Tab offers.
cases=(
  "tolvenor-cli --rot|--rotate"
  "tolvenor-cli --re|--recursive --replace --resume"
  "tolvenor-cli -R --pre|--prefix --preserve-dates"
  "tolvenor-cli -r |-90 180 90"
  "tolvenor-cli --rotate 1|180"
  "tolvenor-cli -r 90 al|album alpine"
  "tolvenor-cli -o al|album alpine"
  "tolvenor-cli --output-dir alb|album"
  "tolvenor-cli --undo runs/|runs/a.jsonl runs/b.jsonl"
  "tolvenor-cli --resume r|runs"
  "tolvenor-cli --quality |"
  "tolvenor al|album alpine"
)
for case in "${cases[@]}"; do
  line=${case%|*}
  want=${case#*|}
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  if [[ ${COMP_WORDS[0]} == tolvenor ]]; then _tolvenor; else _tolvenor_cli; fi
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  [[ $got == "$want" ]] || fail "'$line' offers '$got', not '$want'"
done
[[ $(complete -p tolvenor-cli) == *"-F _tolvenor_cli"* ]] || fail "tolvenor-cli has no completion"
[[ $(complete -p tolvenor) == *"-F _tolvenor"* ]] || fail "tolvenor has no completion"
echo PASS
