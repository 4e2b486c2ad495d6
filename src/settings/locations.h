// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program finds its settings file and its help page.
#include <string>

namespace tolvenor {

// The folder of the running executable (the link /proc/self/exe), without
// a trailing separator except for the root.
std::string ExecutableFolder();

// The settings file: "tolvenor.ini" in `executable_folder` when that file
// can be replaced there (it exists and may be written, or the folder takes
// new files) and the folder is not `installed_folder`, where an
// installation puts the program among all the others; otherwise
// "tolvenor/tolvenor.ini" under `config_home`.
std::string ChooseSettingsFile(const std::string& executable_folder, const std::string& config_home,
                               const std::string& installed_folder = {});

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, otherwise ".config" in the home folder.
std::string ConfigHome();

// ChooseSettingsFile for this executable and this user.
std::string SettingsFilePath();

// "help.html" in `executable_folder` when it is there (a build, a program
// copied with its page), otherwise in `installed_folder`.
std::string ChooseHelpPage(const std::string& executable_folder, const std::string& installed_folder);

// ChooseHelpPage for this executable and the folder an installation puts
// the page in.
std::string HelpPagePath();

}  // namespace tolvenor
