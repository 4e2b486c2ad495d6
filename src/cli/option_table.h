// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The options of tolvenor-cli, in the order the usage text lists them, each
// with the help it gives.

namespace tolvenor::cli {

enum class Opt {
    Rotate,
    Flip,
    Transpose,
    Transverse,
    Plan,
    Suggest,
    OrientByContent,
    MinConfidence,
    Quality,
    Replace,
    Prefix,
    Suffix,
    OutputDir,
    Recursive,
    PreserveDates,
    DryRun,
    StripMetadata,
    AutoOrient,
    Lossless,
    Edges,
    Jobs,
    Backup,
    Undo,
    Journal,
    Resume,
    FilesFrom,
    Null,
    Shard,
    Quiet,
    Help,
    Version
};

struct OptSpec {
    Opt id;
    char short_name;  // 0 when there is none
    const char* long_name;
    const char* value_name;         // nullptr when the option takes no value
    const char* help;               // one line for each '\n'-separated part
    const char* heading = nullptr;  // a line of its own above, for a group that starts here

    bool takes_value() const { return value_name != nullptr; }
};

// The options in the order the usage text lists them.
constexpr OptSpec kOptions[] = {
    {Opt::Rotate, 'r', "rotate", "DEGREES",
     "turn clockwise by DEGREES, any whole number (90 = quarter turn right,\n-90 = quarter turn left, 180); required unless --flip, --transpose,\n--transverse or --plan says how the photos turn"},
    {Opt::Flip, 0, "flip", "DIRECTION",
     "mirror left to right (DIRECTION horizontal) or top to bottom (vertical)\nbefore the turn; --rotate 0 --flip horizontal mirrors only"},
    {Opt::Transpose, 0, "transpose", nullptr,
     "mirror across the diagonal from the top left corner before the turn\n(a quarter turn right and a left-right mirror)"},
    {Opt::Transverse, 0, "transverse", nullptr,
     "mirror across the diagonal from the top right corner before the turn\n(a quarter turn left and a left-right mirror)"},
    {Opt::Plan, 0, "plan", "FILE",
     "turn the photos FILE names (- for standard input), each as its line\nsays, and only those; one JSON object a line: {\"path\": \"a/b.jpg\",\n\"rotate\": 90, \"flip\": \"horizontal\"} or {\"path\": \"c.jpg\", \"orient\": \"camera\"};\nno --rotate, --flip, --transpose or --transverse with it"},
    {Opt::Suggest, 0, "suggest", nullptr,
     "write nothing; print for each photo the turn that stands it upright,\nread from its faces and text, as a JSON line: {\"path\": \"a.jpg\", \"turn\": 90,\n"
     "\"confidence\": 0.97, \"cue\": \"faces\"}, or \"turn\": null and why (\"abstain\")"},
    {Opt::OrientByContent, 0, "orient-by-content", nullptr,
     "turn each photo as --suggest reads it, as a plan of those lines;\nthe photos without a sure turn are left and counted; "
     "no --rotate,\n--flip, --transpose, --transverse or --plan with it"},
    {Opt::MinConfidence, 0, "min-confidence", "X",
     "with --orient-by-content, turn only where the confidence is at least X,\n0-1; without it, every turn --suggest "
     "gives"},
    {Opt::Quality, 'q', "quality", "N",
     "encode at quality N, 0-100; without it, quality 90\n(with --lossless, the photos that are re-encoded only)"},
    {Opt::Replace, 0, "replace", nullptr, "over the source files", "where the results go, exactly one required:"},
    {Opt::Prefix, 0, "prefix", "TEXT", "beside the source, TEXT before the name"},
    {Opt::Suffix, 0, "suffix", "TEXT", "beside the source, TEXT before the extension"},
    {Opt::OutputDir, 'o', "output-dir", "DIR", "into a copy of the folder tree under DIR (created when missing)"},
    {Opt::Recursive, 'R', "recursive", nullptr, "include subfolders"},
    {Opt::PreserveDates, 'p', "preserve-dates", nullptr, "keep the last-modified dates"},
    {Opt::DryRun, 'n', "dry-run", nullptr,
     "print \"SOURCE -> OUTPUT\" for every file and write nothing;\na phone photo's parts that would go with it "
     "follow, as (gain map, motion video)"},
    {Opt::StripMetadata, 0, "strip-metadata", nullptr,
     "write the picture alone, in a plain JFIF file\n(kept by default: EXIF, XMP, ICC profile, IPTC, comments, made "
     "true for the output;\na phone photo's gain map, depth map, preview and motion video, turned\nwith it by quarter "
     "and half turns)"},
    {Opt::AutoOrient, 0, "auto-orient", nullptr,
     "store each photo upright (orientation 1); without it a photo keeps its\nEXIF orientation and its stored pixels "
     "turn so that it is seen turned\n(either way the turn is of the photo as it is seen; --strip-metadata\nstores it "
     "upright too). With --dry-run, the orientation and the pixel\nmove are printed where it is not 1"},
    {Opt::Lossless, 0, "lossless", nullptr,
     "make quarter and half turns (and, with --auto-orient, the stored\norientation's move) on the compressed picture, "
     "block by block, with no loss;\na photo whose moved edge is no whole number of blocks becomes what\n--edges says, "
     "a free angle is re-encoded; each is named with the reason.\nWith --dry-run, print which way each photo goes"},
    // What --lossless makes of a photo whose moved edge is no whole block.
    {Opt::Edges, 0, "edges", "FORM",
     "with --lossless, what becomes of a photo whose moved edge is no whole\nnumber of blocks: closest (the default) "
     "moves the brightness exactly and\ncodes the colour again where only the colour stands in the way, or\nencodes it "
     "again with its own quantisation tables (at --quality N when\ngiven); trim drops the partial edge (at most 15 "
     "pixels) and turns the\nrest without loss; tag leaves the picture's bytes and records the turn\nin the EXIF "
     "orientation (free angles are re-encoded)"},
    {Opt::Jobs, 'j', "jobs", "N",
     "turn up to N photos at once; without it, one for each processor.\nThe files are written in the same order, "
     "with the same bytes and messages,\nwhatever N"},
    {Opt::Backup, 0, "backup", nullptr,
     "move every file an output replaces into the desktop's Trash, where\n--undo or a file manager finds it again"},
    {Opt::Undo, 0, "undo", nullptr,
     "(with [JOURNAL], alone) take back the run that JOURNAL records, the last\nrun's without it: each output still as "
     "the run made it is replaced by\nthe file it replaced, or removed; what cannot be taken back is named"},
    {Opt::Journal, 0, "journal", "FILE",
     "write the run's journal to FILE (a new file; - for standard output)\ninstead of a new file in "
     "$XDG_STATE_HOME/tolvenor/runs"},
    {Opt::Resume, 0, "resume", "JOURNAL",
     "finish the run that JOURNAL records, with its options, adding to it;\nthe files already written are "
     "not turned again. Only --jobs and\n--quiet may go with it, and no SOURCE_FOLDER"},
    {Opt::FilesFrom, 0, "files-from", "FILE",
     "turn the files FILE names (- for standard input), one a line, instead\nof the JPEG files in the folder; "
     "names relative to SOURCE_FOLDER or\nabsolute inside it"},
    {Opt::Null, '0', "null", nullptr, "with --files-from, the names end in a NUL byte, not a new line"},
    {Opt::Shard, 0, "shard", "K/N",
     "turn only shard K of N: the files whose path below SOURCE_FOLDER has a\nSHA-256 whose first 8 bytes, "
     "big-endian, modulo N are K-1"},
    {Opt::Quiet, 0, "quiet", nullptr, "no progress line"},
    {Opt::Help, 'h', "help", nullptr, "show this text"},
    {Opt::Version, 0, "version", nullptr, "show the version"},
};

}  // namespace tolvenor::cli
