// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/locations.h"
#include "testkit/testkit.h"

namespace {

namespace fs = std::filesystem;
using tolvenor::ChooseSettingsFile;

TEST(SettingsLocation, BesideTheExecutableWhenItCanBeWritten) {
    testkit::TempDir exe;
    testkit::TempDir config;
    // No file yet: the folder takes new files.
    EXPECT_EQ(ChooseSettingsFile(exe.path().string(), config.path().string()), exe / "tolvenor.ini");
    // An existing writable file.
    testkit::WriteBytes(exe / "tolvenor.ini", {'[', ']'});
    EXPECT_EQ(ChooseSettingsFile(exe.path().string(), config.path().string()), exe / "tolvenor.ini");
    // The probe leaves nothing behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(exe.path())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(SettingsLocation, UserConfigFolderWhenTheFileBesideCannotBeReplaced) {
    testkit::TempDir dir;
    testkit::TempDir config;
    const std::string fallback = config / "tolvenor/tolvenor.ini";

    testkit::WriteBytes(dir / "plain", {'x'});
    EXPECT_EQ(ChooseSettingsFile(dir / "plain", config.path().string()), fallback) << "folder that cannot exist";

    fs::create_directories(dir / "locked");
    testkit::WriteBytes(dir / "locked/tolvenor.ini", {'x'});
    ::chmod((dir / "locked/tolvenor.ini").c_str(), 0444);
    EXPECT_EQ(ChooseSettingsFile(dir / "locked", config.path().string()), fallback) << "file without write rights";

    fs::create_directories(dir / "odd/tolvenor.ini");
    EXPECT_EQ(ChooseSettingsFile(dir / "odd", config.path().string()), fallback) << "a folder in the file's place";

    // Root may write the folder the package installs the program in, but
    // the settings do not go there.
    fs::create_directories(dir / "bin");
    EXPECT_EQ(ChooseSettingsFile(dir / "bin", config.path().string(), dir / "bin"), fallback) << "installed";
    EXPECT_EQ(ChooseSettingsFile(dir / "bin", config.path().string(), "/usr/bin"), dir / "bin/tolvenor.ini");
}

TEST(SettingsLocation, ConfigHomeFollowsTheDesktopConvention) {
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = saved_xdg ? saved_xdg : "";
    ::setenv("HOME", "/home/someone", 1);

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(tolvenor::ConfigHome(), "/cfg");
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(tolvenor::ConfigHome(), "/home/someone/.config");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(tolvenor::ConfigHome(), "/home/someone/.config");

    if (saved_xdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST(SettingsLocation, ExecutableFolderHoldsThisProgram) {
    const fs::path folder = tolvenor::ExecutableFolder();
    EXPECT_TRUE(fs::exists(folder / "test_locations"));
}

TEST(HelpPageLocation, BesideTheProgramFirstThenWhereItIsInstalled) {
    testkit::TempDir exe;
    const std::string installed = "/usr/share/tolvenor";
    // An installed program: nothing beside it.
    EXPECT_EQ(tolvenor::ChooseHelpPage(exe.path().string(), installed), "/usr/share/tolvenor/help.html");
    // A folder by that name is no page.
    fs::create_directories(exe / "help.html");
    EXPECT_EQ(tolvenor::ChooseHelpPage(exe.path().string(), installed), "/usr/share/tolvenor/help.html");
    fs::remove(exe / "help.html");
    // A build, or the program copied with its page.
    testkit::WriteBytes(exe / "help.html", {'<', '>'});
    EXPECT_EQ(tolvenor::ChooseHelpPage(exe.path().string(), installed), exe / "help.html");
}

}  // namespace
