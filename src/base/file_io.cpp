// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/errors.h"
#include "base/memory.h"
#include "base/paths.h"

namespace tolvenor {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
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

// A new name in `folder` (a path ending in its delimiter, or empty), made
// and opened by mkostemp. It is short and of fixed length, so a photo whose
// own name is as long as the system allows can still be replaced.
int CreateTemporaryIn(const std::string& folder, std::string& name) {
    name = folder + ".tolvenor-XXXXXX";
    return ::mkostemp(name.data(), O_CLOEXEC);
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw EFOpenError(path, SystemReason(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw EFOpenError(path, SystemReason(errno));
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
            const ssize_t n = ::read(fd.get(), into, room);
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

void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (path.empty()) throw EFCreateError(path, SystemReason(ENOENT));
    const std::string target = ResolveTarget(path);

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (const int refused = ReplaceRefusal(target, old)) throw EFCreateError(path, SystemReason(refused));
    }

    std::string temp;
    Fd fd(CreateTemporaryIn(ExtractFilePath(target), temp));
    if (fd.get() < 0) throw EFCreateError(path, SystemReason(errno));

    auto fail = [&](int err) {
        ::unlink(temp.c_str());
        throw EFCreateError(path, SystemReason(err));
    };

    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd.get(), data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (::fchmod(fd.get(), mode) != 0) fail(errno);
    if (exists && ::geteuid() == 0) {
        // Best effort: a file root rewrites stays its owner's.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {}
    }
    // Replacing a file destroys its old content, possibly the only copy of a
    // photograph: the new bytes must be on disk before the rename can make
    // them the file's only content. A new file puts nothing at stake, and
    // the flush would cost a disk round trip per photo.
    // A signal the front end catches to stop after this file may cut the
    // flush short; the file is still wanted, so the flush is tried again.
    while (exists && ::fdatasync(fd.get()) != 0)
        if (errno != EINTR) fail(errno);
    if (::close(fd.release()) != 0) fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
}

bool CanReplace(const std::string& path) {
    const std::string target = ResolveTarget(path);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && ReplaceRefusal(target, st) != 0) return false;
    std::string probe;
    Fd fd(CreateTemporaryIn(ExtractFilePath(target), probe));
    if (fd.get() < 0) return false;
    ::unlink(probe.c_str());
    return true;
}

}  // namespace tolvenor
