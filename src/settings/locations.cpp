#include "settings/locations.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tolvenor {

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Mirrors what a safe replace needs: an existing file must be a regular file
// meant to be written, and the folder must take the temporary file that
// replaces it.
bool CanReplace(const std::string& folder, const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        ::close(fd);
    }
    std::string probe = Join(folder, ".tolvenor-probe-XXXXXX");
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace

std::string ExecutableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return ".";
    const auto folder = exe.parent_path().string();
    return folder.empty() ? "/" : folder;
}

std::string ChooseSettingsFile(const std::string& executable_folder, const std::string& config_home) {
    const std::string beside = Join(executable_folder, "tolvenor.ini");
    if (CanReplace(executable_folder, beside)) return beside;
    return Join(Join(config_home, "tolvenor"), "tolvenor.ini");
}

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : "/";
    }
    return Join(home, ".config");
}

std::string SettingsFilePath() { return ChooseSettingsFile(ExecutableFolder(), ConfigHome()); }

std::string HelpPagePath() { return Join(ExecutableFolder(), "help.html"); }

}  // namespace tolvenor
