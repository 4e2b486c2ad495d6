// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/undo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "base/errors.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "base/digest.h"
#include "base/trash.h"
#include "batch/undo_guard.h"
#include "batch/words.h"
#include "imaging/jpeg_codec.h"
#include "imaging/lossless.h"
#include "imaging/metadata.h"
#include "imaging/orientation.h"
#include "imaging/photo_parts.h"

namespace tolvenor {

namespace {

using nlohmann::json;

constexpr char kJournalExtension[] = ".jsonl";
// The thumbnail of a photo turned back: a run's quality when none is
// chosen.
constexpr int kThumbnailQuality = 90;

// A journal's path: a string when its bytes are UTF-8, {"hex": ...}
// otherwise; nothing for anything else.
std::optional<std::string> PathOf(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (!it->is_object() || !it->contains("hex") || !(*it)["hex"].is_string()) return std::nullopt;
    const std::string hex = (*it)["hex"].get<std::string>();
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (const char c : {hex[i], hex[i + 1]}) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        bytes += static_cast<char>(value);
    }
    return bytes;
}

bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += length;
    }
    return true;
}

json PathJson(const std::string& path) {
    if (IsUtf8(path)) return path;
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : path) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return json{{"hex", hex}};
}

std::string Text(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int Number(const json& object, const char* key, int otherwise) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : otherwise;
}

bool Flag(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// "2026-12-16T18:30:05.123Z", and with "-" for ":" as a file's name.
std::string UtcNow(char separator = ':') {
    const auto now = std::chrono::system_clock::now();
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    struct tm utc {};
    ::gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d%c%02d%c%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, separator, utc.tm_min, separator, utc.tm_sec, static_cast<int>(millis));
    return text;
}

std::optional<json> ParsedLine(const std::string& line) {
    json object = json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    return object;
}

std::string FirstLineType(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    const std::optional<json> object = ParsedLine(line);
    return object ? Text(*object, "type") : std::string();
}

std::string HashOfFile(const std::string& path) { return Sha256OfFile(path).value_or(std::string()); }

// The path of `path` with its folder's links resolved, as the Trash
// records it.
std::string PlacePath(const std::string& path) {
    const std::string folder = ExtractFilePath(path);
    return IncludeTrailingPathDelimiter(ResolvedPath(folder.empty() ? "." : folder)) + ExtractFileName(path);
}

// The entry of the Trash last put there from `path` (whose content has
// the hash `sha256`, when that is given), or empty: for an output whose
// record the run did not live to write.
std::string FindInTrash(const std::string& path, const std::string& sha256) {
    return NewestTrashEntryFrom(PlacePath(path), [&sha256](const std::string& file) {
        return sha256.empty() || HashOfFile(file) == sha256;
    });
}

// The move that takes a lossless turn's output back to its source, as the
// orientation whose upright move it is.
std::optional<int> BackOrientation(TPixelMove forward) {
    for (int back = 1; back <= 8; ++back)
        if (forward.Then(LosslessMove(0, back)).IsIdentity()) return back;
    return std::nullopt;
}

struct TStep {
    TUndoStep Step;
    std::string Reason;  // for Failed
};

// The output read now, turned back on its coefficients to its source's
// picture, with the orientation the source had, and written over itself.
TStep TurnBack(const TJournalledOutput& o, const TReadPhoto& now) {
    // The move that stood it upright before the turn, none where it kept
    // its orientation.
    const std::optional<TPixelMove> upright = MoveNamed(o.Move);
    const std::optional<int> back =
        upright ? BackOrientation(TStoredTurn::For(o.Angle, o.Orientation, !upright->IsIdentity()).Move())
                : std::nullopt;
    if (!back) return {TUndoStep::NotKept, {}};
    const std::vector<std::uint8_t>& bytes = now.Bytes;
    // The turn back moves the primary picture's blocks alone: a gain map or
    // a video after it would be lost, so such a photo is left as it is.
    if (const TPhotoParts parts = ReadPhotoParts(bytes.data(), bytes.size()); parts.HasParts() || parts.AnnouncesParts())
        return {TUndoStep::Failed, "It holds pictures or a video besides its own, which a turn back would not carry."};
    try {
        const JpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
        if (std::optional<std::string> refusal = LosslessRefusal(header, 0, *back))
            return {TUndoStep::Failed, *refusal};
        TLosslessTurn turn(bytes.data(), bytes.size(), 0, *back);
        TPhotoMetadata metadata(ReadJpegMarkers(bytes.data(), bytes.size()));
        metadata.GiveOrientation(o.Orientation);
        const std::vector<JpegMarker> segments = metadata.SegmentsFor(
            turn.Width(), turn.Height(), [&turn](int side) { return turn.Thumbnail(side, kThumbnailQuality); });
        const EncodedJpeg encoded = turn.Encode(segments);
        TPhotoWrite how;
        how.Replaced = now.Read;
        how.OtherNames = o.OtherNames;
        const TPhotoWritten written = WritePhotoFile(o.Output, encoded.bytes.get(), encoded.size, how);
        if (written.Left != TLeftReason::None) return {TUndoStep::Changed, {}};
        return {TUndoStep::TurnedBack, {}};
    } catch (const EJPEG& e) {
        return {TUndoStep::Failed, e.what()};
    } catch (const EFCreateError& e) {
        return {TUndoStep::Failed, e.what()};
    }
}

TStep UndoOne(const TJournalledOutput& o, const TJournalledRun& run) {
    struct stat st;
    if (::lstat(o.Output.c_str(), &st) != 0) return {TUndoStep::Gone, {}};
    TReadPhoto now;
    try {
        now = ReadPhotoFile(o.Output, std::nullopt);
    } catch (const EFOpenError& e) {
        return {TUndoStep::Failed, e.what()};
    }
    if (now.Left != TLeftReason::None || Sha256Hex(now.Bytes.data(), now.Bytes.size()) != o.OutputSha256)
        return {TUndoStep::Changed, {}};

    // Only the file the run replaced is given back, never another of the
    // same name: the user's own, deleted before.
    const std::string replaced =
        !o.ReplacedSha256.empty() ? o.ReplacedSha256 : o.Output == o.Source ? o.SourceSha256 : std::string();
    std::string backup = o.Backup;
    if (backup.empty() && o.FromIntent && run.Backup) backup = FindInTrash(o.Output, replaced);
    if (!backup.empty() && ::lstat(backup.c_str(), &st) == 0) {
        if (!replaced.empty() && HashOfFile(backup) != replaced) return {TUndoStep::TrashChanged, {}};
        // The names the output was given besides its own lead to the file
        // restored too, as they led to the one it replaced.
        std::vector<std::string> others;
        for (const std::string& other : o.OtherNames) {
            struct stat at;
            if (::lstat(other.c_str(), &at) == 0 && at.st_dev == now.Read.Node.first && at.st_ino == now.Read.Node.second)
                others.push_back(other);
        }
        if (!RestoreFromTrash(backup, o.Output)) return {TUndoStep::Failed, SystemReason(errno)};
        for (const std::string& other : others)
            if (!LinkOverName(o.Output, other)) return {TUndoStep::Failed, SystemReason(errno)};
        return {TUndoStep::FromTrash, {}};
    }
    if (!o.Replaced) {
        if (::unlink(o.Output.c_str()) != 0) return {TUndoStep::Failed, SystemReason(errno)};
        return {TUndoStep::Removed, {}};
    }
    if (o.Output == o.Source && o.Lossless && o.Angle % 90 == 0) return TurnBack(o, now);
    return {TUndoStep::NotKept, {}};
}

// A journal file of its own beside the others, named by the time it is
// started, written a line at a time.
class JournalFile {
public:
    JournalFile(const std::string& folder, const std::string& started) {
        const std::string base = IncludeTrailingPathDelimiter(folder) + started;
        for (int n = 1; n < 1000 && fd_ < 0; ++n) {
            path_ = base + (n > 1 ? "-" + std::to_string(n) : "") + kJournalExtension;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) throw EUndoError("Cannot write a journal in \"" + folder + "\". " + SystemReason(errno));
    }
    ~JournalFile() { ::close(fd_); }
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    const std::string& path() const { return path_; }

    // One line, in one write: a stopped undo leaves whole lines.
    void Add(const json& line) {
        const std::string text = line.dump() + "\n";
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace

std::string LastRunJournal(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const std::size_t length = sizeof kJournalExtension - 1;
            if (name.size() > length && name.compare(name.size() - length, length, kJournalExtension) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.rbegin(), names.rend());
    for (const std::string& name : names) {
        const std::string path = IncludeTrailingPathDelimiter(folder) + name;
        if (FirstLineType(path) == "run") return path;
    }
    throw EUndoError("No run journal found in \"" + folder + "\".");
}

TJournalledRun ReadRunJournal(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw EUndoError("Cannot read journal \"" + path + "\". " + SystemReason(errno));
    TJournalledRun run;
    bool has_run = false;
    int angle = 0;
    // Each source's last record, and its last intent with where it stands.
    std::map<std::string, std::pair<std::size_t, TJournalledOutput>> records, intents;
    std::map<std::string, bool> turned;
    std::size_t at = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++at;
        const std::optional<json> object = ParsedLine(line);
        if (!object) continue;
        const std::string type = Text(*object, "type");
        if (type == "run") {
            has_run = true;
            const json options = object->value("options", json::object());
            if (!options.is_object()) continue;
            run.AutoOrient = Flag(options, "auto_orient");
            run.Backup = Flag(options, "backup");
            angle = Number(options, "angle", 0);
            continue;
        }
        if (type != "file" && type != "writing") continue;
        const std::optional<std::string> source = PathOf(*object, "source"), output = PathOf(*object, "output");
        if (!source || !output) continue;
        TJournalledOutput o;
        o.Source = *source;
        o.Output = *output;
        o.SourceSha256 = Text(*object, "source_sha256");
        o.OutputSha256 = Text(*object, "output_sha256");
        o.Backup = PathOf(*object, "backup").value_or("");
        o.Replaced = Flag(*object, "replaced");
        o.ReplacedSha256 = Text(*object, "replaced_sha256");
        if (const auto names = object->find("other_names"); names != object->end() && names->is_array())
            for (const json& name : *names)
                if (const std::optional<std::string> other = PathOf(json{{"name", name}}, "name"))
                    o.OtherNames.push_back(*other);
        o.Lossless = Text(*object, "turn") == "lossless";
        o.Angle = Number(*object, "angle", angle);
        o.Orientation = Number(*object, "orientation", 1);
        o.Move = Text(*object, "move");
        // An intent line tells all its file line will, but for the outcome;
        // in a journal of older runs it does not.
        if (type == "writing") {
            if (!object->contains("replaced_sha256")) {
                o.FromIntent = true;
                o.Replaced = o.Output == o.Source;
            }
            const std::string key = o.Source;
            intents[key] = {at, std::move(o)};
            continue;
        }
        const std::string key = o.Source;
        // A photo written with a warning is reported, yet its output is the
        // run's as much as any other's: what counts is that one was written.
        turned[key] = !o.OutputSha256.empty();
        records[key] = {at, std::move(o)};
    }
    if (!has_run) throw EUndoError("\"" + path + "\" is no run journal.");

    std::vector<std::pair<std::size_t, TJournalledOutput>> outputs;
    for (auto& [source, record] : records)
        if (turned[source]) outputs.push_back(std::move(record));
    // An intent the run did not live to record counts where the output
    // has the content announced: the rename was made.
    for (auto& [source, intent] : intents) {
        const auto it = records.find(source);
        if (it != records.end() && it->second.first > intent.first) continue;
        if (intent.second.OutputSha256.empty() || HashOfFile(intent.second.Output) != intent.second.OutputSha256) {
            run.Unplaced.push_back({intent.second.Output, intent.second.Backup});
            continue;
        }
        outputs.push_back(std::move(intent));
    }
    std::sort(outputs.begin(), outputs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& output : outputs) run.Outputs.push_back(std::move(output.second));
    return run;
}

TUndoCounts UndoRun(const std::string& path, const std::string& version, IInformationBox& box) {
    const TJournalledRun run = ReadRunJournal(path);
    const TUndoGuard guard(path);
    const std::string folder = ExtractFilePath(path).empty() ? "." : ExtractFilePath(path);
    JournalFile journal(folder, UtcNow('-'));
    journal.Add(
        {{"type", "undo"}, {"journal", 1}, {"started", UtcNow()}, {"version", version}, {"undoes", PathJson(path)}});
    TUndoCounts counts;
    counts.Journal = journal.path();
    guard.RemoveLeftovers(run.Outputs, box);
    // What a run stopped dead left: the Trash entry of a file it did not
    // replace (the file keeps its own name, and the Trash holds nothing of
    // the run), and the temporary files beside its outputs.
    std::set<std::string> folders;
    for (const TUnplacedBackup& unplaced : run.Unplaced) {
        if (!unplaced.Backup.empty()) DropUnplacedEntry(unplaced.Backup, PlacePath(unplaced.Output));
        folders.insert(ExtractFilePath(unplaced.Output));
    }
    for (const std::string& folder : folders)
        for (const std::string& removed : RemoveStaleTemporaryFiles(folder.empty() ? "." : folder))
            box.ShowNote(StaleTemporaryMessage(removed));
    for (auto o = run.Outputs.rbegin(); o != run.Outputs.rend(); ++o) {
        const std::optional<std::string> refusal = guard.Refusal(*o);
        const TStep step = refusal ? TStep{TUndoStep::Refused, *refusal} : UndoOne(*o, run);
        const std::string text = UndoText(step.Step, o->Output, step.Reason);
        json line = {{"type", "undone"}, {"output", PathJson(o->Output)}, {"source", PathJson(o->Source)}};
        switch (step.Step) {
            case TUndoStep::FromTrash:
                ++counts.Restored;
                line.update({{"outcome", "restored"}, {"how", "trash"}});
                break;
            case TUndoStep::TurnedBack:
                ++counts.Restored;
                line.update({{"outcome", "restored"}, {"how", "inverse-turn"}});
                break;
            case TUndoStep::Removed:
                ++counts.Removed;
                line.update({{"outcome", "removed"}, {"how", "removed"}});
                break;
            default:
                ++counts.Left;
                line.update({{"outcome", "left"}, {"how", nullptr}});
                break;
        }
        const std::string reason = UndoReason(step.Step, step.Reason);
        line["reason"] = reason.empty() ? json(nullptr) : json(reason);
        journal.Add(line);
        if (UndoDone(step.Step))
            box.ShowNote(text);
        else
            box.ShowInformation(text);
    }
    journal.Add({{"type", "end"},
                 {"ended", UtcNow()},
                 {"interrupted", false},
                 {"counts", {{"restored", counts.Restored}, {"removed", counts.Removed}, {"left", counts.Left}}}});
    return counts;
}

std::string UndoCountsText(const TUndoCounts& counts) {
    return "Undone: " + std::to_string(counts.Restored) + " restored, " + std::to_string(counts.Removed) +
           " removed, " + std::to_string(counts.Left) + " left.";
}

}  // namespace tolvenor
