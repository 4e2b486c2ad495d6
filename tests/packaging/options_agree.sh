#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The options `tolvenor-cli --help` lists are those its manual page
# describes, with the same short names and values, and those each shell's
# completion offers. An option added to the program fails this test until
# the page and the completions have it too.
#
# Usage: options_agree.sh TOLVENOR_CLI MAN_PAGE_SOURCE COMPLETIONS_DIR
set -euo pipefail
cli=$1
page=$2
completions=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

# "-r, --rotate DEGREES" or "--replace", one an option.
option_line='^(-([[:alnum:]]), )?--([a-z][a-z-]*)( ([^ ]+))?$'
from_help=$("$cli" --help | sed -n 's/^  \(-[[:alnum:]], \|    \)\(--[a-z][^ ]*\( [A-Z][^ ]*\)\?\)  .*/\1\2/p' | sed 's/^ *//')
# The page's tagged paragraphs, troff's fonts and escaped hyphens taken out.
from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /{/^\.TP/{n;p}}' "$page" |
            sed 's/\\f[BIR]//g; s/\\-/-/g' | grep -E "$option_line")

[[ -n $from_help ]] || fail "no options read from --help"
diff <(echo "$from_help") <(echo "$from_page") || fail "--help and the manual page list other options"

while read -r line; do
  [[ $line =~ $option_line ]] || fail "cannot read the option '$line'"
  short=${BASH_REMATCH[2]}
  long=${BASH_REMATCH[3]}
  grep -Eq -- "(^|[ '\"(])--$long([ '\"|)=]|$)" "$completions/tolvenor-cli.bash" || fail "bash does not complete --$long"
  grep -Eq -- "(^|[ '\"{,()])--$long([ '\"=+}[]|$)" "$completions/_tolvenor-cli" || fail "zsh does not complete --$long"
  grep -Eq -- "^complete -c tolvenor-cli .*-l $long( |$)" "$completions/tolvenor-cli.fish" || fail "fish does not complete --$long"
  if [[ -n $short ]]; then
    grep -Eq -- "(^|[ '\"(])-$short([ '\"|)]|$)" "$completions/tolvenor-cli.bash" || fail "bash does not complete -$short"
    grep -Eq -- "[{ '(]-$short[+,' ]" "$completions/_tolvenor-cli" || fail "zsh does not complete -$short"
    grep -Eq -- "^complete -c tolvenor-cli -s $short -l $long( |$)" "$completions/tolvenor-cli.fish" ||
      fail "fish does not complete -$short"
  fi
done <<<"$from_help"
echo PASS
