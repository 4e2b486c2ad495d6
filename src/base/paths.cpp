#include "base/paths.h"

#include <sys/stat.h>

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

}  // namespace tolvenor
