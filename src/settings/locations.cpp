// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/paths.h"

namespace tolvenor {

std::string ExecutableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return ".";
    const auto folder = exe.parent_path().string();
    return folder.empty() ? "/" : folder;
}

std::string ChooseSettingsFile(const std::string& executable_folder, const std::string& config_home) {
    const std::string beside = IncludeTrailingPathDelimiter(executable_folder) + "tolvenor.ini";
    if (CanReplace(beside)) return beside;
    return IncludeTrailingPathDelimiter(config_home) + "tolvenor/tolvenor.ini";
}

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : "/";
    }
    return IncludeTrailingPathDelimiter(home) + ".config";
}

std::string SettingsFilePath() { return ChooseSettingsFile(ExecutableFolder(), ConfigHome()); }

std::string HelpPagePath() { return IncludeTrailingPathDelimiter(ExecutableFolder()) + "help.html"; }

}  // namespace tolvenor
