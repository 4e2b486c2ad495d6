// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>

#include "base/paths.h"
#include "batch/plan.h"
#include "batch/plan_file.h"
#include "cli/option_table.h"

namespace tolvenor::cli {

namespace {

// The option lines between this text and kUsageTail are generated from kOptions by MakeUsageText,
// so a new table entry shows up in the help by itself. The usage lines here are written by hand
// and have to be kept in step with what Reader accepts.
const char kUsageHead[] =
    "Usage: tolvenor-cli [OPTIONS] SOURCE_FOLDER\n"
    "       tolvenor-cli --undo [JOURNAL]\n"
    "       tolvenor-cli --plan FILE [OPTIONS] SOURCE_FOLDER\n"
    "       tolvenor-cli --resume JOURNAL [--jobs N] [--quiet]\n"
    "       tolvenor-cli --suggest [-R] [--files-from FILE] [--shard K/N] [--jobs N] SOURCE_FOLDER\n"
    "       tolvenor-cli --orient-by-content [--min-confidence X] [OPTIONS] SOURCE_FOLDER\n"
    "Turns every JPEG file (.jpg, .jpeg) of a folder and writes it again as a baseline JPEG.\n"
    "\n";

const char kUsageTail[] =
    "\n"
    "Exit status: 0 all files rotated (or none found), 1 some files could not be read,\n"
    "2 the run ended on an error or was refused, 64 wrong usage, 128+N stopped by signal N.\n";

// More would only hold more photos in memory at once.
constexpr int kMaxJobs = 256;

// Where every help text starts, so that the texts line up whatever the
// names before them.
constexpr std::size_t kHelpColumn = 25;

// Joins the head, one block for each entry of kOptions in table order, and the tail. An entry with
// a heading gets that heading on a line of its own first, so the order of the table also decides
// the grouping of the help.
std::string MakeUsageText() {
    std::string text = kUsageHead;
    for (const OptSpec& o : kOptions) {
        if (o.heading) text += std::string("  ") + o.heading + "\n";
        // Six spaces stand in for "  -x, ", which is just as wide, so the long names line up
        // whether or not an option has a short one.
        std::string names = o.short_name ? std::string("  -") + o.short_name + ", " : std::string(6, ' ');
        names += std::string("--") + o.long_name;
        if (o.value_name) names += std::string(" ") + o.value_name;
        // At least two spaces follow the names. Names of 22 characters are padded to column 25;
        // names of 30 characters end at 32 and push only their first help line to the right.
        names.resize(std::max(names.size() + 2, kHelpColumn), ' ');
        std::string lead = names;
        std::string_view help = o.help;
        // Each line of a help text gets its own lead: the names for the first, then kHelpColumn
        // blanks for the rest. On the last line `end` is npos, so substr takes all that remains
        // and the loop ends.
        while (true) {
            const std::size_t end = help.find('\n');
            text += lead;
            text += help.substr(0, end);
            text += '\n';
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
            lead = std::string(kHelpColumn, ' ');
        }
    }
    return text + kUsageTail;
}

// Returns a pointer into kOptions itself, not to a copy. Reader stores such pointers and compares
// their addresses, so this must stay so. A null result means an unknown option, which the caller
// reports.
const OptSpec* FindShort(char c) {
    for (const auto& o : kOptions)
        if (o.short_name == c) return &o;
    return nullptr;
}

// The name must match in full: a shortened form such as "--rot" is not found and is reported as
// unknown.
const OptSpec* FindLong(const std::string& name) {
    for (const auto& o : kOptions)
        if (name == o.long_name) return &o;
    return nullptr;
}

// Error messages name an option by its long form, even when it was given by its short letter.
std::string Display(const OptSpec& o) { return std::string("--") + o.long_name; }

// A whole number in decimal digits with an optional sign, within [low,
// high]. Stricter than the windows' reading of a typed number: a script's
// "0x32" or " 90" is more likely a mistake than a habit.
int ReadNumber(const OptSpec& o, const std::string& text, long long low, long long high) {
    std::string_view digits = text;
    // One sign at most is taken off: "-90" leaves "90" with `negative` set, while "--5" leaves
    // "-5" and a lone "-" leaves nothing, and both are refused below.
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw EUsageError(Display(o) + ": '" + text + "' is not a decimal whole number");
    // Held past the limits, however many digits, so that a long number is
    // told apart from one in range.
    constexpr long long kBeyond = 1LL << 40;
    long long value = 0;
    // The cap is applied at each digit, so the product stays near ten times 2^40 and cannot
    // overflow. "99999999999999999999" ends at 1099511627776 and is then refused as out of range
    // instead of wrapping round to a small number.
    for (const char c : digits) value = std::min(value * 10 + (c - '0'), kBeyond);
    if (negative) value = -value;
    if (value < low || value > high)
        throw EUsageError(Display(o) + ": " + text + " is out of range " + std::to_string(low) + ".." +
                          std::to_string(high));
    // The cast loses nothing as long as callers pass limits that fit an int, as those in Take do.
    return static_cast<int>(value);
}

// A decimal number from 0 to 1 ("0.9", "1", ".75"), no sign, no exponent.
double ReadFraction(const OptSpec& o, const std::string& text) {
    // Without a point the position is npos, so the whole text becomes the whole part and the
    // fraction stays empty. "0.9" splits into "0" and "9", and ".75" into an empty part and "75".
    const std::size_t point = text.find('.');
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string_view whole = std::string_view(text).substr(0, point);
    const std::string_view fraction =
        point == std::string::npos ? std::string_view() : std::string_view(text).substr(point + 1);
    // One side of the point may be empty, but not both: "1." passes and "." does not. A second
    // point, a sign or an exponent lands in one of the parts and fails the digit test, so strtod
    // is not given forms such as "nan" or "1e-3".
    if (whole.size() + fraction.size() == 0 || !digits(whole) || !digits(fraction))
        throw EUsageError(Display(o) + ": '" + text + "' is not a decimal number");
    const double value = std::strtod(text.c_str(), nullptr);
    // Only the upper limit needs a test, since a text with a minus sign was refused above.
    if (value > 1) throw EUsageError(Display(o) + ": " + text + " is out of range 0..1");
    return value;
}

// Turns the arguments into a TRequest in two stages. Read splits them into options and positional
// texts and hands each option to Take, which checks its value and stores it. Finish then checks
// the combination, which has to wait until the end because options may come in any order. Mistakes
// leave as EUsageError. The state builds up over one reading, so a Reader serves for one command
// line only.
class Reader {
public:
    Reader() {
        // Only what the command line says: no subfolders, no kept dates.
        TBatchOptions& o = request_.Options;
        o.IncludeSubfolders = false;
        o.KeepDates = false;
        o.InsertedText.clear();
    }

    TRequest Read(const std::vector<std::string>& args) {
        std::vector<std::string> positional;
        bool options_end = false;
        // The index is needed because NextValue moves it on when an option takes the following
        // argument as its value.
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            // A lone "-" and an empty argument count as positional, as does everything after "--".
            // That lets a folder whose name starts with a dash be given.
            if (options_end || arg.size() < 2 || arg[0] != '-') {
                positional.push_back(arg);
            } else if (arg == "--") {
                options_end = true;
            } else if (arg[1] == '-') {
                const std::size_t eq = arg.find('=');
                // For "--rotate=90" the equals sign is at 8, so the six characters from 2 on,
                // "rotate", are looked up and "90" becomes the value. Only the first equals sign
                // splits, so a value may contain others.
                const OptSpec* o = FindLong(arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
                if (!o) throw EUsageError("unknown option " + arg.substr(0, eq));
                if (!o->takes_value() && eq != std::string::npos) throw EUsageError(Display(*o) + " takes no value");
                std::optional<std::string> value;
                // "--name=" gives an empty value, which is not the same as none: the next argument
                // is left alone, and Take decides whether an empty text will do.
                if (o->takes_value()) value = eq != std::string::npos ? arg.substr(eq + 1) : NextValue(*o, args, i);
                // Help and version end the reading here and skip Finish, so they need no source
                // folder and later arguments are not looked at. A mistake in an earlier argument
                // is still thrown first.
                if (Take(*o, value)) return request_;
            } else {
                // One or more short options; one that takes a value ends the
                // group, its value being the rest or the next argument.
                for (std::size_t k = 1; k < arg.size(); ++k) {
                    const OptSpec* o = FindShort(arg[k]);
                    if (!o) throw EUsageError(std::string("unknown option -") + arg[k]);
                    std::optional<std::string> value;
                    if (o->takes_value()) value = k + 1 < arg.size() ? arg.substr(k + 1) : NextValue(*o, args, i);
                    if (Take(*o, value)) return request_;
                    // The rest of the argument was this option's value and must not be read as
                    // further letters.
                    if (o->takes_value()) break;
                }
            }
        }
        return Finish(positional);
    }

private:
    TRequest request_;
    // Kept as optionals so that a given 0 differs from nothing given: "--rotate 0" meets the
    // demand for a turn in Finish, and a second --rotate after it is still refused.
    std::optional<int> degrees_, quality_, jobs_;
    // Every option given but --jobs and --quiet, for --resume to refuse.
    std::vector<const OptSpec*> run_options_;
    // Holds every output option in the order given, repeats included. Finish wants exactly one, so
    // "--replace --replace" is refused as well.
    std::vector<const OptSpec*> outputs_;
    bool undo_ = false;
    // The one move before the turn (--flip, --transpose, --transverse) and
    // the option that gave it.
    const OptSpec* move_option_ = nullptr;
    // Empty means not given, which is why Take refuses an empty FILE. The journal, resume and
    // files-from texts in the options are marked in the same way.
    std::string plan_file_;
    bool suggest_ = false;
    bool by_content_ = false;
    std::optional<double> min_confidence_;
    // Needed beside the stored choice because opts.Turn.Edges has a value either way and cannot
    // show whether the user asked for it.
    bool edges_given_ = false;

    // Takes the next argument whatever it looks like, so "--rotate -90" works; equally, in
    // "--prefix --replace" the second word becomes the prefix. Moving `i` on keeps Read from
    // reading the value again as an argument.
    static std::string NextValue(const OptSpec& o, const std::vector<std::string>& args, std::size_t& i) {
        if (i + 1 >= args.size()) throw EUsageError(Display(o) + " needs a value");
        return args[++i];
    }

    // True when the request is complete (help, version).
    bool Take(const OptSpec& o, const std::optional<std::string>& value) {
        TBatchOptions& opts = request_.Options;
        // --resume itself is left out, or it would refuse itself. FinishSuggest goes through the
        // same list, so --jobs and --quiet pass there too.
        if (o.id != Opt::Jobs && o.id != Opt::Quiet && o.id != Opt::Resume) run_options_.push_back(&o);
        const auto once = [&o](bool given) {
            if (given) throw EUsageError(Display(o) + " given twice");
        };
        // The cases that read *value rely on Read having filled it, which it does exactly when
        // takes_value() holds. A new case that needs a value must have a table entry that says so.
        switch (o.id) {
            case Opt::Help: request_.Action = TAction::Help; return true;
            case Opt::Version: request_.Action = TAction::Version; return true;
            case Opt::Rotate:
                if (degrees_) throw EUsageError("--rotate given twice");
                // The run's angle is the negation, which must fit too.
                degrees_ = ReadNumber(o, *value, -INT_MAX, INT_MAX);
                break;
            case Opt::Flip:
            case Opt::Transpose:
            case Opt::Transverse: {
                if (move_option_)
                    throw EUsageError(move_option_ == &o ? Display(o) + " given twice"
                                                         : "choose one of --flip, --transpose and --transverse, not " +
                                                               Display(*move_option_) + " and " + Display(o));
                move_option_ = &o;
                // "--flip horizontal" is looked up as "flip-horizontal"; the other two moves take
                // no direction and are looked up by their own long names.
                const std::optional<TPixelMove> move =
                    MoveNamed(o.id == Opt::Flip ? "flip-" + *value : std::string(o.long_name));
                if (!move) throw EUsageError(Display(o) + ": '" + *value + "' is not horizontal or vertical");
                opts.FirstMove = *move;
                break;
            }
            case Opt::Plan:
                once(!plan_file_.empty());
                if (value->empty()) throw EUsageError(Display(o) + " needs a non-empty FILE");
                plan_file_ = *value;
                break;
            case Opt::Suggest:
                once(suggest_);
                suggest_ = true;
                break;
            case Opt::OrientByContent:
                once(by_content_);
                by_content_ = true;
                break;
            case Opt::MinConfidence:
                once(min_confidence_.has_value());
                min_confidence_ = ReadFraction(o, *value);
                break;
            case Opt::Quality:
                if (quality_) throw EUsageError("--quality given twice");
                quality_ = ReadNumber(o, *value, 0, 100);
                break;
            case Opt::Jobs:
                if (jobs_) throw EUsageError("--jobs given twice");
                jobs_ = ReadNumber(o, *value, 1, kMaxJobs);
                // Set only when given, so that otherwise the options keep their own starting
                // number of jobs.
                opts.Jobs = *jobs_;
                break;
            case Opt::Replace:
                outputs_.push_back(&o);
                opts.FileOption = TFileOption::Replace;
                break;
            case Opt::Prefix:
            case Opt::Suffix:
                // An empty text would name the source itself: that is what
                // --replace is for.
                if (value->empty())
                    throw EUsageError(Display(o) + " needs a non-empty TEXT (use --replace to write over the sources)");
                // "../" would write above the tree, over what is there.
                if (value->find(kPathDelimiter) != std::string::npos)
                    throw EUsageError(Display(o) + ": TEXT may not contain \"/\" (the results go beside the sources)");
                outputs_.push_back(&o);
                opts.FileOption = TFileOption::RenameBeside;
                opts.InsertedText = *value;
                opts.InsertBefore = o.id == Opt::Prefix;
                break;
            case Opt::OutputDir:
                if (value->empty()) throw EUsageError(Display(o) + " needs a non-empty DIR");
                outputs_.push_back(&o);
                opts.FileOption = TFileOption::OtherFolder;
                // The run makes a missing folder by climbing its parents and
                // gives up on a relative text whose first folder is missing;
                // from a terminal, relative means below the working folder.
                opts.OutputFolder = value->front() == '/' || value->starts_with("./") ? *value : "./" + *value;
                break;
            case Opt::Recursive: opts.IncludeSubfolders = true; break;
            case Opt::PreserveDates: opts.KeepDates = true; break;
            case Opt::Backup: opts.Backup = true; break;
            case Opt::Undo: undo_ = true; break;
            case Opt::DryRun: request_.DryRun = true; break;
            case Opt::StripMetadata: opts.Turn.KeepMetadata = false; break;
            case Opt::AutoOrient: opts.Turn.AutoOrient = true; break;
            case Opt::Lossless: opts.Turn.Lossless = true; break;
            case Opt::Edges: {
                once(edges_given_);
                edges_given_ = true;
                const std::optional<TEdges> edges = EdgesNamed(*value);
                if (!edges) throw EUsageError(Display(o) + ": '" + *value + "' is none of closest, trim and tag");
                opts.Turn.Edges = *edges;
                break;
            }
            case Opt::Quiet: request_.Quiet = true; break;
            case Opt::Journal:
                once(!opts.Journal.empty());
                if (value->empty()) throw EUsageError(Display(o) + " needs a non-empty FILE");
                opts.Journal = *value;
                break;
            case Opt::Resume:
                once(!opts.Resume.empty());
                if (value->empty()) throw EUsageError(Display(o) + " needs a non-empty JOURNAL");
                opts.Resume = *value;
                break;
            case Opt::FilesFrom:
                once(!opts.FilesFrom.empty());
                if (value->empty()) throw EUsageError(Display(o) + " needs a non-empty FILE");
                opts.FilesFrom = *value;
                break;
            case Opt::Null: opts.FilesFromNul = true; break;
            case Opt::Shard: {
                once(opts.ShardCount != 0);
                const std::size_t slash = value->find('/');
                if (slash == std::string::npos) throw EUsageError(Display(o) + ": '" + *value + "' is not K/N");
                // N is read first because it is the upper limit for K: "2/5" is taken, and "6/5"
                // is out of range 1..5. As N is at least 1, a ShardCount of 0 can stand for no
                // --shard given.
                const int count = ReadNumber(o, value->substr(slash + 1), 1, INT_MAX);
                opts.ShardIndex = ReadNumber(o, value->substr(0, slash), 1, count);
                opts.ShardCount = count;
                break;
            }
        }
        return false;
    }

    // The order of the checks matters. Undo, resume and suggest each leave early with rules of
    // their own, so the demands further down for a turn, an output and a source folder hold only
    // for runs that turn photos from this command line.
    TRequest Finish(const std::vector<std::string>& positional) {
        if (undo_) return FinishUndo(positional);
        TBatchOptions& opts = request_.Options;
        if (!opts.Resume.empty()) {
            // The run to finish is the one its journal records, exactly.
            if (!run_options_.empty())
                throw EUsageError("--resume takes the run's options from its journal; " + Display(*run_options_[0]) +
                                  " cannot go with it (only --jobs and --quiet can)");
            if (!positional.empty())
                throw EUsageError("--resume takes the source folder from its journal, not '" + positional[0] + "'");
            // No source folder, angle or output is filled in: the request carries the journal's
            // name, with --jobs and --quiet if given.
            return request_;
        }
        if (opts.FilesFromNul && opts.FilesFrom.empty()) throw EUsageError("--null goes with --files-from only");
        // Without --lossless every photo is encoded again: a choice of what
        // becomes of its edges would be taken and do nothing.
        if (edges_given_ && !opts.Turn.Lossless && !suggest_)
            throw EUsageError("--edges says what --lossless does at edges that are no whole blocks; it goes with "
                              "--lossless only");
        // An --edges given with --suggest was let through above so that it is refused here, with
        // the message that fits --suggest.
        if (suggest_) return FinishSuggest(positional);
        if (min_confidence_ && !by_content_) throw EUsageError("--min-confidence goes with --orient-by-content only");
        if (by_content_) {
            // The photos' own pictures say how each turns.
            if (degrees_ || move_option_ || !plan_file_.empty())
                throw EUsageError("--orient-by-content turns each photo as its picture shows; " +
                                  (degrees_              ? std::string("--rotate")
                                   : move_option_        ? Display(*move_option_)
                                                         : std::string("--plan")) +
                                  " cannot go with it");
            request_.Action = TAction::OrientByContent;
            // Without --min-confidence the limit is 0, the lowest value ReadFraction can give.
            request_.MinConfidence = min_confidence_.value_or(0);
        } else if (!plan_file_.empty()) {
            // Each line of the plan says how its photo turns, and which photos there are.
            if (degrees_ || move_option_)
                throw EUsageError("--plan gives each photo its own turn; " +
                                  (degrees_ ? std::string("--rotate") : Display(*move_option_)) +
                                  " cannot go with it");
            if (!opts.FilesFrom.empty()) throw EUsageError("--plan names the photos; --files-from cannot go with it");
        } else if (!degrees_ && !move_option_) {
            // A move alone is enough, and a move may also be combined with --rotate; only a run
            // with neither, and with no plan or content to go by, has no turn to make.
            throw EUsageError("--rotate DEGREES is required");
        }
        if (outputs_.empty())
            throw EUsageError("say where the results go: --replace, --prefix, --suffix or --output-dir");
        if (outputs_.size() > 1)
            throw EUsageError("choose one of --replace, --prefix, --suffix and --output-dir, not " +
                              Display(*outputs_[0]) + " and " + Display(*outputs_[1]));
        opts.SourceFolder = SourceFolder(positional);
        opts.AngleChoice = TAngleChoice::Custom;
        // The sign changes here: "--rotate 90" is stored as "-90". With a move, a plan or the
        // content alone the angle is "0". The negation is why Take accepts -INT_MAX as the lowest
        // angle and not INT_MIN.
        opts.CustomAngle = std::to_string(-degrees_.value_or(0));
        // Compress records whether a quality was asked for, so "--quality 90" and no --quality
        // differ although both store 90.
        opts.Turn.Compress = quality_.has_value();
        opts.Turn.Quality = quality_.value_or(90);
        // The plan is read last, after the other checks have passed, so a wrong command is
        // reported before a file or standard input is touched. `opts` refers to request_.Options,
        // so the assignment changes the request that is returned.
        if (!plan_file_.empty()) opts = PlanRunOptions(opts, LoadPlan(plan_file_));
        return request_;
    }

    // Shared by ordinary runs and --suggest. An empty text is refused on its own, since a script's
    // unset variable in quotes arrives as one.
    static std::string SourceFolder(const std::vector<std::string>& positional) {
        if (positional.empty()) throw EUsageError("SOURCE_FOLDER is required");
        if (positional.size() > 1) throw EUsageError("one SOURCE_FOLDER only, not also '" + positional[1] + "'");
        if (positional[0].empty()) throw EUsageError("SOURCE_FOLDER is empty");
        return positional[0];
    }

    // Suggestions only read: nothing that turns or writes goes with them.
    TRequest FinishSuggest(const std::vector<std::string>& positional) {
        // A list of what may pass, not of what may not: an option added to the table later is
        // refused with --suggest until it is named here.
        for (const OptSpec* o : run_options_)
            if (o->id != Opt::Suggest && o->id != Opt::Recursive && o->id != Opt::FilesFrom && o->id != Opt::Null &&
                o->id != Opt::Shard)
                throw EUsageError("--suggest writes nothing; " + Display(*o) + " cannot go with it");
        request_.Action = TAction::Suggest;
        request_.Options.SourceFolder = SourceFolder(positional);
        return request_;
    }

    // A plan that cannot be read, or with a line that cannot be taken, is
    // a mistake in the command: nothing is turned.
    static std::vector<TPlanEntry> LoadPlan(const std::string& file) {
        const std::string named = file == "-" ? "--plan (standard input)" : "--plan \"" + file + "\"";
        try {
            if (file == "-") return ReadPlan(std::cin);
            std::ifstream in(file, std::ios::binary);
            std::vector<TPlanEntry> entries = in ? ReadPlan(in) : std::vector<TPlanEntry>{};
            // Tested after the reading, so one message covers both a file that did not open, for
            // which the entries are merely empty, and one whose reading broke off. Without it
            // either could pass for a short or empty plan.
            if (!in.is_open() || in.bad()) throw EUsageError(named + " cannot be read: " + std::strerror(errno));
            return entries;
        } catch (const EPlanFileError& e) {
            // The plan's name is put before the reader's own message, and the error becomes one of
            // usage like the others thrown here.
            throw EUsageError(named + ", " + e.what());
        }
    }

    // An undo is told by its journal, which holds the run's choices.
    TRequest FinishUndo(const std::vector<std::string>& positional) {
        // These tests look only at the choices that say how photos turn and where results go.
        if (degrees_ || !outputs_.empty())
            throw EUsageError("--undo takes back a recorded run: no --rotate or output option with it");
        if (move_option_ || !plan_file_.empty() || by_content_)
            throw EUsageError("--undo takes back a recorded run: no " +
                              (move_option_         ? Display(*move_option_)
                               : plan_file_.empty() ? std::string("--orient-by-content")
                                                    : std::string("--plan")) +
                              " with it");
        if (positional.size() > 1) throw EUsageError("--undo takes one JOURNAL, not also '" + positional[1] + "'");
        // An empty JOURNAL is an error and not the same as leaving it out, which the usage allows;
        // otherwise a mistyped variable would quietly select the form without a journal.
        if (!positional.empty() && positional[0].empty()) throw EUsageError("JOURNAL is empty");
        request_.Action = TAction::Undo;
        if (!positional.empty()) request_.UndoJournal = positional[0];
        return request_;
    }
};

}  // namespace

// A new Reader for each call, so nothing given in one command line carries over to the next.
TRequest ParseCommandLine(const std::vector<std::string>& args) { return Reader().Read(args); }

const char* UsageText() {
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // for callers that hold on to it.
    static const std::string text = MakeUsageText();
    return text.c_str();
}

}  // namespace tolvenor::cli
