# SPDX-License-Identifier: GPL-3.0-or-later
# Fish completion for tolvenor-cli: options, folders for SOURCE_FOLDER and
# --output-dir, run journals for --undo and --resume.

function __tolvenor_cli_folders
    __fish_complete_directories (commandline -ct)
end

# Run journals, and the folders that may hold them.
function __tolvenor_cli_journals
    set -l typed (commandline -ct)
    for journal in $typed*.jsonl
        printf '%s\n' $journal
    end
    __fish_complete_directories $typed
end

complete -c tolvenor-cli -f -a '(__tolvenor_cli_folders)'
complete -c tolvenor-cli -s r -l rotate -x -a '90 -90 180' -d 'Turn clockwise by DEGREES'
complete -c tolvenor-cli -l flip -x -a 'horizontal vertical' -d 'Mirror before the turn'
complete -c tolvenor-cli -l transpose -d 'Mirror across the top left diagonal first'
complete -c tolvenor-cli -l transverse -d 'Mirror across the top right diagonal first'
complete -c tolvenor-cli -l plan -r -F -d 'Turn the photos a plan FILE names'
complete -c tolvenor-cli -l suggest -d 'Print each photo\'s suggested upright turn, writing nothing'
complete -c tolvenor-cli -l orient-by-content -d 'Turn each photo as its suggestion reads it'
complete -c tolvenor-cli -l min-confidence -x -d 'With --orient-by-content, turn only from confidence X on'
complete -c tolvenor-cli -s q -l quality -x -d 'Encode at quality N, 0-100'
complete -c tolvenor-cli -l replace -d 'Write over the source files'
complete -c tolvenor-cli -l prefix -x -d 'Beside the source, TEXT before the name'
complete -c tolvenor-cli -l suffix -x -d 'Beside the source, TEXT before the extension'
complete -c tolvenor-cli -s o -l output-dir -x -a '(__tolvenor_cli_folders)' -d 'Into a copy of the tree under DIR'
complete -c tolvenor-cli -s R -l recursive -d 'Include subfolders'
complete -c tolvenor-cli -s p -l preserve-dates -d 'Keep the last-modified dates'
complete -c tolvenor-cli -s n -l dry-run -d 'Print SOURCE -> OUTPUT, write nothing'
complete -c tolvenor-cli -l strip-metadata -d 'Write the picture alone'
complete -c tolvenor-cli -l auto-orient -d 'Turn as the EXIF orientation shows it'
complete -c tolvenor-cli -l lossless -d 'Quarter and half turns with no loss'
complete -c tolvenor-cli -l edges -x -a 'closest trim tag' -d 'With --lossless, what becomes of partial edge blocks'
complete -c tolvenor-cli -s j -l jobs -x -d 'Turn up to N photos at once'
complete -c tolvenor-cli -l backup -d 'Keep replaced files in the Trash'
complete -c tolvenor-cli -l undo -x -a '(__tolvenor_cli_journals)' -d 'Take back the run a journal records'
complete -c tolvenor-cli -l journal -r -F -d 'Write the journal to FILE'
complete -c tolvenor-cli -l resume -x -a '(__tolvenor_cli_journals)' -d 'Finish the run a journal records'
complete -c tolvenor-cli -l files-from -r -F -d 'Turn the files FILE names'
complete -c tolvenor-cli -s 0 -l null -d 'With --files-from, names end in NUL'
complete -c tolvenor-cli -l shard -x -d 'Turn only shard K of N'
complete -c tolvenor-cli -l quiet -d 'No progress line'
complete -c tolvenor-cli -s h -l help -d 'Show the options'
complete -c tolvenor-cli -l version -d 'Show the version'
