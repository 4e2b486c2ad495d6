#include "cli/command_line.h"

#include <climits>
#include <optional>

#include "base/errors.h"
#include "base/text.h"

namespace tolvenor::cli {

namespace {

const char kUsage[] =
    "Usage: tolvenor-cli [OPTIONS] SOURCE_FOLDER\n"
    "Turns every JPEG file (.jpg, .jpeg) of a folder and writes it again as a baseline JPEG.\n"
    "\n"
    "  -r, --rotate DEGREES   turn clockwise by DEGREES, any whole number (90 = quarter turn right,\n"
    "                         -90 = quarter turn left, 180); required\n"
    "  -q, --quality N        encode at quality N, 0-100; without it, quality 90\n"
    "  where the results go, exactly one required:\n"
    "      --replace          over the source files\n"
    "      --prefix TEXT      beside the source, TEXT before the name\n"
    "      --suffix TEXT      beside the source, TEXT before the extension\n"
    "  -o, --output-dir DIR   into a copy of the folder tree under DIR (created when missing)\n"
    "  -R, --recursive        include subfolders\n"
    "  -p, --preserve-dates   keep the last-modified dates\n"
    "  -n, --dry-run          print \"SOURCE -> OUTPUT\" for every file and write nothing\n"
    "      --quiet            no progress line\n"
    "  -h, --help             show this text\n"
    "      --version          show the version\n"
    "\n"
    "Exit status: 0 all files rotated (or none found), 1 some files could not be read,\n"
    "2 the run ended on an error or was refused, 64 wrong usage, 128+N stopped by signal N.\n";

enum class Opt {
    Rotate,
    Quality,
    Replace,
    Prefix,
    Suffix,
    OutputDir,
    Recursive,
    PreserveDates,
    DryRun,
    Quiet,
    Help,
    Version
};

struct OptSpec {
    Opt id;
    char short_name;  // 0 when there is none
    const char* long_name;
    bool takes_value;
};

constexpr OptSpec kOptions[] = {
    {Opt::Rotate, 'r', "rotate", true},        {Opt::Quality, 'q', "quality", true},
    {Opt::Replace, 0, "replace", false},       {Opt::Prefix, 0, "prefix", true},
    {Opt::Suffix, 0, "suffix", true},          {Opt::OutputDir, 'o', "output-dir", true},
    {Opt::Recursive, 'R', "recursive", false}, {Opt::PreserveDates, 'p', "preserve-dates", false},
    {Opt::DryRun, 'n', "dry-run", false},      {Opt::Quiet, 0, "quiet", false},
    {Opt::Help, 'h', "help", false},           {Opt::Version, 0, "version", false},
};

const OptSpec* FindShort(char c) {
    for (const auto& o : kOptions)
        if (o.short_name == c) return &o;
    return nullptr;
}

const OptSpec* FindLong(const std::string& name) {
    for (const auto& o : kOptions)
        if (name == o.long_name) return &o;
    return nullptr;
}

std::string Display(const OptSpec& o) { return std::string("--") + o.long_name; }

// A whole number as the run reads typed angles, within [low, high].
int ReadNumber(const OptSpec& o, const std::string& text, long long low, long long high) {
    int value;
    try {
        value = StrToInt(text);
    } catch (const EConvertError&) {
        throw EUsageError(Display(o) + ": '" + text + "' is not a whole number");
    }
    if (value < low || value > high)
        throw EUsageError(Display(o) + ": " + text + " is out of range " + std::to_string(low) + ".." +
                          std::to_string(high));
    return value;
}

class Reader {
public:
    Reader() {
        // Only what the command line says: no subfolders, no kept dates.
        TBatchOptions& o = request_.Options;
        o.IncludeSubfolders = false;
        o.KeepDates = false;
        o.Prefix.clear();
    }

    TRequest Read(const std::vector<std::string>& args) {
        std::vector<std::string> positional;
        bool options_end = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (options_end || arg.size() < 2 || arg[0] != '-') {
                positional.push_back(arg);
            } else if (arg == "--") {
                options_end = true;
            } else if (arg[1] == '-') {
                const std::size_t eq = arg.find('=');
                const OptSpec* o = FindLong(arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
                if (!o) throw EUsageError("unknown option " + arg.substr(0, eq));
                if (!o->takes_value && eq != std::string::npos) throw EUsageError(Display(*o) + " takes no value");
                std::optional<std::string> value;
                if (o->takes_value) value = eq != std::string::npos ? arg.substr(eq + 1) : NextValue(*o, args, i);
                if (Take(*o, value)) return request_;
            } else {
                // One or more short options; one that takes a value ends the
                // group, its value being the rest or the next argument.
                for (std::size_t k = 1; k < arg.size(); ++k) {
                    const OptSpec* o = FindShort(arg[k]);
                    if (!o) throw EUsageError(std::string("unknown option -") + arg[k]);
                    std::optional<std::string> value;
                    if (o->takes_value) value = k + 1 < arg.size() ? arg.substr(k + 1) : NextValue(*o, args, i);
                    if (Take(*o, value)) return request_;
                    if (o->takes_value) break;
                }
            }
        }
        return Finish(positional);
    }

private:
    TRequest request_;
    std::optional<int> degrees_, quality_;
    std::vector<const OptSpec*> outputs_;

    static std::string NextValue(const OptSpec& o, const std::vector<std::string>& args, std::size_t& i) {
        if (i + 1 >= args.size()) throw EUsageError(Display(o) + " needs a value");
        return args[++i];
    }

    // True when the request is complete (help, version).
    bool Take(const OptSpec& o, const std::optional<std::string>& value) {
        TBatchOptions& opts = request_.Options;
        switch (o.id) {
            case Opt::Help: request_.Action = TAction::Help; return true;
            case Opt::Version: request_.Action = TAction::Version; return true;
            case Opt::Rotate:
                if (degrees_) throw EUsageError("--rotate given twice");
                // The run's angle is the negation, which must fit too.
                degrees_ = ReadNumber(o, *value, -INT_MAX, INT_MAX);
                break;
            case Opt::Quality:
                if (quality_) throw EUsageError("--quality given twice");
                quality_ = ReadNumber(o, *value, 0, 100);
                break;
            case Opt::Replace:
                outputs_.push_back(&o);
                opts.FileOption = 1;
                break;
            case Opt::Prefix:
            case Opt::Suffix:
                // An empty text would name the source itself: that is what
                // --replace is for.
                if (value->empty())
                    throw EUsageError(Display(o) + " needs a non-empty TEXT (use --replace to write over the sources)");
                outputs_.push_back(&o);
                opts.FileOption = 2;
                opts.Prefix = *value;
                opts.InsertBefore = o.id == Opt::Prefix;
                break;
            case Opt::OutputDir:
                outputs_.push_back(&o);
                opts.FileOption = 3;
                // The run makes a missing folder by climbing its parents and
                // gives up on a relative text whose first folder is missing;
                // from a terminal, relative means below the working folder.
                opts.OutputFolder =
                    value->empty() || value->front() == '/' || value->starts_with("./") ? *value : "./" + *value;
                break;
            case Opt::Recursive: opts.IncludeSubfolders = true; break;
            case Opt::PreserveDates: opts.KeepDates = true; break;
            case Opt::DryRun: request_.DryRun = true; break;
            case Opt::Quiet: request_.Quiet = true; break;
        }
        return false;
    }

    TRequest Finish(const std::vector<std::string>& positional) {
        if (!degrees_) throw EUsageError("--rotate DEGREES is required");
        if (outputs_.empty())
            throw EUsageError("say where the results go: --replace, --prefix, --suffix or --output-dir");
        if (outputs_.size() > 1)
            throw EUsageError("choose one of --replace, --prefix, --suffix and --output-dir, not " +
                              Display(*outputs_[0]) + " and " + Display(*outputs_[1]));
        if (positional.empty()) throw EUsageError("SOURCE_FOLDER is required");
        if (positional.size() > 1) throw EUsageError("one SOURCE_FOLDER only, not also '" + positional[1] + "'");
        if (positional[0].empty()) throw EUsageError("SOURCE_FOLDER is empty");

        TBatchOptions& opts = request_.Options;
        opts.SourceFolder = positional[0];
        opts.AngleChoice = 3;
        opts.CustomAngle = std::to_string(-*degrees_);
        opts.Compress = quality_.has_value();
        opts.Quality = quality_.value_or(90);
        // A run makes sure its output folder exists whatever the file option;
        // without --output-dir there is none, so name one that always exists.
        if (opts.FileOption != 3) opts.OutputFolder = "/";
        return request_;
    }
};

}  // namespace

TRequest ParseCommandLine(const std::vector<std::string>& args) { return Reader().Read(args); }

const char* UsageText() { return kUsage; }

}  // namespace tolvenor::cli
