// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording front end and small trees of real JPEG files for the tests of
// whole runs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "batch/journal.h"
#include "batch/rotate_file.h"
#include "batch/run.h"
#include "testkit/testkit.h"

namespace runtest {

// Every call a run makes, as one line of text each.
class Recorder : public tolvenor::IBatchObserver {
public:
    std::vector<std::string> events;
    int pumps = 0;
    int waits = 0;  // how often the run waited for a worker: not recorded, their number depends on the timing
    std::function<void(const tolvenor::TFileProgress&)> on_before;  // a hook to change the world mid-run
    std::function<void()> on_pump;
    std::function<bool()> stop;  // what StopRequested answers; not recorded
    tolvenor::TRunEnd end;

    void ShowInformation(const std::string& text) override { events.push_back("info " + text); }
    void ShowWarning(const std::string& text) override { events.push_back("warning " + text); }
    void Pump() override {
        ++pumps;
        events.push_back("pump");
        if (on_pump) on_pump();
    }
    void Waiting() override { ++waits; }
    void BeginProgress(int total) override { events.push_back("begin " + std::to_string(total)); }
    void ShowProgress() override { events.push_back("show"); }
    void BeforeFile(const tolvenor::TFileProgress& p) override {
        events.push_back("before " + Describe(p));
        if (on_before) on_before(p);
    }
    void AfterFile(const tolvenor::TFileProgress& p) override { events.push_back("after " + Describe(p)); }
    bool StopRequested() override { return stop && stop(); }
    void RunFinished(const tolvenor::TRunEnd& e) override {
        end = e;
        events.push_back(std::string("end") + (e.Completed ? " completed" : "") + (e.Clean ? " clean" : "") +
                         (e.AutoClose ? " autoclose" : ""));
    }

    // The events from the progress set-up on, without the pumps of the scan.
    std::vector<std::string> FromProgress() const {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].rfind("begin ", 0) == 0) return {events.begin() + i, events.end()};
        return {};
    }
    // The source paths in the order the run took them.
    std::vector<std::string> Sources() const {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind("before ", 0) == 0) out.push_back(e.substr(7, e.find(" |") - 7));
        return out;
    }

    static std::string Describe(const tolvenor::TFileProgress& p) {
        return p.Current + " | total " + std::to_string(p.Total) + " done " + std::to_string(p.Done) + " left " +
               std::to_string(p.Left) + " bar " + std::to_string(p.Bar);
    }
};

// Writes a small photo-like JPEG (each `seed` a different picture).
inline void WriteJpeg(const std::filesystem::path& path, unsigned seed = 1, int width = 40, int height = 24) {
    std::filesystem::create_directories(path.parent_path());
    testkit::WriteJpegFile(path.string(), testkit::PhotoLikeBitmap(width, height, seed));
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The regular files below `dir`, as sorted relative paths.
inline std::vector<std::string> FilesBelow(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// What Rotate itself makes of `source_bytes` with these settings: the bytes
// a run must have written for that file.
inline std::vector<std::uint8_t> RotatedBytes(const std::vector<std::uint8_t>& source_bytes, int angle,
                                              bool compress = false, int quality = 90) {
    testkit::TempDir tmp;
    testkit::WriteBytes(tmp / "in.jpg", source_bytes);
    struct Quiet : tolvenor::IInformationBox {
        void ShowInformation(const std::string&) override {}
    } box;
    tolvenor::Rotate(tmp / "in.jpg", tmp / "out.jpg", {angle, {.Compress = compress, .Quality = quality}}, box);
    return testkit::ReadBytes(tmp / "out.jpg");
}

inline tolvenor::TBatchOptions Options(const std::string& source,
                                       tolvenor::TFileOption file_option = tolvenor::TFileOption::Replace) {
    tolvenor::TBatchOptions o;
    o.SourceFolder = source;
    o.IncludeSubfolders = true;
    o.AngleChoice = tolvenor::TAngleChoice::QuarterRight;
    o.Turn.Compress = false;
    o.KeepDates = false;
    o.FileOption = file_option;
    o.InsertedText = "rotated_";
    o.InsertBefore = true;
    o.OutputFolder = source;  // an existing folder, so nothing is created unless a test says so
    return o;
}

// A chain of folders below `base` whose full path is longer than the
// system's path limit, with a photo at the bottom. Everything in it is made
// and removed through folder descriptors, as paths that long cannot be
// used; it is gone again at the end of the scope.
class DeepTree {
public:
    explicit DeepTree(const std::string& base, unsigned seed = 1) : base_(base) {
        const std::string name(200, 'd');
        photo = base_;
        int fd = open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd >= 0 && photo.size() <= PATH_MAX) {
            photo += "/" + name;
            mkdirat(fd, name.c_str(), 0755);
            const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        photo += "/deep.jpg";
        bytes = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(40, 24, seed));
        const int out = fd < 0 ? -1 : openat(fd, "deep.jpg", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        made_ = out >= 0 && write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (out >= 0) close(out);
        if (fd >= 0) close(fd);
    }
    ~DeepTree() {
        const int fd = open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        RemoveAt(fd, std::string(200, 'd'));
        close(fd);
    }
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    bool made() const { return made_; }

    std::string photo;  // its full path
    std::vector<std::uint8_t> bytes;

private:
    static void RemoveAt(int parent, const std::string& name) {
        const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            unlinkat(parent, name.c_str(), 0);
            return;
        }
        DIR* dir = fdopendir(fd);
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        for (const auto& n : names) RemoveAt(dirfd(dir), n);
        closedir(dir);
        unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }

    std::string base_;
    bool made_ = false;
};

// The journal folder of the test's own, for its lifetime.
class StateHome {
public:
    StateHome() : old_(std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "") {
        ::setenv("XDG_STATE_HOME", dir_.path().c_str(), 1);
    }
    ~StateHome() { ::setenv("XDG_STATE_HOME", old_.c_str(), 1); }
    std::vector<std::string> Journals() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(tolvenor::JournalFolder()))
            for (const auto& e : std::filesystem::directory_iterator(tolvenor::JournalFolder())) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    testkit::TempDir dir_;
    std::string old_;
};

// A run with the settings of the regional form the tests fix.
inline tolvenor::TBatchRun MakeRun(Recorder& recorder) {
    return tolvenor::TBatchRun(recorder, tolvenor::TFormatSettings{});
}

// The run of `options` made in a child process that is stopped dead
// (SIGKILL) the `stop_at`-th time a write reaches `stage`
// (tolvenor::detail::Stage); whether it was.
inline bool RunStoppedDead(const tolvenor::TBatchOptions& options, const char* stage, int stop_at) {
    static const char* wanted = nullptr;
    static int reached = 0, at = 0;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        wanted = stage;
        at = stop_at;
        tolvenor::detail::SetAtStage([](const char* now) {
            if (wanted && std::strcmp(now, wanted) == 0 && ++reached == at) std::raise(SIGKILL);
        });
        Recorder rec;
        MakeRun(rec).Start(options);
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace runtest
