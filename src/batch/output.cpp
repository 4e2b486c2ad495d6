// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/output.h"

#include "base/paths.h"

namespace tolvenor {

void MirrorFolders(const std::string& root, const TPathList& folders, const std::string& outputFolder) {
    const std::string base = IncludeTrailingPathDelimiter(outputFolder);
    for (const std::string& folder : folders) {
        if (folder.size() <= root.size()) continue;
        std::string relative = folder.substr(root.size());
        relative.pop_back();
        ForceDirectories(base + relative);
    }
}

std::string MakeOutputPath(const std::string& source, const std::string& root, const TBatchOptions& options) {
    switch (options.FileOption) {
        case TFileOption::Replace: return source;
        case TFileOption::RenameBeside: {
            if (options.InsertBefore) return ExtractFilePath(source) + options.InsertedText + ExtractFileName(source);
            const std::string ext = ExtractFileExt(source);
            return source.substr(0, source.size() - ext.size()) + options.InsertedText + ext;
        }
        case TFileOption::OtherFolder:
            return IncludeTrailingPathDelimiter(options.OutputFolder) + source.substr(root.size());
        default: return {};
    }
}

}  // namespace tolvenor
