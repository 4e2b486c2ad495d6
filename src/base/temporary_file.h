// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The temporary files a write puts beside its destination until they are
// renamed over it: made under a name that tells which process wrote it, so
// that a later run can clear what one stopped dead left. Used by the
// writers of base/ (file_io, photo_write); a run sees only their results.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.h"

namespace tolvenor {

// An open file descriptor, closed with it.
class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(TFd&& other) noexcept : fd_(other.release()) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The folder a path lies in, opened; links on the way are followed, as the
// scan follows them.
int OpenFolderOf(const std::string& path);

// A new file in the folder `dir`, named ".tolvenor-<pid>-XXXXXX": short and
// of fixed length, so a photo whose own name is as long as the system allows
// can still be replaced, and telling a later run whose it was, should this
// process die before it is renamed. Its name is set in `name`; -1 with errno
// set when none could be made.
int CreateTemporaryAt(int dir, std::string& name);

// The writer's pid of a name made by CreateTemporaryAt, or 0 for any other.
pid_t TemporaryWriter(const std::string& name);

// Gives the file `dir`/`name` the further name `other` in `other_dir` too,
// in place of what `other` named: linked under a temporary name first, so
// that `other` names the old file or the new one, never nothing.
bool LinkOver(int dir, const std::string& name, int other_dir, const std::string& other);

// Root keeps the file its owner's; anyone else keeps at least its group
// where they belong to it. Before the mode bits, which a change of owner
// may clear.
void KeepOwner(int fd, const struct stat& old);

mode_t CurrentUmask();

// The new content of a file, in a temporary file beside it until it is
// renamed over the file's name; removed again unless it was.
class TTemporaryFile {
public:
    // EFCreateError naming `path` when none can be made in `dir`.
    TTemporaryFile(int dir, const std::string& path);
    ~TTemporaryFile();
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    int fd() const { return fd_.get(); }

    [[noreturn]] void Fail(int error) const { throw EFCreateError(path_, SystemReason(error)); }

    void Write(const std::uint8_t* data, std::size_t size);
    void Mode(mode_t mode);

    // Replacing a file destroys its old content, possibly the only copy of
    // a photograph: the new bytes must be on disk before the rename can make
    // them the file's only content. A new file puts nothing at stake, and
    // the flush would cost a disk round trip per photo.
    // A signal the front end catches to stop after this file may cut the
    // flush short; the file is still wanted, so the flush is tried again.
    void Close(bool flush);
    void RenameOver(const std::string& name);

private:
    int dir_;
    std::string path_;
    std::string name_;
    TFd fd_;
};

namespace detail {
// The hook SetBeforeRename set (base/file_io.h), called with `path`.
void BeforeRenameOf(const std::string& path);
}  // namespace detail

}  // namespace tolvenor
