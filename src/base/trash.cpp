// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/paths.h"
#include "base/text.h"

namespace tolvenor {

namespace {

constexpr char kInfoExtension[] = ".trashinfo";

std::string Joined(const std::string& folder, const std::string& name) {
    return IncludeTrailingPathDelimiter(folder) + name;
}

// A folder made with mode 0700 when missing (with `make`); an existing one
// must be a folder and no link.
bool OwnFolder(const std::string& path, bool make) {
    if (make && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// A folder of a volume's trash must be the user's alone: anyone else who
// may write there can take out, or swap, what is kept in it.
bool UsersAlone(const std::string& path, uid_t uid, bool make) {
    if (!OwnFolder(path, make)) return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (st.st_uid != uid || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EPERM;
        return false;
    }
    return true;
}

// The trash folder with its files/ and info/, made where missing (with
// `make`); with `uid`, each must be that user's alone.
std::optional<TTrashCan> TrashAt(const std::string& folder, const std::string& top, bool make,
                                 std::optional<uid_t> uid = std::nullopt) {
    const auto usable = [&](const std::string& path) {
        return uid ? UsersAlone(path, *uid, make) : OwnFolder(path, make);
    };
    if (!usable(folder) || !usable(Joined(folder, "files")) || !usable(Joined(folder, "info"))) return std::nullopt;
    return TTrashCan{folder, top};
}

// The device the folder `path` is on, or of its nearest existing parent.
std::optional<dev_t> DeviceOf(std::string path) {
    struct stat st;
    while (::stat(path.c_str(), &st) != 0) {
        if (path.size() <= 1) return std::nullopt;
        if (path.back() == '/') path.pop_back();
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) return std::nullopt;
        path.resize(slash == 0 ? 1 : slash);
    }
    return st.st_dev;
}

// The top folder of the filesystem the folder `folder` (absolute, without
// links) lies on: the last folder going up before the device changes.
std::string TopFolderOf(std::string folder, dev_t device) {
    while (folder.size() > 1) {
        const std::size_t slash = folder.rfind('/');
        const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
        struct stat st;
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
        folder = parent;
    }
    return folder;
}

// "photo.jpg" for the first try, then "photo.2.jpg", "photo.3.jpg" ...;
// the stem is shortened where the info file's name would be too long.
std::string TrashName(const std::string& name, unsigned attempt) {
    const std::size_t dot = name.rfind('.');
    const std::size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
    std::string stem = name.substr(0, cut);
    const std::string extension = name.substr(cut);
    const std::string number = attempt > 1 ? "." + std::to_string(attempt) : "";
    const std::size_t room = NAME_MAX - (sizeof kInfoExtension - 1);
    const std::size_t rest = extension.size() + number.size();
    if (stem.size() + rest > room) stem.resize(room > rest ? room - rest : 0);
    return stem + number + extension;
}

// An info file is a few lines; anything far larger is none of ours to read.
constexpr off_t kLargestInfoFile = 64 * 1024;

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Renames without replacing anything; where the filesystem cannot promise
// that, a look first.
bool RenameNew(int from_dir, const char* from, int to_dir, const char* to) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(from_dir, from, to_dir, to) == 0;
}

// The path an info file of `can` gives for the file at `path`: relative to
// the volume's top in a volume's trash.
std::string GivenPath(const std::string& path, const TTrashCan& can) {
    if (can.Top.empty()) return path;
    const std::string top = IncludeTrailingPathDelimiter(can.Top);
    return path.compare(0, top.size(), top) == 0 ? path.substr(top.size()) : path;
}

}  // namespace

std::string HomeTrashFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return Joined(data, "Trash");
    const char* home = std::getenv("HOME");
    return Joined(home && home[0] ? home : "/", ".local/share/Trash");
}

std::optional<TTrashCan> VolumeTrash(const std::string& top, uid_t uid) { return VolumeTrashOf(top, uid, true); }

std::optional<TTrashCan> VolumeTrashOf(const std::string& top, uid_t uid, bool make) {
    const std::string shared = Joined(top, ".Trash");
    struct stat st;
    // A .Trash anyone could have swapped for a link, or one without the
    // sticky bit that keeps users out of each other's folders, is not safe;
    // nor is a folder in it that another user made or may write to.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
        if (auto can = TrashAt(Joined(shared, std::to_string(uid)), top, make, uid)) return can;
    return TrashAt(Joined(top, ".Trash-" + std::to_string(uid)), top, make, uid);
}

namespace {

std::optional<TTrashCan> TrashOf(const std::string& path, bool make) {
    const std::string folder = ResolvedPath(ExtractFilePath(path).empty() ? "." : ExtractFilePath(path));
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    const std::string home = HomeTrashFolder();
    if (DeviceOf(home) == st.st_dev) {
        // The folders above it too: a fresh account has no ~/.local/share.
        if (make) ForceDirectories(ExtractFilePath(home));
        return TrashAt(home, {}, make);
    }
    return VolumeTrashOf(TopFolderOf(folder, st.st_dev), ::geteuid(), make);
}

}  // namespace

std::optional<TTrashCan> TrashFor(const std::string& path) { return TrashOf(path, true); }

std::optional<TTrashCan> ExistingTrashFor(const std::string& path) { return TrashOf(path, false); }

std::string PercentEncodedPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("/-_.!~*'()", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string TrashInfoText(const std::string& path, time_t deleted) {
    struct tm local {};
    ::localtime_r(&deleted, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + PercentEncodedPath(path) + "\nDeletionDate=" + date + "\n";
}

std::optional<TTrashEntry> PutInTrash(int dir, const std::string& name, const std::string& path, const TTrashCan& can,
                                      bool keep_name, const std::function<void(const TTrashEntry&)>& claimed) {
    const std::string text = TrashInfoText(GivenPath(path, can), ::time(nullptr));
    const std::string files = Joined(can.Folder, "files"), info = Joined(can.Folder, "info");
    for (unsigned attempt = 1; attempt < UINT_MAX; ++attempt) {
        const std::string entry = TrashName(name, attempt);
        TTrashEntry trashed{Joined(files, entry), Joined(info, entry + kInfoExtension)};
        // The info file claims the name: two programs trashing at once
        // cannot both get it.
        const int fd = ::open(trashed.Info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        const bool written = WriteAll(fd, text);
        int error = errno;
        if (::close(fd) != 0 && written)
            error = errno;
        else if (written)
            error = 0;
        if (error == 0) {
            if (claimed) claimed(trashed);
            const bool placed = keep_name ? ::linkat(dir, name.c_str(), AT_FDCWD, trashed.File.c_str(), 0) == 0
                                          : RenameNew(dir, name.c_str(), AT_FDCWD, trashed.File.c_str());
            if (placed) return trashed;
            error = errno;
        }
        ::unlink(trashed.Info.c_str());
        // An entry left without its info file holds the name.
        if (error != EEXIST) {
            errno = error;
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

std::string TrashInfoOf(const std::string& file) {
    const std::string files = ExtractFilePath(file);  // ".../files/"
    std::string folder = files.size() > 1 ? files.substr(0, files.size() - 1) : files;
    return Joined(ExtractFilePath(folder) + "info", ExtractFileName(file) + kInfoExtension);
}

std::optional<std::string> TrashInfoPathOf(const std::string& info) {
    const int fd = ::open(info.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestInfoFile) {
        text.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t got = ::read(fd, text.data(), text.size());
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, 5, "Path=") == 0) return PercentDecodedPath(text.substr(at + 5, end - at - 5));
        at = end + 1;
    }
    return std::nullopt;
}

std::string TrashInfoPathFor(const std::string& path, const TTrashCan& can) {
    const std::string folder = ExtractFilePath(path);
    const std::string place = IncludeTrailingPathDelimiter(ResolvedPath(folder.empty() ? "." : folder)) +
                              ExtractFileName(path);
    const std::string top = IncludeTrailingPathDelimiter(can.Top);
    return !can.Top.empty() && place.starts_with(top) ? place.substr(top.size()) : place;
}

bool RestoreFromTrash(const std::string& file, const std::string& to) {
    if (::rename(file.c_str(), to.c_str()) != 0) return false;
    ::unlink(TrashInfoOf(file).c_str());
    return true;
}

std::string PercentDecodedPath(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = i + 2 < text.size() && text[i] == '%' ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high << 4 | low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

// The value of the line `key`= of an info file's text, or nothing.
std::optional<std::string> InfoValue(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t begin = at + key.size() + 2, end = text.find('\n', begin);
    if (end == std::string::npos) return std::nullopt;
    return text.substr(begin, end - begin);
}

// The text of the info file of the entry `file`; an info file is a few
// lines, and anything far larger is none of ours to read.
std::optional<std::string> InfoText(const std::string& file) {
    const int fd = ::open(TrashInfoOf(file).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    char buffer[16384];
    std::string text;
    for (ssize_t got; text.size() < sizeof buffer && (got = ::read(fd, buffer, sizeof buffer - text.size())) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

}  // namespace

std::optional<std::string> TrashEntryPathOf(const std::string& file) { return TrashInfoPathOf(TrashInfoOf(file)); }

std::string NewestTrashEntryFrom(const std::string& path, const std::function<bool(const std::string&)>& wanted) {
    const std::optional<TTrashCan> can = TrashFor(path);
    if (!can) return {};
    const std::string given = GivenPath(path, *can);
    const std::string info = Joined(can->Folder, "info");
    DIR* dir = ::opendir(info.c_str());
    if (!dir) return {};
    std::string found, newest;
    const std::size_t extension = sizeof kInfoExtension - 1;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= extension || name.compare(name.size() - extension, extension, kInfoExtension) != 0)
            continue;
        const std::string file = Joined(Joined(can->Folder, "files"), name.substr(0, name.size() - extension));
        const std::optional<std::string> text = InfoText(file);
        if (!text) continue;
        const std::optional<std::string> from = InfoValue(*text, "Path");
        const std::string date = InfoValue(*text, "DeletionDate").value_or("");
        struct stat st;
        if (from && PercentDecodedPath(*from) == given && date >= newest && ::lstat(file.c_str(), &st) == 0 &&
            wanted(file)) {
            found = file;
            newest = date;
        }
    }
    ::closedir(dir);
    return found;
}

bool IsTrashEntryFor(const std::string& file, const std::string& path) {
    const std::optional<TTrashCan> can = TrashFor(path);
    if (!can || ExtractFilePath(file) != IncludeTrailingPathDelimiter(Joined(can->Folder, "files"))) return false;
    const std::string name = ExtractFileName(file);
    if (name.empty() || name == "." || name == "..") return false;
    const std::optional<std::string> given = TrashEntryPathOf(file);
    return given && *given == GivenPath(path, *can);
}

bool DropUnplacedEntry(const std::string& file, const std::string& path) {
    if (!IsTrashEntryFor(file, path)) return false;
    struct stat entry, named;
    if (::lstat(file.c_str(), &entry) != 0) return errno == ENOENT && ::unlink(TrashInfoOf(file).c_str()) == 0;
    if (!S_ISREG(entry.st_mode) || ::lstat(path.c_str(), &named) != 0 || named.st_dev != entry.st_dev ||
        named.st_ino != entry.st_ino)
        return false;
    TakeOutOfTrash({file, TrashInfoOf(file)});
    return true;
}

void TakeOutOfTrash(const TTrashEntry& entry) {
    ::unlink(entry.File.c_str());
    ::unlink(entry.Info.c_str());
}

std::vector<TLoneTrashInfo> LoneTrashInfos(const std::string& folder) {
    std::vector<TLoneTrashInfo> lone;
    const std::string info = Joined(folder, "info");
    DIR* dir = ::opendir(info.c_str());
    if (!dir) return lone;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::size_t length = sizeof kInfoExtension - 1;
        if (name.size() <= length || !name.ends_with(kInfoExtension)) continue;
        const std::string stem = name.substr(0, name.size() - length);
        struct stat st;
        if (::lstat(Joined(Joined(folder, "files"), stem).c_str(), &st) == 0 || errno != ENOENT) continue;
        if (const std::optional<std::string> from = TrashInfoPathOf(Joined(info, name)))
            lone.push_back({Joined(info, name), stem, *from});
    }
    ::closedir(dir);
    return lone;
}

}  // namespace tolvenor
