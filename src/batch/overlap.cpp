// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/overlap.h"

#include <sys/stat.h>

#include <map>

#include "base/paths.h"

namespace tolvenor {

namespace {

using TFileId = std::pair<dev_t, ino_t>;

// Whether the resolved folder `inner` is `outer` or lies below it.
bool Within(const std::string& inner, const std::string& outer) {
    if (inner == outer || outer == "/") return true;
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

// Every file of a collection by what it is, whatever name it is listed
// under, hard links' other names included.
template <typename Visit>
void ForEachFile(const TCollected& collected, Visit visit) {
    const auto one = [&visit](const std::string& file) {
        struct stat st;
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return visit(TFileId{st.st_dev, st.st_ino}, file);
        return false;
    };
    for (const std::string& file : collected.FileList)
        if (one(file)) return;
    for (const auto& [file, others] : collected.OtherNames)
        for (const std::string& other : others)
            if (one(other)) return;
}

// The photos the unfinished run would turn if it were finished now.
TCollected PhotosOf(TBatchOptions options, const TPumpFunction& pump) {
    if (options.FilesFrom == "-") options.FilesFrom.clear();
    try {
        return CollectJpegFiles(options, pump);
    } catch (const EFileListError&) {
        options.FilesFrom.clear();
        return CollectJpegFiles(options, pump);
    }
}

}  // namespace

std::optional<TOverlap> OverlappingRun(const TBatchOptions& options, const TCollected& collected,
                                       const TPumpFunction& pump) {
    if (collected.FileList.empty()) return std::nullopt;
    std::map<TFileId, std::string> mine;
    ForEachFile(collected, [&mine](TFileId id, const std::string& file) {
        mine.emplace(id, file);
        return false;
    });
    const std::string root = ResolvedPath(collected.Root);
    const std::string resumed = options.Resume.empty() ? std::string() : ResolvedPath(options.Resume);
    // Trees apart share no photo; one inside the other is compared photo by
    // photo, as each run chose its photos.
    const auto concerns = [&root](const std::string& source) {
        const std::string other = ResolvedPath(source);
        return Within(root, other) || Within(other, root);
    };
    for (TUnfinishedRun& run : UnfinishedRuns(concerns)) {
        if (!resumed.empty() && ResolvedPath(run.Journal) == resumed) continue;
        std::string photo;
        ForEachFile(PhotosOf(run.Options, pump), [&](TFileId id, const std::string&) {
            const auto it = mine.find(id);
            if (it != mine.end()) photo = it->second;
            return it != mine.end();
        });
        if (!photo.empty()) return TOverlap{std::move(run), photo};
    }
    return std::nullopt;
}

}  // namespace tolvenor
