// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tiles made on worker threads while the window goes on: each asked-for
// file is taken from the shared cache when it holds a tile of the file as
// it is, made (and stored) otherwise. The waiting files are taken highest
// priority first, so the caller can keep the tiles nearest the visible
// part of the grid in front as the user scrolls.
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ui/edge_facts.h"
#include "ui/thumbnail_cache.h"

namespace tolvenor {

class TThumbnailLoader : public QObject {
    Q_OBJECT

public:
    // `threads` workers at most, the machine's cores when 0.
    TThumbnailLoader(TThumbnailCache cache, TThumbnailSize size, int threads = 0, QObject* parent = nullptr);
    // Drops what waits and waits for the tiles in work.
    ~TThumbnailLoader() override;

    // Asks for the files' tiles, or sets their priority when they are asked
    // for already (a tile in work or done is not made again).
    void Request(const std::vector<std::pair<QString, int>>& files);
    void Request(const QString& file, int priority) { Request({{file, priority}}); }
    // Drops the files that wait; tiles in work still finish.
    void Clear();
    // While held, no new tile is started: the caller can ask for many and
    // order them before the first is taken.
    void Hold(bool held);
    int Waiting() const;
    // Whether the photos read for their tiles also give their edge facts
    // (EdgesRead), so that a lossless check needs no second read. Set
    // before the first request.
    void GiveEdgeFacts(bool give) { give_edges_ = give; }

signals:
    // On the loader's thread, once a file's tile is there: `tile` (upright,
    // the photo's displayed size in `original`), or a null image and the
    // reason no tile can be made.
    void Finished(const QString& file, const QImage& tile, QSize original, const QString& failure);
    // Just before Finished, when edge facts are asked for and the file was
    // read for its tile (not taken from the cache): its facts, or nothing
    // when it could not be read.
    void EdgesRead(const QString& file, const std::optional<tolvenor::TEdgeFacts>& facts);

private:
    struct TQueue;
    void StartWorkers();
    void Work();
    void Make(const QString& file);

    TThumbnailCache cache_;
    TThumbnailSize size_;
    QThreadPool pool_;
    std::unique_ptr<TQueue> queue_;
    std::atomic<bool> give_edges_ = false;
};

}  // namespace tolvenor
