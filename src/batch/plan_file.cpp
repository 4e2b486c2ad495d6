// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/plan_file.h"

#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace tolvenor {

namespace {

using json = nlohmann::ordered_json;

// Turns plan text into TPlanEntry values and back again. ReadPlan walks the lines and hands each
// to ReadLine, which parses the JSON, has PathFault check and normalise the path, and folds flip
// and angle into one move. Faults travel up as std::invalid_argument with bare text, and ReadPlan
// alone knows the line number and adds it. WritePlan goes the other way and refuses what the
// reader would not give back, so both sides must change together. The two flips below are shared
// by both directions.
constexpr TPixelMove kFlipHorizontal{false, true, false};
constexpr TPixelMove kFlipVertical{false, false, true};

// Why `path` is no photo of the source folder, or empty; `normal` gets its
// normal form.
std::string PathFault(std::string_view path, std::string& normal) {
    // Must come before the look at front(), which is undefined on an empty view.
    if (path.empty()) return "\"path\" is empty";
    if (path.find('\0') != std::string_view::npos) return "\"path\" holds a NUL byte";
    if (path.front() == '/') return "\"path\" is absolute; it must be relative to the source folder";
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs while start <= size, so the piece after the last '/' is seen too; in "a/" it is empty
    // and dropped. With no '/' left, find gives npos, min cuts that to size, and start then moves
    // past the end.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view piece = path.substr(start, end - start);
        if (piece == "..") {
            // Judged piece by piece: "a/../b" becomes "b", but "a/../../b" is refused at the
            // second "..", even though a name follows.
            if (pieces.empty()) return "\"path\" leads out of the source folder";
            pieces.pop_back();
        } else if (!piece.empty() && piece != ".") {
            pieces.push_back(piece);
        }
        start = end + 1;
    }
    if (pieces.empty()) return "\"path\" names the source folder itself";
    // Touched only once every check has passed. The pieces are views into `path`, so `normal` must
    // not be the string that `path` looks at.
    normal.clear();
    for (const std::string_view piece : pieces) {
        if (!normal.empty()) normal += '/';
        normal += piece;
    }
    return {};
}

// Dumping through JSON escapes quotes and control characters, so a strange key cannot break the
// message.
std::string Quoted(const std::string& key) { return json(key).dump(); }

// The entry one line gives; what is wrong with it is thrown as its own
// text, for the caller to put the line number to.
TPlanEntry ReadLine(const std::string& line) {
    std::set<std::string> keys;
    std::optional<std::string> twice;
    // The parser keeps one value for a repeated key without complaint, so repeats have to be
    // caught while it runs. Depth 1 is the outermost object's own keys; the first repeated one is
    // remembered, and returning true keeps every value.
    const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
            twice = twice.value_or(parsed.get<std::string>());
        return true;
    };
    json object;
    try {
        object = json::parse(line, note_keys);
    } catch (const json::exception&) {
        // Bad syntax, bad UTF-8, a number too large for any type.
        throw std::invalid_argument("not a JSON object");
    }
    // Valid JSON such as [] or 5 gets past the parser and is stopped here, before anything looks
    // up a key.
    if (!object.is_object()) throw std::invalid_argument("not a JSON object");
    if (twice) throw std::invalid_argument(Quoted(*twice) + " is given twice");
    // A misspelt "rotat" would otherwise pass as a line that asks for no turn.
    for (const auto& [key, value] : object.items())
        if (key != "path" && key != "rotate" && key != "turn" && key != "flip" && key != "orient" &&
            key != "confidence" && key != "cue" && key != "tags")
            throw std::invalid_argument("unknown key " + Quoted(key));
    // What a suggestion says beside its turn is for the reader: taken when
    // it is of its kind, and left.
    if (const auto c = object.find("confidence"); c != object.end() && !c->is_number())
        throw std::invalid_argument("\"confidence\" must be a number");
    for (const char* note : {"cue", "tags"})
        if (const auto n = object.find(note); n != object.end() && !n->is_string())
            throw std::invalid_argument(Quoted(note) + " must be a text");
    // A suggestion's turn (--suggest) counts as "rotate" does; one that
    // abstained turns nothing and is no line of a plan.
    const std::string turn_key = object.contains("turn") ? "turn" : "rotate";
    if (turn_key == "turn" && object.contains("rotate"))
        throw std::invalid_argument("\"turn\" cannot stand beside \"rotate\"");
    // The test of turn_key comes first because operator[] would add a null "turn" to an object
    // that has none.
    if (turn_key == "turn" && object["turn"].is_null())
        throw std::invalid_argument("\"turn\" is null: a suggestion without a turn is no line of a plan");

    TPlanEntry entry;
    const auto path = object.find("path");
    if (path == object.end()) throw std::invalid_argument("no \"path\"");
    if (!path->is_string()) throw std::invalid_argument("\"path\" must be a text");
    // Also fills entry.Path with the normal form, the one later compared for duplicates.
    if (const std::string fault = PathFault(path->get_ref<const std::string&>(), entry.Path); !fault.empty())
        throw std::invalid_argument(fault);

    if (const auto orient = object.find("orient"); orient != object.end()) {
        if (*orient != "camera") throw std::invalid_argument("\"orient\" must be \"camera\"");
        if (object.contains(turn_key) || object.contains("flip"))
            throw std::invalid_argument("\"orient\" cannot stand beside " + Quoted(turn_key) + " or \"flip\"");
        entry.AsCamera = true;
        return entry;
    }

    TPixelMove flip;
    if (const auto f = object.find("flip"); f != object.end()) {
        if (*f == "horizontal")
            flip = kFlipHorizontal;
        else if (*f == "vertical")
            flip = kFlipVertical;
        else if (*f != "none")
            throw std::invalid_argument("\"flip\" must be \"none\", \"horizontal\" or \"vertical\"");
    }
    int clockwise = 0;
    if (const auto r = object.find(turn_key); r != object.end()) {
        // The run turns by the negation, which must fit as well.
        if (r->is_number_unsigned()) {
            // Non-negative whole numbers arrive as unsigned: 2147483647 passes, 2147483648 is
            // refused before the cast to int.
            if (r->get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX))
                throw std::invalid_argument(Quoted(turn_key) + " is beyond 2147483647 degrees");
            clockwise = static_cast<int>(r->get<std::uint64_t>());
        } else if (r->is_number_integer()) {
            const std::int64_t value = r->get<std::int64_t>();
            // Only the lower bound needs a test, as positive values went to the branch above.
            // -2147483648 fits an int, but its negation does not.
            if (value < -INT_MAX) throw std::invalid_argument(Quoted(turn_key) + " is beyond -2147483647 degrees");
            clockwise = static_cast<int>(value);
        } else {
            throw std::invalid_argument(Quoted(turn_key) +
                                        " must be a whole number of degrees, written without a fraction");
        }
    }
    // The remainder keeps its sign: 450 gives 90 and so Turn(-90), -90 gives Turn(90). An angle
    // such as 405 leaves 45 over, so it goes whole into FreeAngle and Move holds the flip alone.
    if (clockwise % 90 == 0) {
        entry.Move = flip.Then(TPixelMove::Turn(-(clockwise % 360)));
    } else {
        entry.Move = flip;
        entry.FreeAngle = clockwise;
    }
    return entry;
}

// '\r' counts as blank because getline strips only '\n', leaving it on the empty lines of a CRLF
// file.
bool Blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

}  // namespace

EPlanFileError::EPlanFileError(std::size_t line, const std::string& why)
    : std::runtime_error("line " + std::to_string(line) + ": " + why), line_(line), why_(why) {}

// A path that names the folder itself, such as "a/..", gives none as well.
std::optional<std::string> NormalPlanPath(std::string_view path) {
    std::string normal;
    if (!PathFault(path, normal).empty()) return std::nullopt;
    return normal;
}

std::vector<TPlanEntry> ReadPlan(std::istream& in) {
    std::vector<TPlanEntry> entries;
    std::map<std::string, std::size_t> named;  // path, its line
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (Blank(line)) continue;
        try {
            entries.push_back(ReadLine(line));
        } catch (const std::invalid_argument& e) {
            throw EPlanFileError(number, e.what());
        }
        const auto [earlier, first] = named.emplace(entries.back().Path, number);
        if (!first)
            throw EPlanFileError(number, "\"path\" names the same photo as line " + std::to_string(earlier->second));
    }
    return entries;
}

std::vector<TPlanEntry> ReadPlan(std::string_view text) {
    std::istringstream in{std::string(text)};
    return ReadPlan(in);
}

// Entries go out one by one, so when a later one throws, the lines before it are already in `out`.
void WritePlan(std::ostream& out, const std::vector<TPlanEntry>& entries) {
    for (const TPlanEntry& entry : entries) {
        // None differs from any string, so this one test refuses both a faulty path and one that
        // is merely not normal.
        if (NormalPlanPath(entry.Path) != entry.Path)
            throw std::invalid_argument("not a normal path relative to the source folder: " + entry.Path);
        json line = {{"path", entry.Path}};
        if (entry.AsCamera) {
            line["orient"] = "camera";
        } else {
            const TPixelMove m = entry.Move;
            int clockwise = 0;
            const char* flip = "none";
            if (entry.FreeAngle) {
                // The reader folds a multiple of 90 into Move, so a FreeAngle of 180 would not
                // come back as one. A line also has room for just one angle, which leaves Move
                // nothing but a flip.
                if (*entry.FreeAngle % 90 == 0 || (!m.IsIdentity() && m != kFlipHorizontal && m != kFlipVertical))
                    throw std::invalid_argument("no line turns " + entry.Path + " that way");
                clockwise = *entry.FreeAngle;
                flip = m == kFlipHorizontal ? "horizontal" : m == kFlipVertical ? "vertical" : "none";
            } else if (m == kFlipVertical) {
                // Named here because the last branch can say only "none" or "horizontal"; "rotate"
                // stays 0.
                flip = "vertical";
            } else {
                // The reader flips first and turns after, so a mirrored move is written as a
                // horizontal flip and the turn that follows it.
                clockwise = m.ClockwiseDegrees();
                if (m.Mirrors()) flip = "horizontal";
            }
            line["rotate"] = clockwise;
            line["flip"] = flip;
        }
        try {
            // dump() throws on bytes that are not UTF-8 before anything is streamed, so no half
            // line is left behind.
            out << line.dump() << '\n';
        } catch (const json::type_error&) {
            throw std::invalid_argument("the path is not UTF-8 text: " + entry.Path);
        }
    }
}

std::string PlanText(const std::vector<TPlanEntry>& entries) {
    std::ostringstream out;
    WritePlan(out, entries);
    return out.str();
}

}  // namespace tolvenor
