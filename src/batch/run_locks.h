// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeping two runs off one photo. A run holds a lock on each photo it is to
// turn (an open file description lock, so it lives exactly as long as the
// run's process holds the file open, and a run killed dead holds none), and
// on its journal while it writes it. The photos are locked, never their
// folders: runs that share a tree but no photo (the shards of one archive,
// lists of files apart) go side by side, wherever their journals are.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvenor {

// Locks the file open as `fd` for this process: its first byte, shared or
// exclusive (`fd` then open for writing), and a byte far beyond any photo
// at an offset made of the process id, so that whoever is refused by the
// lock can tell which process holds it. False when another holds it.
bool TakeRunLock(int fd, bool exclusive);

// The process holding a run lock on the file open as `fd`, or 0 for none.
pid_t RunLockHolder(int fd);

// The journal a live process keeps open (a ".jsonl" file), or empty when
// it has none or its open files cannot be seen.
std::string JournalOfProcess(pid_t pid);

// A photo this run would turn that a live run holds.
struct TPhotoHeld {
    std::string Photo;
    pid_t Pid = 0;
    std::string Journal;  // that run's, or empty when it cannot be found
};

// The locks of one run on its photos, given up when it ends.
class TPhotoLocks {
public:
    TPhotoLocks() = default;
    ~TPhotoLocks();
    TPhotoLocks(const TPhotoLocks&) = delete;
    TPhotoLocks& operator=(const TPhotoLocks&) = delete;

    // Locks every regular file of `files` (exclusive when the run replaces
    // them, shared when it only reads them), in the order of their device
    // and inode, so that two runs reaching for the same photos at once
    // cannot refuse each other. On the first photo another run holds, gives
    // up what it took and tells which. A photo that cannot be opened is not
    // locked: the run reports it at its turn. Throws EInOutError when the
    // run has more photos than the process may hold open.
    std::optional<TPhotoHeld> Take(const std::vector<std::string>& files, bool exclusive);

    // Locks the file now at `path`, which replaced the locked one there,
    // and lets the old one go.
    void Replaced(const std::string& path);

private:
    void Release();

    bool exclusive_ = false;
    std::map<std::string, int> held_;  // path -> descriptor holding the lock
};

}  // namespace tolvenor
