#include "batch/scan.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "base/paths.h"

namespace tolvenor {

namespace {

using FolderId = std::pair<dev_t, ino_t>;

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool MatchesMask(const std::string& mask, const char* name) {
    // "*.*" is the all-matching pattern of the platforms the mask convention
    // comes from, names without a dot included.
    return mask == "*.*" || mask == "*" || fnmatch(mask.c_str(), name, 0) == 0;
}

// Whether the entry is a folder, following links; `id` is then filled.
bool IsFolder(const std::string& path, const dirent& entry, FolderId& id) {
    if (entry.d_type != DT_DIR && entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

void ScanFolder(const std::string& folder, const std::string& mask, TPathList& list, const TPumpFunction& pump,
                std::set<FolderId>& listed) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return;
    while (const dirent* entry = readdir(dir.get())) {
        if (pump) pump();
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !MatchesMask(mask, entry->d_name)) continue;
        const std::string path = folder + entry->d_name;
        FolderId id;
        if (!IsFolder(path, *entry, id)) {
            list.push_back(path);
            continue;
        }
        const std::string sub = path + kPathDelimiter;
        list.push_back(sub);
        if (listed.insert(id).second) ScanFolder(sub, mask, list, pump, listed);
    }
}

}  // namespace

void ScanDir(const std::string& folder, const std::string& mask, TPathList& list, const TPumpFunction& pump) {
    const std::string root = IncludeTrailingPathDelimiter(folder);
    std::set<FolderId> listed;
    struct stat st;
    if (stat(root.c_str(), &st) == 0) listed.insert({st.st_dev, st.st_ino});
    ScanFolder(root, mask.empty() ? "*.*" : mask, list, pump, listed);
}

void SelectJpegFiles(const TPathList& entries, TPathList& folders, TPathList& files) {
    // The entries below a folder follow it directly (pre-order), so the
    // folders that enclose an entry are exactly those on a stack of the
    // folders seen so far whose path begins the entry's.
    std::vector<bool> holds_jpeg(entries.size(), false);
    std::vector<std::size_t> open;  // indices of enclosing folder entries
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        while (!open.empty() && e.compare(0, entries[open.back()].size(), entries[open.back()]) != 0) open.pop_back();
        if (!e.empty() && e.back() == kPathDelimiter) {
            open.push_back(i);
        } else if (IsJpegPath(e)) {
            // Marks go upwards, so the first marked folder already has its
            // ancestors marked.
            for (auto it = open.rbegin(); it != open.rend() && !holds_jpeg[*it]; ++it) holds_jpeg[*it] = true;
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        if (!e.empty() && e.back() == kPathDelimiter) {
            if (holds_jpeg[i]) folders.push_back(e);
        } else if (IsJpegPath(e)) {
            files.push_back(e);
        }
    }
}

void SelectTopLevelJpegFiles(const std::string& root, const TPathList& entries, TPathList& files) {
    for (const std::string& e : entries)
        if (IsJpegPath(e) && ExtractFilePath(e) == root) files.push_back(e);
}

}  // namespace tolvenor
