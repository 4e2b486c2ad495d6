// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/paths.h"
#include "build_info.h"

namespace tolvenor {

std::string ExecutableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return ".";
    const auto folder = exe.parent_path().string();
    return folder.empty() ? "/" : folder;
}

std::string ChooseSettingsFile(const std::string& executable_folder, const std::string& config_home,
                               const std::string& installed_folder) {
    const std::string beside = IncludeTrailingPathDelimiter(executable_folder) + "tolvenor.ini";
    // The installed program shares its folder with every other program:
    // root, who could write there, keeps the settings in his home as
    // everyone else does.
    if (executable_folder != installed_folder && CanReplace(beside)) return beside;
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

std::string SettingsFilePath() {
    return ChooseSettingsFile(ExecutableFolder(), ConfigHome(), TOLVENOR_INSTALLED_BIN_DIR);
}

std::string ChooseHelpPage(const std::string& executable_folder, const std::string& installed_folder) {
    const std::string beside = IncludeTrailingPathDelimiter(executable_folder) + "help.html";
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) return beside;
    return IncludeTrailingPathDelimiter(installed_folder) + "help.html";
}

std::string HelpPagePath() { return ChooseHelpPage(ExecutableFolder(), TOLVENOR_INSTALLED_DATA_DIR); }

}  // namespace tolvenor
