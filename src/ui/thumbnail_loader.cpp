// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/thumbnail_loader.h"

#include <QFile>
#include <cstdint>
#include <new>

#include "base/errors.h"
#include "base/file_io.h"
#include "imaging/thumbnail.h"

namespace tolvenor {

struct TThumbnailLoader::TQueue {
    std::mutex lock;
    // Each waiting file's priority and the order it was asked in, which
    // breaks ties: the first asked goes first.
    std::map<QString, std::pair<int, std::uint64_t>> waiting;
    std::map<QString, bool> taken;  // in work or done
    std::uint64_t asked = 0;
    int working = 0;
    bool held = false;
};

TThumbnailLoader::TThumbnailLoader(TThumbnailCache cache, TThumbnailSize size, int threads, QObject* parent)
    : QObject(parent), cache_(std::move(cache)), size_(size), queue_(std::make_unique<TQueue>()) {
    if (threads > 0) pool_.setMaxThreadCount(threads);
}

TThumbnailLoader::~TThumbnailLoader() {
    {
        const std::lock_guard guard(queue_->lock);
        queue_->waiting.clear();
        queue_->held = true;
    }
    pool_.waitForDone();
}

void TThumbnailLoader::Request(const std::vector<std::pair<QString, int>>& files) {
    {
        const std::lock_guard guard(queue_->lock);
        for (const auto& [file, priority] : files) {
            if (queue_->taken.count(file)) continue;
            const auto it = queue_->waiting.find(file);
            if (it != queue_->waiting.end())
                it->second.first = priority;
            else
                queue_->waiting.emplace(file, std::pair{priority, queue_->asked++});
        }
    }
    StartWorkers();
}

void TThumbnailLoader::Clear() {
    const std::lock_guard guard(queue_->lock);
    queue_->waiting.clear();
    std::erase_if(queue_->taken, [](const auto& entry) { return !entry.second; });
}

void TThumbnailLoader::Hold(bool held) {
    {
        const std::lock_guard guard(queue_->lock);
        queue_->held = held;
    }
    StartWorkers();
}

int TThumbnailLoader::Waiting() const {
    const std::lock_guard guard(queue_->lock);
    return static_cast<int>(queue_->waiting.size());
}

void TThumbnailLoader::StartWorkers() {
    const std::lock_guard guard(queue_->lock);
    while (!queue_->held && queue_->working < pool_.maxThreadCount() &&
           queue_->working < static_cast<int>(queue_->waiting.size())) {
        ++queue_->working;
        pool_.start([this] { Work(); });
    }
}

void TThumbnailLoader::Work() {
    for (;;) {
        QString file;
        {
            const std::lock_guard guard(queue_->lock);
            if (queue_->held || queue_->waiting.empty()) {
                --queue_->working;
                return;
            }
            auto best = queue_->waiting.begin();
            for (auto it = best; it != queue_->waiting.end(); ++it)
                if (it->second.first > best->second.first ||
                    (it->second.first == best->second.first && it->second.second < best->second.second))
                    best = it;
            file = best->first;
            queue_->waiting.erase(best);
            queue_->taken[file] = false;
        }
        Make(file);
        const std::lock_guard guard(queue_->lock);
        if (const auto it = queue_->taken.find(file); it != queue_->taken.end()) it->second = true;
    }
}

void TThumbnailLoader::Make(const QString& file) {
    QImage tile;
    QSize original;
    QString failure;
    bool read = false;  // the file itself, not the cache
    std::optional<TEdgeFacts> edges;
    if (const std::optional<QImage> cached = cache_.Find(file, size_)) {
        tile = *cached;
        original = QSize(tile.text("Thumb::Image::Width").toInt(), tile.text("Thumb::Image::Height").toInt());
    } else if (const std::optional<QString> known = cache_.Failure(file)) {
        failure = *known;
    } else {
        read = give_edges_;
        try {
            const std::vector<std::uint8_t> bytes = ReadWholeFile(QFile::encodeName(file).toStdString());
            if (read) edges = EdgeFactsOf(bytes.data(), bytes.size());
            const TThumbnail made = MakeThumbnail(bytes.data(), bytes.size(), ThumbnailSide(size_));
            if (made.Picture.Empty()) {
                failure = QString::fromStdString(made.Failure);
                cache_.StoreFailure(file, failure);
            } else {
                const TBitmap& p = made.Picture;
                tile = QImage(p.Data(), p.Width(), p.Height(), static_cast<qsizetype>(p.RowBytes()),
                              QImage::Format_BGR888)
                           .copy();
                original = QSize(made.Width, made.Height);
                // A photo cut short is shown as it is but not kept: the
                // rest of it may still be on its way.
                if (!made.EndedEarly) cache_.Store(file, size_, tile, original);
            }
        } catch (const Exception& e) {
            failure = QString::fromStdString(e.what());
        } catch (const std::bad_alloc&) {
            failure = "there is not enough memory for it";
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, file, tile, original, failure, read, edges] {
            if (read) emit EdgesRead(file, edges);
            emit Finished(file, tile, original, failure);
        },
        Qt::QueuedConnection);
}

}  // namespace tolvenor
