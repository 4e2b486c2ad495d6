// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/errors.h"
#include "base/text.h"

namespace tolvenor {

std::string ExtractFilePath(const std::string& path) {
    const std::size_t slash = path.rfind(kPathDelimiter);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
    const std::size_t slash = path.rfind(kPathDelimiter);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind(kPathDelimiter);
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

bool IsJpegPath(const std::string& path) {
    const std::string ext = AsciiLowerCase(ExtractFileExt(path));
    return ext == ".jpg" || ext == ".jpeg";
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    if (!path.empty() && path.back() == kPathDelimiter) return path;
    return path + kPathDelimiter;
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ResolvedPath(const std::string& path) {
    // Names still to take, the next one last; a link's target is put back
    // in place of the link.
    std::vector<std::string> todo;
    const auto push = [&todo](const std::string& text) {
        std::size_t end = text.size();
        while (true) {
            const std::size_t slash = end == 0 ? std::string::npos : text.rfind(kPathDelimiter, end - 1);
            const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
            if (end > begin) todo.push_back(text.substr(begin, end - begin));
            if (slash == std::string::npos) break;
            end = slash;
        }
    };
    std::string done;  // resolved so far, "" standing for "/"
    if (path.empty() || path.front() != kPathDelimiter) {
        if (char* cwd = ::getcwd(nullptr, 0)) {
            done = cwd;
            std::free(cwd);
            if (done == "/") done.clear();
        }
    }
    push(path);
    // As the system gives up on a path, so that a loop of links ends.
    int links_left = 40;
    while (!todo.empty()) {
        const std::string name = std::move(todo.back());
        todo.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            const std::size_t slash = done.rfind(kPathDelimiter);
            done.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        std::string next = done + kPathDelimiter + name;
        struct stat st;
        if (links_left > 0 && ::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            std::string target(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n >= 0 && static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                --links_left;
                if (!target.empty() && target.front() == kPathDelimiter) done.clear();
                push(target);
                continue;
            }
        }
        done = std::move(next);
    }
    return done.empty() ? std::string(1, kPathDelimiter) : done;
}

bool ForceDirectories(const std::string& path) {
    if (path.empty()) throw EInOutError("Unable to create directory");
    std::string dir = path;
    if (dir.back() == kPathDelimiter) dir.pop_back();
    // "/" itself is left empty by the drop above and so counts as done here;
    // a short text such as "/q" is a folder like any other.
    if (dir.empty() || DirectoryExists(dir) || ExtractFilePath(dir) == dir) return true;
    if (!ForceDirectories(ExtractFilePath(dir))) return false;
    return mkdir(dir.c_str(), 0777) == 0;
}

std::string PlacePath(const std::string& path) {
    const std::string folder = ExtractFilePath(path);
    return IncludeTrailingPathDelimiter(ResolvedPath(folder.empty() ? "." : folder)) + ExtractFileName(path);
}

std::string TidiedPath(const std::string& path) {
    std::string out;
    for (std::size_t begin = 0; begin <= path.size();) {
        std::size_t end = path.find(kPathDelimiter, begin);
        if (end == std::string::npos) end = path.size();
        const std::string piece = path.substr(begin, end - begin);
        if (!piece.empty() && piece != ".") out += (out.empty() && path.front() != kPathDelimiter ? "" : "/") + piece;
        begin = end + 1;
    }
    return out.empty() && !path.empty() && path.front() == kPathDelimiter ? "/" : out;
}

bool GoesUp(const std::string& path) {
    return path == ".." || path.starts_with("../") || path.ends_with("/..") || path.find("/../") != std::string::npos;
}

}  // namespace tolvenor
