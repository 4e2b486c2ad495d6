// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "base/paths.h"
#include "base/temporary_file.h"

namespace tolvenor {

namespace {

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

}  // namespace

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

}  // namespace tolvenor
