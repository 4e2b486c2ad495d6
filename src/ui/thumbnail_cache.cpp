// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/thumbnail_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ui/platform.h"

namespace tolvenor {

namespace {

constexpr char kUriKey[] = "Thumb::URI";
constexpr char kMTimeKey[] = "Thumb::MTime";
constexpr char kFailureKey[] = "X-Tolvenor::Failure";

QString CleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!$&'()*+,-./:=@_~", c) != nullptr;
}

// Makes every missing folder from the root down to `folder`, 0700 each.
bool MakeFolders(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    for (qsizetype at = path.indexOf('/', 1); ; at = path.indexOf('/', at + 1)) {
        const QByteArray part = at < 0 ? path : path.left(at);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (at < 0) break;
    }
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `bytes` put at `target` whole or not at all: written to a temporary file
// beside it (mkstemp makes it 0600), then renamed over it.
bool WriteAtomically(const QString& target, const QByteArray& bytes) {
    QByteArray temporary = QFile::encodeName(target) + ".tolvenor-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool written = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        done += n;
    }
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.constData(), QFile::encodeName(target).constData()) == 0) return true;
    ::unlink(temporary.constData());
    return false;
}

}  // namespace

int ThumbnailSide(TThumbnailSize size) { return size == TThumbnailSize::Large ? 256 : 128; }

QByteArray ThumbnailUri(const QString& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray uri = "file://";
    for (const char byte : QFile::encodeName(CleanAbsolute(path))) {
        const auto c = static_cast<unsigned char>(byte);
        if (Unreserved(c)) {
            uri += byte;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

TThumbnailCache::TThumbnailCache(QString root) : root_(QDir::cleanPath(std::move(root))) {}

QString TThumbnailCache::DefaultRoot() {
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME").trimmed();
    return (cache.isEmpty() ? QDir::homePath() + "/.cache" : cache) + "/thumbnails";
}

QString TThumbnailCache::Place(const QString& folder, const QByteArray& uri) const {
    return root_ + '/' + folder + '/' + QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
}

QString TThumbnailCache::PathFor(const QString& file, TThumbnailSize size) const {
    return Place(size == TThumbnailSize::Large ? "large" : "normal", ThumbnailUri(file));
}

QString TThumbnailCache::FailurePathFor(const QString& file) const {
    return Place(QStringLiteral("fail/tolvenor-") + kApplicationVersion, ThumbnailUri(file));
}

std::optional<TThumbnailCache::TSource> TThumbnailCache::Source(const QString& file) const {
    const QString absolute = CleanAbsolute(file);
    if (absolute.startsWith(root_ + '/')) return std::nullopt;
    const QByteArray name = QFile::encodeName(absolute);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || ::access(name.constData(), R_OK) != 0) return std::nullopt;
    return TSource{ThumbnailUri(absolute), QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_sec)),
                   static_cast<qint64>(st.st_size)};
}

std::optional<QImage> TThumbnailCache::Matching(const QString& place, const TSource& source) const {
    // Qt's reader takes keys with a colon apart before the pixels are read,
    // so the keys are checked on the decoded tile (a few kilobytes).
    QImage image = QImageReader(place, "png").read();
    if (image.isNull() || image.text(kUriKey).toLatin1() != source.uri ||
        image.text(kMTimeKey).toLatin1() != source.mtime)
        return std::nullopt;
    return image;
}

std::optional<QImage> TThumbnailCache::Find(const QString& file, TThumbnailSize size) const {
    const std::optional<TSource> source = Source(file);
    if (!source) return std::nullopt;
    return Matching(PathFor(file, size), *source);
}

std::optional<QString> TThumbnailCache::Failure(const QString& file) const {
    const std::optional<TSource> source = Source(file);
    if (!source) return std::nullopt;
    const std::optional<QImage> record = Matching(FailurePathFor(file), *source);
    if (!record) return std::nullopt;
    return record->text(kFailureKey);
}

bool TThumbnailCache::Write(const QString& place, const TSource& source, QImage image) const {
    if (!MakeFolders(QFileInfo(place).path())) return false;
    image.setText(kUriKey, QString::fromLatin1(source.uri));
    image.setText(kMTimeKey, QString::fromLatin1(source.mtime));
    image.setText("Thumb::Size", QString::number(source.bytes));
    image.setText("Thumb::Mimetype", "image/jpeg");
    image.setText("Software", QString(kApplicationTitle) + " " + kApplicationVersion);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) && WriteAtomically(place, png);
}

bool TThumbnailCache::Store(const QString& file, TThumbnailSize size, const QImage& tile, QSize original) const {
    const std::optional<TSource> source = Source(file);
    const int side = ThumbnailSide(size);
    if (!source || tile.isNull() || tile.width() > side || tile.height() > side) return false;
    // Eight bits a channel with alpha, as the standard asks.
    QImage image = tile.convertToFormat(QImage::Format_ARGB32);
    if (original.isValid()) {
        image.setText("Thumb::Image::Width", QString::number(original.width()));
        image.setText("Thumb::Image::Height", QString::number(original.height()));
    }
    return Write(PathFor(file, size), *source, std::move(image));
}

bool TThumbnailCache::StoreFailure(const QString& file, const QString& reason) const {
    const std::optional<TSource> source = Source(file);
    if (!source) return false;
    QImage empty(1, 1, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    empty.setText(kFailureKey, reason);
    return Write(FailurePathFor(file), *source, std::move(empty));
}

}  // namespace tolvenor
