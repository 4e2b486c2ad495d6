// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/paths.h"

namespace tolvenor {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

bool MatchesMask(const std::string& mask, const char* name) {
    // "*.*" is the all-matching pattern of the platforms the mask convention
    // comes from, names without a dot included.
    return mask == "*.*" || mask == "*" || fnmatch(mask.c_str(), name, 0) == 0;
}

void CloseKeepingErrno(int fd) {
    const int saved = errno;
    if (fd >= 0) close(fd);
    errno = saved;
}

bool IdOf(int fd, TFolderId& id) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Opens the folder `path` names, of any length, one name at a time from "/"
// or the working folder; links are followed and ".." goes to the real
// parent, as the system itself resolves a path.
int OpenFolderPath(const std::string& path) {
    int fd = open(!path.empty() && path.front() == kPathDelimiter ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t begin = 0; fd >= 0 && begin < path.size();) {
        std::size_t end = path.find(kPathDelimiter, begin);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(begin, end - begin);
        begin = end + 1;
        if (name.empty() || name == ".") continue;
        const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        CloseKeepingErrno(fd);
        fd = next;
    }
    if (fd < 0) return -1;
    const int listable = openat(fd, ".", kFolderFlags);
    CloseKeepingErrno(fd);
    return listable;
}

// One folder of the walk: its name in the list, its entries as they were
// read, and how far the walk has got through them.
struct Level {
    int fd = -1;  // closed while a subfolder is walked
    std::string folder;
    TFolderId id;
    std::vector<std::pair<std::string, unsigned char>> entries;  // name and d_type
    std::size_t next = 0;
};

// Reads every entry of the level's folder at once, so that its descriptor
// can be let go while the subfolders are walked.
bool ReadEntries(Level& level) {
    const int copy = fcntl(level.fd, F_DUPFD_CLOEXEC, 0);  // closedir closes it
    if (copy < 0) return false;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        CloseKeepingErrno(copy);
        return false;
    }
    errno = 0;
    while (const dirent* entry = readdir(dir)) level.entries.emplace_back(entry->d_name, entry->d_type);
    const int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}

class Walk {
public:
    Walk(const std::string& mask, TPathList& list, const TPumpFunction& pump, TScanNotes& notes)
        : mask_(mask), list_(list), pump_(pump), notes_(notes) {}

    void Run(const std::string& root) {
        Level top;
        top.folder = root;
        top.fd = OpenFolderPath(root);
        if (top.fd < 0) {
            // A root that is not there is a matter for the caller, not a
            // folder that could not be read.
            if (errno != ENOENT && errno != ENOTDIR) Unreadable(root, errno);
            return;
        }
        if (IdOf(top.fd, top.id)) {
            notes_.Listed.insert(top.id);
            notes_.Folders[root] = top.id;
        }
        Enter(std::move(top));
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.next < level.entries.size()) {
                Step(level);
            } else {
                Leave();
            }
        }
    }

private:
    void Enter(Level level) {
        if (!ReadEntries(level)) Unreadable(level.folder, errno);
        levels_.push_back(std::move(level));
    }

    // The level's folder is open again: through the ".." of the subfolder
    // just left when that is the same folder, else by its path (the
    // subfolder was reached through a link).
    void Leave() {
        Level done = std::move(levels_.back());
        levels_.pop_back();
        if (!levels_.empty()) {
            Level& parent = levels_.back();
            if (done.fd >= 0) {
                const int up = openat(done.fd, "..", kFolderFlags);
                TFolderId id;
                if (up >= 0 && IdOf(up, id) && id == parent.id)
                    parent.fd = up;
                else
                    CloseKeepingErrno(up);
            }
            if (parent.fd < 0) parent.fd = OpenFolderPath(parent.folder);
            if (parent.fd < 0) {
                Unreadable(parent.folder, errno);
                parent.next = parent.entries.size();
            }
        }
        CloseKeepingErrno(done.fd);
    }

    void Step(Level& level) {
        const auto& [name, type] = level.entries[level.next++];
        if (pump_) pump_();
        if (name == "." || name == ".." || !MatchesMask(mask_, name.c_str())) return;
        const std::string path = level.folder + name;
        if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) {
            list_.push_back(path);
            return;
        }
        struct stat st;
        if (fstatat(level.fd, name.c_str(), &st, 0) != 0) {
            // Listed as a folder but gone (or unreachable) by now.
            if (type == DT_DIR) {
                list_.push_back(path + kPathDelimiter);
                Unreadable(path + kPathDelimiter, errno);
            } else {
                list_.push_back(path);
            }
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            list_.push_back(path);
            return;
        }
        Level sub;
        sub.folder = path + kPathDelimiter;
        sub.id = {st.st_dev, st.st_ino};
        list_.push_back(sub.folder);
        notes_.Folders[sub.folder] = sub.id;
        if (!notes_.Listed.insert(sub.id).second) return;
        sub.fd = openat(level.fd, name.c_str(), kFolderFlags);
        if (sub.fd < 0) {
            Unreadable(sub.folder, errno);
            return;
        }
        // However deep the tree, only the folder being read is held open.
        CloseKeepingErrno(level.fd);
        level.fd = -1;
        Enter(std::move(sub));  // `level` is not used after this
    }

    void Unreadable(const std::string& folder, int error) { notes_.Unreadable.push_back({folder, error}); }

    const std::string& mask_;
    TPathList& list_;
    const TPumpFunction& pump_;
    TScanNotes& notes_;
    std::vector<Level> levels_;
};

}  // namespace

void ScanDir(const std::string& folder, const std::string& mask, TPathList& list, const TPumpFunction& pump,
             TScanNotes* notes) {
    TScanNotes local;
    const std::string all = mask.empty() ? "*.*" : mask;
    Walk(all, list, pump, notes ? *notes : local).Run(IncludeTrailingPathDelimiter(folder));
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
