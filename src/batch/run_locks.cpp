// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/run_locks.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <tuple>

#include "base/errors.h"

namespace tolvenor {

namespace {

// Where the byte naming the holder lies: past any file a run turns, and
// with room for every process id.
constexpr off_t kHolderBase = off_t(1) << 40;

// Descriptors the run needs besides its locks: the photos being read and
// written by its workers, the journal, the folders, the libraries'.
constexpr rlim_t kSpareDescriptors = 256;

bool SetLock(int fd, short type, off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The most descriptors the process may hold open, raised towards the hard
// limit when `needed` are more: a run may hold tens of thousands of photos.
rlim_t DescriptorLimit(rlim_t needed) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur >= needed || limit.rlim_cur == limit.rlim_max) return limit.rlim_cur;
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(limit.rlim_max, needed);
    return ::setrlimit(RLIMIT_NOFILE, &raised) == 0 ? raised.rlim_cur : limit.rlim_cur;
}

}  // namespace

bool TakeRunLock(int fd, bool exclusive) {
    const short type = exclusive ? F_WRLCK : F_RDLCK;
    if (!SetLock(fd, type, 0, 1)) return false;
    SetLock(fd, type, kHolderBase + ::getpid(), 1);
    return true;
}

pid_t RunLockHolder(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
    lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kHolderBase;
    lock.l_len = 0;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK || lock.l_start < kHolderBase) return -1;
    return static_cast<pid_t>(lock.l_start - kHolderBase);
}

std::string JournalOfProcess(pid_t pid) {
    if (pid <= 0) return {};
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    std::string journal;
    while (const dirent* entry = ::readdir(dir)) {
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(::dirfd(dir), entry->d_name, target, sizeof target);
        if (length <= 0) continue;
        const std::string path(target, static_cast<std::size_t>(length));
        if (path.starts_with("/") && path.ends_with(".jsonl")) {
            journal = path;
            break;
        }
    }
    ::closedir(dir);
    return journal;
}

TPhotoLocks::~TPhotoLocks() { Release(); }

void TPhotoLocks::Release() {
    for (const auto& [path, fd] : held_) ::close(fd);
    held_.clear();
}

std::optional<TPhotoHeld> TPhotoLocks::Take(const std::vector<std::string>& files, bool exclusive) {
    exclusive_ = exclusive;
    std::vector<std::tuple<dev_t, ino_t, const std::string*>> order;
    for (const std::string& file : files) {
        struct stat st;
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) order.emplace_back(st.st_dev, st.st_ino, &file);
    }
    const rlim_t limit = DescriptorLimit(order.size() + kSpareDescriptors);
    if (order.size() + kSpareDescriptors > limit)
        throw EInOutError("This run would hold its " + std::to_string(order.size()) +
                          " photos open, to keep other runs off them, and the process may hold only " +
                          std::to_string(limit) + " files open");
    std::sort(order.begin(), order.end());
    for (const auto& [dev, ino, file] : order) {
        const int fd = ::open(file->c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        if (TakeRunLock(fd, exclusive)) {
            if (!held_.emplace(*file, fd).second) ::close(fd);
            continue;
        }
        TPhotoHeld held{*file, RunLockHolder(fd), {}};
        ::close(fd);
        Release();
        // A run locks its photos before it makes its journal: one that has
        // only just begun is given a moment to make it.
        for (int tries = 0; tries < 50 && held.Pid > 0 && ::kill(held.Pid, 0) == 0; ++tries) {
            held.Journal = JournalOfProcess(held.Pid);
            if (!held.Journal.empty()) break;
            ::usleep(10000);
        }
        return held;
    }
    return std::nullopt;
}

void TPhotoLocks::Replaced(const std::string& path) {
    const auto it = held_.find(path);
    if (it == held_.end()) return;
    // The new file is locked before the old one is let go: no moment
    // without a lock on the photo.
    const int fd = ::open(path.c_str(), (exclusive_ ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0 && !TakeRunLock(fd, exclusive_)) {
        ::close(fd);
        return;
    }
    ::close(it->second);
    if (fd >= 0)
        it->second = fd;
    else
        held_.erase(it);
}

}  // namespace tolvenor
