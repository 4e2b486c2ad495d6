// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/photo_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/paths.h"
#include "base/temporary_file.h"
#include "base/trash.h"

namespace tolvenor {

namespace {

bool SameContent(const TFileIdentity& read, const struct stat& now) {
    return NodeOf(now) == read.Node && now.st_size == read.Size && now.st_ctim.tv_sec == read.Changed.tv_sec &&
           now.st_ctim.tv_nsec == read.Changed.tv_nsec;
}

// Every extended attribute of `from` set on `to`: the desktop's tags and
// ratings (user.*) and the access lists (system.posix_acl_*) among them.
// One the system or the user's rights refuse is passed over.
void CopyExtendedAttributes(int from, int to) {
    std::vector<char> names;
    while (true) {
        const ssize_t room = ::flistxattr(from, nullptr, 0);
        if (room <= 0) return;
        names.resize(static_cast<std::size_t>(room));
        const ssize_t got = ::flistxattr(from, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return;  // grew in between: ask again
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        const std::size_t length = ::strnlen(name, names.size() - at);
        at += length + 1;
        if (length == 0 || at > names.size()) continue;
        const ssize_t room = ::fgetxattr(from, name, nullptr, 0);
        if (room < 0) continue;
        value.resize(static_cast<std::size_t>(room));
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got < 0) continue;
        (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
    }
}

// Whether the replaced source is still the file that was read, unchanged,
// with no more names than the run knows of.
TPhotoWritten CheckReplaced(const TFileIdentity& read, const struct stat& now, std::size_t names) {
    if (NodeOf(now) != read.Node) return {TLeftReason::Changed, 0};
    if (now.st_nlink != names) return {TLeftReason::Parted, now.st_nlink};
    if (!SameContent(read, now)) return {TLeftReason::Changed, 0};
    return {};
}

// Gives the file at `path` in `dir`, which the last look found as `now`,
// a further name in its Trash: linked, so that its own name goes on naming
// it until the new file is renamed over it. The entry must be that file.
TPhotoWritten KeepInTrash(int dir, const std::string& path, const struct stat& now, std::optional<TTrashEntry>& kept,
                          const std::function<void(const std::string&)>& placing) {
    const std::optional<TTrashCan> can = TrashFor(path);
    if (can)
        kept = PutInTrash(dir, ExtractFileName(path), PlacePath(path), *can, true, [&placing](const TTrashEntry& entry) {
            if (placing) placing(entry.File);
            detail::Stage("trash-link");
        });
    if (!kept) {
        TPhotoWritten refused{TLeftReason::NoBackup, 0};
        refused.BackupError = errno;
        return refused;
    }
    struct stat st;
    if (::lstat(kept->File.c_str(), &st) != 0 || NodeOf(st) != NodeOf(now)) {
        TakeOutOfTrash(*kept);
        kept.reset();
        return {TLeftReason::Changed, 0};
    }
    return {};
}

// Whether the Trash entry a stopped run made for `path` (how.OwnTrash) is
// another name of the file found there as `st`. One whose file is gone
// leaves its info file behind, which is removed.
bool IsOwnTrashEntry(const TPhotoWrite& how, const std::string& path, const struct stat& st) {
    if (how.OwnTrash.empty() || !IsTrashEntryFor(how.OwnTrash, PlacePath(path))) return false;
    struct stat entry;
    if (::lstat(how.OwnTrash.c_str(), &entry) != 0) {
        if (errno == ENOENT) ::unlink(TrashInfoOf(how.OwnTrash).c_str());
        return false;
    }
    return S_ISREG(entry.st_mode) && NodeOf(entry) == NodeOf(st);
}

}  // namespace

TPhotoWritten WritePhotoFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                             const TPhotoWrite& how) {
    if (path.empty()) throw EFCreateError(path, SystemReason(ENOENT));
    const TFd dir(OpenFolderOf(path));
    if (dir.get() < 0) throw EFCreateError(path, SystemReason(errno));
    struct stat old;
    if (how.Folder && (::fstat(dir.get(), &old) != 0 || NodeOf(old) != *how.Folder))
        return {TLeftReason::FolderChanged, 0};
    const std::string name = ExtractFileName(path);
    const std::size_t names = 1 + how.OtherNames.size();
    const bool exists = ::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) throw EFCreateError(path, SystemReason(errno));
    if (exists && S_ISLNK(old.st_mode)) return {TLeftReason::Link, 0};
    if (how.Replaced) {
        if (!exists) return {TLeftReason::Changed, 0};
        const std::size_t own = IsOwnTrashEntry(how, path, old) ? 1 : 0;
        if (const TPhotoWritten left = CheckReplaced(*how.Replaced, old, names + own); left.Left != TLeftReason::None)
            return left;
    }
    // The file replaced, held open: whether it may be written is probed
    // without touching its content, and its attributes are copied from it.
    TFd current(!exists ? -1
                       : ::openat(dir.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (exists) {
        if (current.get() < 0) throw EFCreateError(path, SystemReason(errno));
        // Root may write anything, so a file without any write bit is taken
        // as meant to stay as it is.
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw EFCreateError(path, SystemReason(EACCES));
        if (!S_ISREG(old.st_mode)) throw EFCreateError(path, SystemReason(EINVAL));
    }

    TTemporaryFile temp(dir.get(), path);
    temp.Write(data, size);
    mode_t mode = 0666 & ~CurrentUmask();
    if (exists) {
        KeepOwner(temp.fd(), old);
        mode = old.st_mode & 07777;
    } else if (how.NewMode) {
        mode = *how.NewMode & 0777;
    }
    temp.Mode(mode);
    if (exists) CopyExtendedAttributes(current.get(), temp.fd());
    temp.Close(exists);
    detail::Stage("temporary");
    detail::BeforeRenameOf(path);

    // The last look: the name must still be what was checked above.
    struct stat now;
    const bool still = ::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (still && S_ISLNK(now.st_mode)) return {TLeftReason::Link, 0};
    std::vector<std::pair<TFd, std::string>> others;
    const bool own = still && how.Backup && IsOwnTrashEntry(how, path, now);
    if (how.Replaced) {
        if (!still) return {TLeftReason::Changed, 0};
        if (const TPhotoWritten left = CheckReplaced(*how.Replaced, now, names + (own ? 1 : 0));
            left.Left != TLeftReason::None)
            return left;
        for (const std::string& other : how.OtherNames) {
            TFd other_dir(OpenFolderOf(other));
            const std::string other_name = ExtractFileName(other);
            struct stat st;
            if (other_dir.get() < 0 || ::fstatat(other_dir.get(), other_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                NodeOf(st) != how.Replaced->Node)
                return {TLeftReason::Changed, 0};
            others.emplace_back(std::move(other_dir), other_name);
        }
    }
    std::optional<TTrashEntry> kept;
    if (own) {
        kept = TTrashEntry{how.OwnTrash, TrashInfoOf(how.OwnTrash)};
        if (how.Placing) how.Placing(kept->File);
    } else if (how.Backup && still) {
        const TPhotoWritten refused = KeepInTrash(dir.get(), path, now, kept, how.Placing);
        if (refused.Left != TLeftReason::None) return refused;
    } else if (how.Placing) {
        how.Placing({});
    }
    detail::Stage("rename");
    try {
        temp.RenameOver(name);
    } catch (...) {
        if (kept) TakeOutOfTrash(*kept);
        throw;
    }
    for (std::size_t i = 0; i < others.size(); ++i)
        if (!LinkOver(dir.get(), name, others[i].first.get(), others[i].second))
            throw EFCreateError(how.OtherNames[i], SystemReason(errno));
    TPhotoWritten written;
    if (kept) written.Trashed = kept->File;
    return written;
}

}  // namespace tolvenor
