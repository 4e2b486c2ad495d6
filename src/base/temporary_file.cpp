// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/file_io.h"
#include "base/paths.h"

namespace tolvenor {

namespace {

constexpr char kTemporaryPrefix[] = ".tolvenor-";
constexpr std::size_t kTemporaryRandom = 6;
constexpr char kTemporaryLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

detail::BeforeRename before_rename = nullptr;
detail::AtStage at_stage = nullptr;

bool NewTemporaryName(std::string& name) {
    unsigned char random[kTemporaryRandom];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    name = kTemporaryPrefix + std::to_string(::getpid()) + "-";
    for (unsigned char r : random) name += kTemporaryLetters[r % (sizeof kTemporaryLetters - 1)];
    return true;
}

}  // namespace

int OpenFolderOf(const std::string& path) {
    const std::string folder = ExtractFilePath(path);
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

void KeepOwner(int fd, const struct stat& old) {
    if (::geteuid() == 0) {
        (void)::fchown(fd, old.st_uid, old.st_gid);
    } else {
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TTemporaryFile::TTemporaryFile(int dir, const std::string& path)
    : dir_(dir), path_(path), fd_(CreateTemporaryAt(dir, name_)) {
    if (fd_.get() < 0) throw EFCreateError(path_, SystemReason(errno));
}

TTemporaryFile::~TTemporaryFile() {
    if (!name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
}

void TTemporaryFile::Write(const std::uint8_t* data, std::size_t size) {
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

void TTemporaryFile::Mode(mode_t mode) {
    if (::fchmod(fd_.get(), mode) != 0) Fail(errno);
}

void TTemporaryFile::Close(bool flush) {
    while (flush && ::fdatasync(fd_.get()) != 0)
        if (errno != EINTR) Fail(errno);
    if (::close(fd_.release()) != 0) Fail(errno);
}

void TTemporaryFile::RenameOver(const std::string& name) {
    if (::renameat(dir_, name_.c_str(), dir_, name.c_str()) != 0) Fail(errno);
    name_.clear();
}

namespace detail {
void BeforeRenameOf(const std::string& path) {
    if (before_rename) before_rename(path);
}
void SetBeforeRename(BeforeRename hook) { before_rename = hook; }
void SetAtStage(AtStage hook) { at_stage = hook; }
void Stage(const char* stage) {
    if (at_stage) at_stage(stage);
}
}  // namespace detail

}  // namespace tolvenor
