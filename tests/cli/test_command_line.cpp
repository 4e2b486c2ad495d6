// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/command_line.h"
#include "imaging/pixel_move.h"
#include "cli/terminal.h"
#include "base/errors.h"

using namespace tolvenor;
using namespace tolvenor::cli;

namespace {

// The run options a request carries, in one line.
std::string Describe(const TRequest& r) {
    // Flags further down add a word only when they differ from the state they have with no option
    // given, so a short expected line also proves that none of the other flags printed here was
    // set by accident.
    const TBatchOptions& o = r.Options;
    // The two enums are printed as their integer values, so renumbering TAngleChoice or
    // TFileOption breaks the expected lines: option 1 goes with --replace, 2 with --prefix or
    // --suffix, 3 with --output-dir. CustomAngle is text and holds the typed degrees with the sign
    // reversed: -r 90 gives angle=-90, --rotate=-90 gives 90, and -r +007 gives -7, without the
    // plus sign and the leading zeros. Zero stays a plain 0.
    std::string text = "source=" + o.SourceFolder + " choice=" + std::to_string(static_cast<int>(o.AngleChoice)) +
                       " angle=" + o.CustomAngle + " option=" + std::to_string(static_cast<int>(o.FileOption));
    // One text field serves both --prefix and --suffix, and InsertBefore tells them apart. Both
    // fields are left out for the other file options, where a row says nothing about what they
    // hold.
    if (o.FileOption == TFileOption::RenameBeside)
        text += std::string(o.InsertBefore ? " prefix=" : " suffix=") + o.InsertedText;
    // A relative output folder comes out with "./" in front: photos/turned gives ./photos/turned
    // and ../out gives ./../out. A path that already starts with "./" or "/" stays as typed.
    text += " out=" + o.OutputFolder;
    // Quality counts when Compress is set, so the two are read together. That keeps -q 0, shown as
    // quality=0, apart from a run without -q, shown as default.
    text += " quality=" + (o.Turn.Compress ? std::to_string(o.Turn.Quality) : std::string("default"));
    if (o.IncludeSubfolders) text += " recursive";
    if (o.KeepDates) text += " dates";
    if (r.DryRun) text += " dry";
    if (r.Quiet) text += " quiet";
    // The test is inverted: metadata is kept unless --strip-metadata is given, so the word appears
    // when the field is false.
    if (!o.Turn.KeepMetadata) text += " strip";
    if (o.Turn.AutoOrient) text += " auto-orient";
    // Zero stands for no --jobs given. It cannot be typed, because the accepted range starts at 1,
    // so the two meanings never meet.
    if (o.Jobs != 0) text += " jobs=" + std::to_string(o.Jobs);
    if (o.Turn.Lossless) text += " lossless";
    // Closest is the value without --edges, so "--edges closest" gives the same line as leaving
    // the option out, and one of the rows relies on that.
    if (o.Turn.Edges != TEdges::Closest) text += std::string(" edges=") + EdgesName(o.Turn.Edges);
    if (o.Backup) text += " backup";
    // No expected line in these tests holds this text, so a command line that sets either field
    // fails its row.
    if (o.AutoClose || o.SaveSettings) text += " window-only-flags";
    if (!o.Journal.empty()) text += " journal=" + o.Journal;
    if (!o.Resume.empty()) text += " resume=" + o.Resume;
    // The NUL switch is shown through the list it applies to. It needs no place of its own, since
    // -0 without --files-from is refused as wrong usage.
    if (!o.FilesFrom.empty()) text += std::string(o.FilesFromNul ? " files0=" : " files=") + o.FilesFrom;
    // The mirror is kept apart from the angle: --transpose with -r 90 gives both angle=-90 and
    // first=transpose. An identity move means that no mirror was asked for.
    if (!o.FirstMove.IsIdentity()) text += " first=" + MoveName(o.FirstMove);
    // Plan is tested before it is dereferenced. An absent plan adds nothing, while a plan without
    // entries would read plan=0.
    if (o.Plan) text += " plan=" + std::to_string(o.Plan->size());
    // A count of 0 means the run is not split. The index counts from 1, so 3/3 is the last share
    // and 1/1 is the whole run.
    if (o.ShardCount != 0) text += " shard=" + std::to_string(o.ShardIndex) + "/" + std::to_string(o.ShardCount);
    return text;
}

// Accepted command lines are compared as one flat string, so each row checks the fields that were
// asked for and those that must stay untouched.
TEST(ParseCommandLine, RunRequests) {
    // Each pair holds the arguments without a program name, then the line Describe must give.
    // Between them the rows cover a value in the next argument, after "=", and joined to a short
    // option as in -r180 or -o/o; short flags in one word, where -Rpn gives recursive, dates and
    // dry, and -Rj1 ends in a value; options after the source folder; and "--", after which -odd
    // is a folder and not an option. A lone "-" is a folder name too.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-r", "90", "--replace", "/p"}, "source=/p choice=3 angle=-90 option=1 out= quality=default"},
        {{"--rotate=-90", "--prefix", "rot_", "P"},
         "source=P choice=3 angle=90 option=2 prefix=rot_ out= quality=default"},
        // Dots alone only make a name of their own beside the source.
        {{"-r", "90", "--prefix", "..", "/p"}, "source=/p choice=3 angle=-90 option=2 prefix=.. out= quality=default"},
        {{"--suffix=_r", "-r180", "-q", "0", "/p/"},
         "source=/p/ choice=3 angle=-180 option=2 suffix=_r out= quality=0"},
        {{"-o", "/out", "--rotate", "45", "-Rpn", "--quiet", "--quality=100", "/p"},
         "source=/p choice=3 angle=-45 option=3 out=/out quality=100 recursive dates dry quiet"},
        {{"-r", "+007", "--output-dir=/o", "--", "-odd"},
         "source=-odd choice=3 angle=-7 option=3 out=/o quality=default"},
        {{"-R", "-o/o", "-r", "-2147483647", "-", "--recursive", "-p", "--preserve-dates", "--dry-run"},
         "source=- choice=3 angle=2147483647 option=3 out=/o quality=default recursive dates dry"},
        {{"-r", "90", "-o", "photos/turned", "photos"},
         "source=photos choice=3 angle=-90 option=3 out=./photos/turned quality=default"},
        {{"-r", "90", "-o", "./out", "."}, "source=. choice=3 angle=-90 option=3 out=./out quality=default"},
        {{"-r", "90", "-o", "../out", "."}, "source=. choice=3 angle=-90 option=3 out=./../out quality=default"},
        {{"--strip-metadata", "-r", "90", "--replace", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default strip"},
        {{"-r", "90", "--auto-orient", "-n", "--replace", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default dry auto-orient"},
        {{"-j", "3", "-r", "90", "--replace", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default jobs=3"},
        {{"-r", "90", "-Rj1", "--replace", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default recursive jobs=1"},
        {{"--lossless", "-r", "-90", "-q", "70", "--replace", "/p"},
         "source=/p choice=3 angle=90 option=1 out= quality=70 lossless"},
        {{"--lossless", "--edges", "trim", "-r", "90", "--replace", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default lossless edges=trim"},
        {{"--edges=tag", "--lossless", "-r", "90", "--replace", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default lossless edges=tag"},
        {{"--lossless", "--edges", "closest", "-r", "90", "--replace", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default lossless"},
        {{"-r", "90", "--replace", "--backup", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default backup"},
        {{"-r", "90", "--journal", "-", "--files-from=-", "-0", "--shard", "3/3", "--replace", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default journal=- files0=- shard=3/3"},
        {{"-r", "90", "--journal=j", "--files-from", "list", "--shard=1/1", "--replace", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default journal=j files=list shard=1/1"},
        // A mirror comes before the turn, which is none when not given.
        {{"--flip", "horizontal", "--replace", "/p"},
         "source=/p choice=3 angle=0 option=1 out= quality=default first=flip-horizontal"},
        {{"--rotate=0", "--flip=vertical", "--replace", "/p"},
         "source=/p choice=3 angle=0 option=1 out= quality=default first=flip-vertical"},
        {{"-r", "90", "--transpose", "--replace", "/p"},
         "source=/p choice=3 angle=-90 option=1 out= quality=default first=transpose"},
        {{"--transverse", "-r", "-90", "--lossless", "--replace", "/p"},
         "source=/p choice=3 angle=90 option=1 out= quality=default lossless first=transverse"},
        // The run's other options come from its journal.
        {{"--resume", "j", "-j", "2", "--quiet"},
         "source= choice=1 angle= option=1 out= quality=80 quiet jobs=2 resume=j"},
    };
    for (const auto& [args, expected] : cases) {
        // An exception here, such as EUsageError for a row that should be accepted, ends the whole
        // test, so the rows after it are not tried.
        const TRequest r = ParseCommandLine(args);
        // Describe does not print the action, so it needs a check of its own. EXPECT_EQ lets the
        // loop go on after a mismatch, and one run can report several bad rows.
        EXPECT_EQ(r.Action, TAction::Run);
        EXPECT_EQ(Describe(r), expected);
    }
}

// Here the turn comes from the picture, so no --rotate is needed, yet the request still carries
// choice=3 and angle=0, the same as an explicit turn of none.
TEST(ParseCommandLine, ByContentTakesARunsOptionsAndTheLeastConfidence) {
    struct Case {
        std::vector<std::string> args;
        // The expected MinConfidence, in the range 0 to 1 with both ends allowed.
        double least;
        const char* described;
    };
    // The first and last rows show that leaving --min-confidence out equals giving 0. The third
    // gives it before --orient-by-content, so the check that the two go together cannot be made
    // until the arguments are read. ".5" needs no digit before the point, though a lone "." is
    // refused in WrongUsageSaysWhy.
    const Case cases[] = {
        {{"--orient-by-content", "--replace", "/p"}, 0, "source=/p choice=3 angle=0 option=1 out= quality=default"},
        {{"--orient-by-content", "--min-confidence", "0.75", "-Rp", "--backup", "-q", "85", "--replace", "/p"}, 0.75,
         "source=/p choice=3 angle=0 option=1 out= quality=85 recursive dates backup"},
        {{"--min-confidence=1", "--orient-by-content", "-n", "-o", "/o", "/p"}, 1,
         "source=/p choice=3 angle=0 option=3 out=/o quality=default dry"},
        {{"--orient-by-content", "--min-confidence", ".5", "--files-from", "l", "--shard", "1/2", "--lossless", "-j",
          "2", "--prefix", "up_", "/p"},
         0.5, "source=/p choice=3 angle=0 option=2 prefix=up_ out= quality=default jobs=2 lossless files=l shard=1/2"},
        {{"--orient-by-content", "--min-confidence", "0", "--replace", "/p"}, 0,
         "source=/p choice=3 angle=0 option=1 out= quality=default"},
    };
    for (const Case& c : cases) {
        const TRequest r = ParseCommandLine(c.args);
        EXPECT_EQ(r.Action, TAction::OrientByContent);
        // The values in the rows (0, 0.5, 0.75 and 1) are exact in binary, so comparing doubles
        // for equality does not hang on rounding.
        EXPECT_EQ(r.MinConfidence, c.least);
        // Describe returns a std::string, so this compares the characters and not the pointer.
        EXPECT_EQ(Describe(r), c.described);
    }
}

// Arguments are read from left to right, and the first one that settles the matter wins, be it a
// request for help or an error.
TEST(ParseCommandLine, HelpAndVersionEndTheReading) {
    EXPECT_EQ(ParseCommandLine({"-h"}).Action, TAction::Help);
    // The unknown option stands after --help and is never reached. The missing destination and
    // source folder are not complained about either.
    EXPECT_EQ(ParseCommandLine({"-r", "90", "--help", "--bogus"}).Action, TAction::Help);
    // -r has no value here, which would be an error if the reading went on past --version.
    EXPECT_EQ(ParseCommandLine({"--version", "-r"}).Action, TAction::Version);
    // The rule also holds inside a word of joined short flags: R is read first, then h ends the
    // reading.
    EXPECT_EQ(ParseCommandLine({"-Rh"}).Action, TAction::Help);
    // The same two options as above in the other order: the unknown one comes first, so it is
    // reported and help is not given.
    EXPECT_THROW(ParseCommandLine({"--bogus", "--help"}), EUsageError);
}

// With --undo the positional argument is a journal and not a source folder, and neither a turn nor
// a destination is asked for.
TEST(ParseCommandLine, AnUndoNeedsNoRunOptionsAndTakesOneJournal) {
    // An empty expected text means that no journal was named. It cannot be mistaken for an empty
    // argument, since --undo "" is refused with "JOURNAL is empty". In the last row "--" lets a
    // journal name start with dashes.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--undo"}, ""},
        {{"--undo", "/j/run.jsonl"}, "/j/run.jsonl"},
        {{"--undo", "--quiet", "--", "--undo.jsonl"}, "--undo.jsonl"},
    };
    for (const auto& [args, journal] : cases) {
        const TRequest r = ParseCommandLine(args);
        EXPECT_EQ(r.Action, TAction::Undo);
        EXPECT_EQ(r.UndoJournal, journal);
    }
}

// The full message is compared, so rewording one in the parser means changing its row here. Where
// a command line has more than one fault, the row also fixes which is reported: --replace=yes
// fails on its value, not on the missing turn.
TEST(ParseCommandLine, WrongUsageSaysWhy) {
    // Number rows pin both form and range. The turn stops at -2147483647, one short of the lowest
    // 32-bit integer, because its sign is reversed and 2147483648 would not fit. In --shard K/N
    // the upper limit of K is N, so 4/3 is reported against 1..3, while 1/0 is reported for its N.
    // A value may begin with a dash: -q -1 is out of range, not a missing value. An option given
    // twice is refused even when both values agree, as in -r 90 -r 90.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--replace", "/p"}, "--rotate DEGREES is required"},
        {{"--orient-by-content", "-r", "90", "--replace", "/p"},
         "--orient-by-content turns each photo as its picture shows; --rotate cannot go with it"},
        {{"--orient-by-content", "--transpose", "--replace", "/p"},
         "--orient-by-content turns each photo as its picture shows; --transpose cannot go with it"},
        {{"--orient-by-content", "--plan", "p", "--replace", "/p"},
         "--orient-by-content turns each photo as its picture shows; --plan cannot go with it"},
        {{"--orient-by-content", "/p"}, "say where the results go: --replace, --prefix, --suffix or --output-dir"},
        {{"--min-confidence", "0.5", "-r", "90", "--replace", "/p"}, "--min-confidence goes with --orient-by-content only"},
        {{"--orient-by-content", "--min-confidence", "1.01", "--replace", "/p"}, "--min-confidence: 1.01 is out of range 0..1"},
        {{"--orient-by-content", "--min-confidence", "-0", "--replace", "/p"}, "--min-confidence: '-0' is not a decimal number"},
        {{"--orient-by-content", "--min-confidence", ".", "--replace", "/p"}, "--min-confidence: '.' is not a decimal number"},
        {{"--orient-by-content", "--min-confidence", "1e0", "--replace", "/p"}, "--min-confidence: '1e0' is not a decimal number"},
        {{"--orient-by-content", "--min-confidence", "0.5.1", "--replace", "/p"}, "--min-confidence: '0.5.1' is not a decimal number"},
        {{"--suggest", "--orient-by-content", "/p"}, "--suggest writes nothing; --orient-by-content cannot go with it"},
        // A form for edges means nothing where every photo is encoded again.
        {{"-r", "90", "--edges", "trim", "--replace", "/p"},
         "--edges says what --lossless does at edges that are no whole blocks; it goes with --lossless only"},
        {{"-r", "90", "--lossless", "--edges", "cut", "--replace", "/p"},
         "--edges: 'cut' is none of closest, trim and tag"},
        {{"-r", "90", "--lossless", "--edges", "tag", "--edges", "tag", "--replace", "/p"}, "--edges given twice"},
        {{"-r", "90", "/p"}, "say where the results go: --replace, --prefix, --suffix or --output-dir"},
        {{"-r", "90", "--replace", "-o", "/o", "/p"},
         "choose one of --replace, --prefix, --suffix and --output-dir, not --replace and --output-dir"},
        {{"-r", "90", "--prefix", "a", "--prefix", "b", "/p"},
         "choose one of --replace, --prefix, --suffix and --output-dir, not --prefix and --prefix"},
        {{"-r", "90", "--replace"}, "SOURCE_FOLDER is required"},
        {{"-r", "90", "--replace", "/p", "/q"}, "one SOURCE_FOLDER only, not also '/q'"},
        {{"-r", "90", "--replace", ""}, "SOURCE_FOLDER is empty"},
        {{"-r", "ninety", "--replace", "/p"}, "--rotate: 'ninety' is not a decimal whole number"},
        {{"-r", "90.0", "--replace", "/p"}, "--rotate: '90.0' is not a decimal whole number"},
        // Hexadecimal, blanks and a bare sign, which the windows' reading
        // of a typed number would take.
        {{"-r", "0xFFFFFFA6", "--replace", "/p"}, "--rotate: '0xFFFFFFA6' is not a decimal whole number"},
        {{"-r", "x5a", "--replace", "/p"}, "--rotate: 'x5a' is not a decimal whole number"},
        {{"-r", "$5A", "--replace", "/p"}, "--rotate: '$5A' is not a decimal whole number"},
        {{"-r", " 90", "--replace", "/p"}, "--rotate: ' 90' is not a decimal whole number"},
        {{"-r", "90 ", "--replace", "/p"}, "--rotate: '90 ' is not a decimal whole number"},
        {{"-r", "90x", "--replace", "/p"}, "--rotate: '90x' is not a decimal whole number"},
        {{"-r", "+-9", "--replace", "/p"}, "--rotate: '+-9' is not a decimal whole number"},
        {{"--rotate=-", "--replace", "/p"}, "--rotate: '-' is not a decimal whole number"},
        {{"--rotate=", "--replace", "/p"}, "--rotate: '' is not a decimal whole number"},
        {{"-r", "-2147483648", "--replace", "/p"}, "--rotate: -2147483648 is out of range -2147483647..2147483647"},
        {{"-r", "-99999999999999999999999", "--replace", "/p"},
         "--rotate: -99999999999999999999999 is out of range -2147483647..2147483647"},
        {{"-r", "90", "-r", "90", "--replace", "/p"}, "--rotate given twice"},
        {{"-r", "90", "-q", "101", "--replace", "/p"}, "--quality: 101 is out of range 0..100"},
        {{"-r", "90", "-q", "-1", "--replace", "/p"}, "--quality: -1 is out of range 0..100"},
        {{"-r", "90", "-q", "5", "-q5", "--replace", "/p"}, "--quality given twice"},
        {{"-r", "90", "-j", "0", "--replace", "/p"}, "--jobs: 0 is out of range 1..256"},
        {{"-r", "90", "--jobs=257", "--replace", "/p"}, "--jobs: 257 is out of range 1..256"},
        {{"-r", "90", "-q", "0x32", "--replace", "/p"}, "--quality: '0x32' is not a decimal whole number"},
        {{"-r", "90", "--jobs", "two", "--replace", "/p"}, "--jobs: 'two' is not a decimal whole number"},
        {{"-r", "90", "-j", "0x2", "--replace", "/p"}, "--jobs: '0x2' is not a decimal whole number"},
        {{"-r", "90", "-j2", "--jobs=2", "--replace", "/p"}, "--jobs given twice"},
        {{"-r", "90", "--prefix", "", "/p"},
         "--prefix needs a non-empty TEXT (use --replace to write over the sources)"},
        {{"-r", "90", "--suffix=", "/p"}, "--suffix needs a non-empty TEXT (use --replace to write over the sources)"},
        {{"-r", "90", "--prefix", "../", "/p"},
         "--prefix: TEXT may not contain \"/\" (the results go beside the sources)"},
        {{"-r", "90", "--suffix", "a/b", "/p"},
         "--suffix: TEXT may not contain \"/\" (the results go beside the sources)"},
        {{"-r", "90", "--prefix=/", "/p"}, "--prefix: TEXT may not contain \"/\" (the results go beside the sources)"},
        {{"-r", "90", "-o", "", "/p"}, "--output-dir needs a non-empty DIR"},
        {{"-r", "90", "--output-dir=", "/p"}, "--output-dir needs a non-empty DIR"},
        {{"-r"}, "--rotate needs a value"},
        {{"-r", "90", "--replace", "/p", "--output-dir"}, "--output-dir needs a value"},
        {{"--replace=yes"}, "--replace takes no value"},
        {{"--rot", "90"}, "unknown option --rot"},
        {{"--colour=red"}, "unknown option --colour"},
        {{"-Rx"}, "unknown option -x"},
        {{"--undo", "a", "b"}, "--undo takes one JOURNAL, not also 'b'"},
        {{"--undo", ""}, "JOURNAL is empty"},
        {{"--undo", "-r", "90", "j"}, "--undo takes back a recorded run: no --rotate or output option with it"},
        {{"--replace", "--undo"}, "--undo takes back a recorded run: no --rotate or output option with it"},
        {{"--undo=j"}, "--undo takes no value"},
        {{"-r", "90", "--shard", "0/3", "--replace", "/p"}, "--shard: 0 is out of range 1..3"},
        {{"-r", "90", "--shard", "4/3", "--replace", "/p"}, "--shard: 4 is out of range 1..3"},
        {{"-r", "90", "--shard", "1/0", "--replace", "/p"}, "--shard: 0 is out of range 1..2147483647"},
        {{"-r", "90", "--shard", "2", "--replace", "/p"}, "--shard: '2' is not K/N"},
        {{"-r", "90", "--shard", "a/3", "--replace", "/p"}, "--shard: 'a' is not a decimal whole number"},
        {{"-r", "90", "--shard", "1/2", "--shard=2/2", "--replace", "/p"}, "--shard given twice"},
        {{"-r", "90", "-0", "--replace", "/p"}, "--null goes with --files-from only"},
        {{"-r", "90", "--files-from=", "--replace", "/p"}, "--files-from needs a non-empty FILE"},
        {{"-r", "90", "--journal", "", "--replace", "/p"}, "--journal needs a non-empty FILE"},
        {{"--resume", "j", "-r", "90"},
         "--resume takes the run's options from its journal; --rotate cannot go with it (only --jobs and --quiet can)"},
        {{"--resume", "j", "/p"}, "--resume takes the source folder from its journal, not '/p'"},
        {{"--resume", "j", "--flip", "vertical"},
         "--resume takes the run's options from its journal; --flip cannot go with it (only --jobs and --quiet can)"},
        {{"--flip", "diagonal", "--replace", "/p"}, "--flip: 'diagonal' is not horizontal or vertical"},
        {{"--flip", "Horizontal", "--replace", "/p"}, "--flip: 'Horizontal' is not horizontal or vertical"},
        {{"--flip=horizontal", "--flip=vertical", "--replace", "/p"}, "--flip given twice"},
        {{"--transpose", "--flip", "vertical", "--replace", "/p"},
         "choose one of --flip, --transpose and --transverse, not --transpose and --flip"},
        {{"--transverse", "--transpose", "--replace", "/p"},
         "choose one of --flip, --transpose and --transverse, not --transverse and --transpose"},
        {{"--undo", "--transpose"}, "--undo takes back a recorded run: no --transpose with it"},
        {{"--undo", "--plan", "p", "j"}, "--undo takes back a recorded run: no --plan with it"},
        // Each line of a plan says how its photo turns: before its file is read.
        {{"--plan", "p.jsonl", "-r", "90", "--replace", "/p"},
         "--plan gives each photo its own turn; --rotate cannot go with it"},
        {{"--plan", "p.jsonl", "--flip", "vertical", "--replace", "/p"},
         "--plan gives each photo its own turn; --flip cannot go with it"},
        {{"--transverse", "--plan=p.jsonl", "--replace", "/p"},
         "--plan gives each photo its own turn; --transverse cannot go with it"},
        {{"--plan", "p.jsonl", "--files-from", "l", "--replace", "/p"},
         "--plan names the photos; --files-from cannot go with it"},
        {{"--plan=", "--replace", "/p"}, "--plan needs a non-empty FILE"},
        {{"--plan", "a", "--plan", "b", "--replace", "/p"}, "--plan given twice"},
        {{"--plan", "/nonexistent/plan.jsonl", "--replace", "/p"},
         "--plan \"/nonexistent/plan.jsonl\" cannot be read: No such file or directory"},
        {{"--resume", "j", "--resume", "k"}, "--resume given twice"},
    };
    for (const auto& [args, reason] : cases) {
        // The exception is caught by hand because its text has to be compared, which EXPECT_THROW
        // alone does not do.
        try {
            ParseCommandLine(args);
            // Reached when the parser accepted the arguments. It records a failure without leaving
            // the loop, and the expected reason in the message tells which row it was.
            ADD_FAILURE() << reason << ": accepted";
        } catch (const EUsageError& e) {
            // reason is a std::string, so the message is compared by its characters. The row for
            // an unreadable plan includes the system's own error text, and so depends on the
            // platform's wording and on that path not existing.
            EXPECT_EQ(e.what(), reason);
        }
    }
}

// Ties the help text to the status constants, so that changing a constant without changing the
// help fails here.
TEST(UsageText, NamesEveryExitStatus) {
    std::string text = UsageText();
    // Cutting down to the section keeps numbers elsewhere in the help from counting as a status.
    // If the heading is gone, find gives npos and substr throws std::out_of_range, which fails the
    // test.
    text = text.substr(text.find("\nExit status:"));
    // With line breaks turned into blanks, a number at the start or end of a line also has a blank
    // on both sides, and a wrapped sentence can be found as one piece.
    std::replace(text.begin(), text.end(), '\n', ' ');
    // The blanks around the number keep a short status from being found inside a longer number, as
    // 1 would be in 12.
    for (const int status : {kAllDone, kSomeReported, kFailed, kUsage})
        EXPECT_NE(text.find(" " + std::to_string(status) + " "), std::string::npos) << status << " in" << text;
    // Signal exits are described by a formula and not by one number, so the base is looked for
    // together with its "+N" and the rest of the sentence.
    EXPECT_NE(text.find(" " + std::to_string(kSignalBase) + "+N stopped by signal N."), std::string::npos) << text;
}

// The bar and the counts have a fixed claim on the line; the path gets what is left of the width
// and loses its beginning first, since the end holds the file name.
TEST(ProgressLine, FitsTheWidthAndKeepsTheEndOfThePath) {
    // 3 of 12 is 25%, which fills 5 of the bar's 20 cells.
    const TFileProgress p{"/photos/2024/holiday/img_0001.jpg", 12, 3, 9, 3};
    // The whole line takes 66 columns: 31 for bar and counts, 2 blanks and 33 for the path. It is
    // not padded to the width of 200.
    EXPECT_EQ(ProgressLine(p, 200), "[#####---------------] 3/12 25%  /photos/2024/holiday/img_0001.jpg");
    // 50 columns less the 33 before the path leave 17: three dots and the last 14 characters. The
    // result fills the width exactly.
    EXPECT_EQ(ProgressLine(p, 50), "[#####---------------] 3/12 25%  ...y/img_0001.jpg");
    // Bar and counts are never cut: they take 31 columns even when the width is 10, and the path
    // is dropped together with the blanks before it.
    EXPECT_EQ(ProgressLine(p, 10), "[#####---------------] 3/12 25%");
    EXPECT_EQ(ProgressLine({"/a", 3, 3, 0, 3}, 80), "[####################] 3/3 100%  /a");
    // A long name in UTF-8 is cut between characters, counted as one column each.
    const std::string name = "/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    // The name has 7 characters in 13 bytes. With the 31 columns before it that makes exactly 38,
    // so it fits whole; counted in bytes it would be 44 and would be cut.
    EXPECT_EQ(ProgressLine({name, 1, 0, 1, 0}, 38), "[--------------------] 0/1 0%  " + name);
    // One column less leaves 6 for the path: three dots and three whole characters. A cut made by
    // bytes could leave half a character at the start.
    EXPECT_EQ(ProgressLine({name, 1, 0, 1, 0}, 37), "[--------------------] 0/1 0%  ...\xc3\xa9\xc3\xa9\xc3\xa9");
}

// The last character alone decides. Blank, double quote and full stop have the codes 32, 34 and
// 46, below those of the letters, and a text ending in one of them is left as it is.
TEST(ErrorBoxText, AddsOneUnlessTheTextEndsLowEnough) {
    EXPECT_EQ(ErrorBoxText("Unable to create directory"), "Unable to create directory.");
    EXPECT_EQ(ErrorBoxText("'abc' is not a valid integer value"), "'abc' is not a valid integer value.");
    // The full stop in the middle does not count: the text ends in a letter, so one is still
    // added.
    EXPECT_EQ(ErrorBoxText("Cannot create file \"x\". No such file or directory"),
              "Cannot create file \"x\". No such file or directory.");
    EXPECT_EQ(ErrorBoxText("ends in a quote\""), "ends in a quote\"");
    EXPECT_EQ(ErrorBoxText("done."), "done.");
    // The trailing blank is neither trimmed nor followed by a full stop.
    EXPECT_EQ(ErrorBoxText("blank "), "blank ");
    // An empty text has no last character to look at and must come back empty, not as a lone full
    // stop.
    EXPECT_EQ(ErrorBoxText(""), "");
}

}  // namespace
