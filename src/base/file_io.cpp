// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "base/errors.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/trash.h"

namespace tolvenor {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The file that really gets replaced: a link is followed to what it names.
std::string ResolveTarget(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string target(real);
    std::free(real);
    return target;
}

// Why an existing file may not be replaced (an errno value), or 0. Root may
// write anything, so a file without any write bit is taken as meant to stay
// as it is; the right to write is probed without touching the content.
int ReplaceRefusal(const std::string& target, const struct stat& st) {
    Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (probe.get() < 0) return errno;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    return 0;
}

constexpr char kTemporaryPrefix[] = ".tolvenor-";
constexpr std::size_t kTemporaryRandom = 6;
constexpr char kTemporaryLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

detail::BeforeRename before_rename = nullptr;
detail::AtStage at_stage = nullptr;

// A new file in the folder `dir`, named ".tolvenor-<pid>-XXXXXX": short and
// of fixed length, so a photo whose own name is as long as the system allows
// can still be replaced, and telling a later run whose it was, should this
// process die before it is renamed.
bool NewTemporaryName(std::string& name) {
    unsigned char random[kTemporaryRandom];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    name = kTemporaryPrefix + std::to_string(::getpid()) + "-";
    for (unsigned char r : random) name += kTemporaryLetters[r % (sizeof kTemporaryLetters - 1)];
    return true;
}

int CreateTemporaryAt(int dir, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!NewTemporaryName(name)) return -1;
        const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Gives the file `dir`/`name` the further name `other` in `other_dir` too,
// in place of what `other` named: linked under a temporary name first, so
// that `other` names the old file or the new one, never nothing.
bool LinkOver(int dir, const std::string& name, int other_dir, const std::string& other) {
    std::string temp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!NewTemporaryName(temp)) return false;
        if (::linkat(dir, name.c_str(), other_dir, temp.c_str(), 0) == 0) break;
        if (errno != EEXIST) return false;
        temp.clear();
    }
    if (temp.empty()) return false;
    if (::renameat(other_dir, temp.c_str(), other_dir, other.c_str()) == 0) return true;
    const int error = errno;
    ::unlinkat(other_dir, temp.c_str(), 0);
    errno = error;
    return false;
}

// The new content of a file, in a temporary file beside it until it is
// renamed over the file's name; removed again unless it was.
class Temporary {
public:
    Temporary(int dir, const std::string& path) : dir_(dir), path_(path), fd_(CreateTemporaryAt(dir, name_)) {
        if (fd_.get() < 0) throw EFCreateError(path_, SystemReason(errno));
    }
    ~Temporary() {
        if (!name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int fd() const { return fd_.get(); }

    [[noreturn]] void Fail(int error) const { throw EFCreateError(path_, SystemReason(error)); }

    void Write(const std::uint8_t* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_.get(), data + done, size - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                Fail(errno);
            }
            done += static_cast<std::size_t>(n);
        }
    }

    void Mode(mode_t mode) {
        if (::fchmod(fd_.get(), mode) != 0) Fail(errno);
    }

    // Replacing a file destroys its old content, possibly the only copy of
    // a photograph: the new bytes must be on disk before the rename can make
    // them the file's only content. A new file puts nothing at stake, and
    // the flush would cost a disk round trip per photo.
    // A signal the front end catches to stop after this file may cut the
    // flush short; the file is still wanted, so the flush is tried again.
    void Close(bool flush) {
        while (flush && ::fdatasync(fd_.get()) != 0)
            if (errno != EINTR) Fail(errno);
        if (::close(fd_.release()) != 0) Fail(errno);
    }

    void RenameOver(const std::string& name) {
        if (::renameat(dir_, name_.c_str(), dir_, name.c_str()) != 0) Fail(errno);
        name_.clear();
    }

private:
    int dir_;
    std::string path_;
    std::string name_;
    Fd fd_;
};

// The folder a path lies in, opened; links on the way are followed, as the
// scan follows them.
int OpenFolderOf(const std::string& path) {
    const std::string folder = ExtractFilePath(path);
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TNodeId NodeOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

TFileIdentity IdentityOf(const struct stat& st) {
    return {NodeOf(st), st.st_size, st.st_ctim, st.st_nlink, st.st_mode};
}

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

// Root keeps the file its owner's; anyone else keeps at least its group
// where they belong to it. Before the mode bits, which a change of owner
// may clear.
void KeepOwner(int fd, const struct stat& old) {
    if (::geteuid() == 0) {
        (void)::fchown(fd, old.st_uid, old.st_gid);
    } else {
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
}

// Whether a temporary file's writer, by the pid in its name, is gone: no
// such process, or one that is not this program (the pid was reused).
bool WriterIsGone(pid_t pid) {
    if (pid == ::getpid()) return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name)) return ::kill(pid, 0) != 0 && errno == ESRCH;
    return name.rfind("tolvenor", 0) != 0;
}

// The writer's pid of a name made by CreateTemporaryAt, or 0 for any other.
pid_t TemporaryWriter(const std::string& name) {
    const std::size_t prefix = sizeof kTemporaryPrefix - 1;
    if (name.compare(0, prefix, kTemporaryPrefix) != 0) return 0;
    const std::size_t dash = name.find('-', prefix);
    if (dash == std::string::npos || dash == prefix || dash - prefix > 10 || name.size() != dash + 1 + kTemporaryRandom)
        return 0;
    long long pid = 0;
    for (std::size_t i = prefix; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    for (std::size_t i = dash + 1; i < name.size(); ++i)
        if (!std::strchr(kTemporaryLetters, name[i])) return 0;
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The whole content of the open file `fd`, which fstat gave as `st`.
std::vector<std::uint8_t> ReadOpenFile(int fd, const std::string& path, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) throw EFOpenError(path, SystemReason(EISDIR));
    // A pipe or device named like a photo would block or never end.
    if (!S_ISREG(st.st_mode)) throw EFOpenError(path, SystemReason(EINVAL));

    // A file larger than the memory left cannot be read whole.
    if (static_cast<unsigned long long>(st.st_size) > AvailableMemoryBytes())
        throw EFOpenError(path, SystemReason(ENOMEM));
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        throw EFOpenError(path, SystemReason(ENOMEM));
    }
    auto read_some = [&](std::uint8_t* into, std::size_t room) -> std::size_t {
        while (true) {
            const ssize_t n = ::read(fd, into, room);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw EFOpenError(path, SystemReason(errno));
        }
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t n = read_some(bytes.data() + done, bytes.size() - done);
        if (n == 0) break;
        done += n;
    }
    bytes.resize(done);
    if (done == static_cast<std::size_t>(st.st_size)) {
        // The file may have grown since fstat; take what came after.
        std::uint8_t chunk[16384];
        while (const std::size_t n = read_some(chunk, sizeof chunk)) bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

// Whether the replaced source is still the file that was read, unchanged,
// with no more names than the run knows of.
TPhotoWritten CheckReplaced(const TFileIdentity& read, const struct stat& now, std::size_t names) {
    if (NodeOf(now) != read.Node) return {TLeftReason::Changed, 0};
    if (now.st_nlink != names) return {TLeftReason::Parted, now.st_nlink};
    if (!SameContent(read, now)) return {TLeftReason::Changed, 0};
    return {};
}

// The path the Trash records for the file `name` of the folder `path` lies in.
std::string PlaceOf(const std::string& path) {
    const std::string folder = ExtractFilePath(path);
    return IncludeTrailingPathDelimiter(ResolvedPath(folder.empty() ? "." : folder)) + ExtractFileName(path);
}

// Gives the file at `path` in `dir`, which the last look found as `now`,
// a further name in its Trash: linked, so that its own name goes on naming
// it until the new file is renamed over it. The entry must be that file.
TPhotoWritten KeepInTrash(int dir, const std::string& path, const struct stat& now, std::optional<TTrashEntry>& kept,
                          const std::function<void(const std::string&)>& placing) {
    const std::optional<TTrashCan> can = TrashFor(path);
    if (can)
        kept = PutInTrash(dir, ExtractFileName(path), PlaceOf(path), *can, true, [&placing](const TTrashEntry& entry) {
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
    if (how.OwnTrash.empty() || !IsTrashEntryFor(how.OwnTrash, PlaceOf(path))) return false;
    struct stat entry;
    if (::lstat(how.OwnTrash.c_str(), &entry) != 0) {
        if (errno == ENOENT) ::unlink(TrashInfoOf(how.OwnTrash).c_str());
        return false;
    }
    return S_ISREG(entry.st_mode) && NodeOf(entry) == NodeOf(st);
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw EFOpenError(path, SystemReason(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw EFOpenError(path, SystemReason(errno));
    return ReadOpenFile(fd.get(), path, st);
}

TReadPhoto ReadPhotoFile(const std::string& path, const std::optional<TNodeId>& folder) {
    TReadPhoto photo;
    const Fd dir(OpenFolderOf(path));
    if (dir.get() < 0) throw EFOpenError(path, SystemReason(errno));
    struct stat st;
    if (folder && (::fstat(dir.get(), &st) != 0 || NodeOf(st) != *folder)) {
        photo.Left = TLeftReason::FolderChanged;
        return photo;
    }
    const Fd fd(
        ::openat(dir.get(), ExtractFileName(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno != ELOOP) throw EFOpenError(path, SystemReason(errno));
        photo.Left = TLeftReason::Link;
        return photo;
    }
    if (::fstat(fd.get(), &st) != 0) throw EFOpenError(path, SystemReason(errno));
    photo.Read = IdentityOf(st);
    photo.Bytes = ReadOpenFile(fd.get(), path, st);
    return photo;
}

TPhotoWritten WritePhotoFile(const std::string& path, const std::uint8_t* data, std::size_t size,
                             const TPhotoWrite& how) {
    if (path.empty()) throw EFCreateError(path, SystemReason(ENOENT));
    const Fd dir(OpenFolderOf(path));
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
    Fd current(!exists ? -1
                       : ::openat(dir.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (exists) {
        if (current.get() < 0) throw EFCreateError(path, SystemReason(errno));
        // Root may write anything, so a file without any write bit is taken
        // as meant to stay as it is.
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw EFCreateError(path, SystemReason(EACCES));
        if (!S_ISREG(old.st_mode)) throw EFCreateError(path, SystemReason(EINVAL));
    }

    Temporary temp(dir.get(), path);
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
    if (before_rename) before_rename(path);

    // The last look: the name must still be what was checked above.
    struct stat now;
    const bool still = ::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (still && S_ISLNK(now.st_mode)) return {TLeftReason::Link, 0};
    std::vector<std::pair<Fd, std::string>> others;
    const bool own = still && how.Backup && IsOwnTrashEntry(how, path, now);
    if (how.Replaced) {
        if (!still) return {TLeftReason::Changed, 0};
        if (const TPhotoWritten left = CheckReplaced(*how.Replaced, now, names + (own ? 1 : 0));
            left.Left != TLeftReason::None)
            return left;
        for (const std::string& other : how.OtherNames) {
            Fd other_dir(OpenFolderOf(other));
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

std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& folder) {
    std::vector<std::string> removed;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return removed;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return removed;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t writer = TemporaryWriter(entry->d_name);
        if (writer > 0 && WriterIsGone(writer)) stale.emplace_back(entry->d_name);
    }
    for (const std::string& name : stale) {
        struct stat st;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0)
            removed.push_back(IncludeTrailingPathDelimiter(folder) + name);
    }
    ::closedir(dir);
    return removed;
}

void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (path.empty()) throw EFCreateError(path, SystemReason(ENOENT));
    const std::string target = ResolveTarget(path);

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (const int refused = ReplaceRefusal(target, old)) throw EFCreateError(path, SystemReason(refused));
    }
    const Fd dir(OpenFolderOf(target));
    if (dir.get() < 0) throw EFCreateError(path, SystemReason(errno));
    Temporary temp(dir.get(), path);
    temp.Write(data, size);
    if (exists) KeepOwner(temp.fd(), old);
    temp.Mode(exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask()));
    temp.Close(exists);
    temp.RenameOver(ExtractFileName(target));
}

bool LinkOverName(const std::string& path, const std::string& other) {
    const Fd dir(OpenFolderOf(path));
    const Fd other_dir(OpenFolderOf(other));
    if (dir.get() < 0 || other_dir.get() < 0) return false;
    return LinkOver(dir.get(), ExtractFileName(path), other_dir.get(), ExtractFileName(other));
}

bool CanReplace(const std::string& path) {
    const std::string target = ResolveTarget(path);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && ReplaceRefusal(target, st) != 0) return false;
    const Fd dir(OpenFolderOf(target));
    std::string probe;
    const Fd fd(dir.get() < 0 ? -1 : CreateTemporaryAt(dir.get(), probe));
    if (fd.get() < 0) return false;
    ::unlinkat(dir.get(), probe.c_str(), 0);
    return true;
}

namespace detail {
void SetBeforeRename(BeforeRename hook) { before_rename = hook; }
void SetAtStage(AtStage hook) { at_stage = hook; }
void Stage(const char* stage) {
    if (at_stage) at_stage(stage);
}
}  // namespace detail

}  // namespace tolvenor
