// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

#include "base/errors.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/temporary_file.h"

namespace tolvenor {

namespace {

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
    TFd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (probe.get() < 0) return errno;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    return 0;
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

}  // namespace

TFileIdentity IdentityOf(const struct stat& st) {
    return {NodeOf(st), st.st_size, st.st_ctim, st.st_nlink, st.st_mode};
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) throw EFOpenError(path, SystemReason(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw EFOpenError(path, SystemReason(errno));
    return ReadOpenFile(fd.get(), path, st);
}

TReadPhoto ReadPhotoFile(const std::string& path, const std::optional<TNodeId>& folder) {
    TReadPhoto photo;
    const TFd dir(OpenFolderOf(path));
    if (dir.get() < 0) throw EFOpenError(path, SystemReason(errno));
    struct stat st;
    if (folder && (::fstat(dir.get(), &st) != 0 || NodeOf(st) != *folder)) {
        photo.Left = TLeftReason::FolderChanged;
        return photo;
    }
    const TFd fd(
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

void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (path.empty()) throw EFCreateError(path, SystemReason(ENOENT));
    const std::string target = ResolveTarget(path);

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (const int refused = ReplaceRefusal(target, old)) throw EFCreateError(path, SystemReason(refused));
    }
    const TFd dir(OpenFolderOf(target));
    if (dir.get() < 0) throw EFCreateError(path, SystemReason(errno));
    TTemporaryFile temp(dir.get(), path);
    temp.Write(data, size);
    if (exists) KeepOwner(temp.fd(), old);
    temp.Mode(exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask()));
    temp.Close(exists);
    temp.RenameOver(ExtractFileName(target));
}

bool LinkOverName(const std::string& path, const std::string& other) {
    const TFd dir(OpenFolderOf(path));
    const TFd other_dir(OpenFolderOf(other));
    if (dir.get() < 0 || other_dir.get() < 0) return false;
    return LinkOver(dir.get(), ExtractFileName(path), other_dir.get(), ExtractFileName(other));
}

bool CanReplace(const std::string& path) {
    const std::string target = ResolveTarget(path);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && ReplaceRefusal(target, st) != 0) return false;
    const TFd dir(OpenFolderOf(target));
    std::string probe;
    const TFd fd(dir.get() < 0 ? -1 : CreateTemporaryAt(dir.get(), probe));
    if (fd.get() < 0) return false;
    ::unlinkat(dir.get(), probe.c_str(), 0);
    return true;
}

}  // namespace tolvenor
