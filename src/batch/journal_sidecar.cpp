// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/journal_sidecar.h"

#include "batch/journal.h"

namespace tolvenor {

namespace journal_text {

json SidecarJson(const TJournalSidecar& s) {
    json line = {{"type", "sidecar"},
                 {"photo", Text(AbsolutePath(s.Photo))},
                 {"source", Text(AbsolutePath(s.Source))},
                 {"output", Text(AbsolutePath(s.Output))},
                 {"replaced", s.Replaced},
                 {"replaced_sha256", TextOrNull(s.ReplacedSha256)},
                 {"output_sha256", Text(s.OutputSha256)},
                 {"backup", s.Backup ? Text(AbsolutePath(*s.Backup)) : json(nullptr)}};
    if (s.Text) line["text"] = Text(*s.Text);
    return line;
}

TJournalSidecar ReadSidecarLine(const json& line) {
    TJournalSidecar s;
    s.Photo = ReadText(line.at("photo"));
    s.Source = ReadText(line.at("source"));
    s.Output = ReadText(line.at("output"));
    s.Replaced = line.at("replaced").get<bool>();
    s.ReplacedSha256 = ReadTextOrNull(line, "replaced_sha256");
    s.OutputSha256 = ReadText(line.at("output_sha256"));
    s.Backup = ReadTextOrNull(line, "backup");
    if (line.contains("text")) s.Text = ReadText(line.at("text"));
    return s;
}

}  // namespace journal_text

void TJournal::Sidecar(const TJournalSidecar& sidecar) { Line(journal_text::SidecarJson(sidecar).dump()); }

bool TakeSidecarLine(const journal_text::json& line, std::map<std::string, TJournalledSidecars>& by_photo,
                     bool keep_text) {
    TJournalSidecar read;
    try {
        read = journal_text::ReadSidecarLine(line);
    } catch (const std::exception&) {
        return false;
    }
    TJournalledSidecar& known = by_photo[read.Photo][read.Output];
    known.OutputSha256.insert(read.OutputSha256);
    if (!keep_text) read.Text.reset();
    // A later line without a text or a Trash entry keeps what an earlier one told.
    if (!read.Text) read.Text = std::move(known.Line.Text);
    if (!read.Backup) read.Backup = std::move(known.Line.Backup);
    known.Line = std::move(read);
    return true;
}

}  // namespace tolvenor
