# SPDX-License-Identifier: GPL-3.0-or-later
# Fish completion for the windowed program: the one folder it takes.
complete -c tolvenor -f -a '(__fish_complete_directories (commandline -ct))'
