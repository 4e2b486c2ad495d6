// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop's shared thumbnail cache, laid out as the freedesktop.org
// thumbnail standard says, so that file managers and this program share
// the work: <root>/normal or large/<MD5 of the file's URI>.png, a PNG
// carrying the URI and the file's modification time, taken back only while
// both still match. A file no thumbnail could be made of is recorded under
// <root>/fail/tolvenor-<version>/.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

namespace tolvenor {

enum class TThumbnailSize { Normal, Large };

// 128 or 256: the longer side of a tile of that size.
int ThumbnailSide(TThumbnailSize size);

// "file://" and the absolute, lexically clean path, each byte of it
// percent-encoded (upper-case hex) but for letters, digits and
// !$&'()*+,-./:=@_~, as GLib writes the URIs the desktop names files by.
QByteArray ThumbnailUri(const QString& path);

class TThumbnailCache {
public:
    // `root` is the cache's "thumbnails" folder.
    explicit TThumbnailCache(QString root = DefaultRoot());
    // $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails when that is unset
    // or blank.
    static QString DefaultRoot();
    const QString& Root() const { return root_; }

    QString PathFor(const QString& file, TThumbnailSize size) const;
    QString FailurePathFor(const QString& file) const;

    // The stored tile of `file` when there is one made from the file as it
    // is now (same URI, same modification time). Nothing for a file this
    // user cannot read, or one inside the cache itself.
    std::optional<QImage> Find(const QString& file, TThumbnailSize size) const;
    // Stores `tile` (at most the size's side each way), written to a
    // temporary file beside its place and renamed there, mode 0600, the
    // folders made 0700. `original` is the photo's displayed size, stored
    // when given. False when it cannot be stored.
    bool Store(const QString& file, TThumbnailSize size, const QImage& tile, QSize original = {}) const;
    // Records that no tile can be made of `file` as it is now, and why
    // (under a key of this program's own beside the standard's); Failure
    // gives that reason back while the file is unchanged.
    bool StoreFailure(const QString& file, const QString& reason) const;
    std::optional<QString> Failure(const QString& file) const;

private:
    // A file the cache may speak of: readable, outside the cache; its URI
    // and modification time in whole seconds.
    struct TSource {
        QByteArray uri;
        QByteArray mtime;
        qint64 bytes = 0;
    };
    std::optional<TSource> Source(const QString& file) const;
    QString Place(const QString& folder, const QByteArray& uri) const;
    std::optional<QImage> Matching(const QString& place, const TSource& source) const;
    bool Write(const QString& place, const TSource& source, QImage image) const;

    QString root_;
};

}  // namespace tolvenor
