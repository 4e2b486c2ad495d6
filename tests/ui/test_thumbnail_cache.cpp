// SPDX-License-Identifier: GPL-3.0-or-later
// The shared thumbnail cache: names as file managers compute them, PNGs
// with the keys and modes the standard asks, and tiles taken back only
// while the file is unchanged.
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QtTest>

#include "testkit/testkit.h"
#include "ui/platform.h"
#include "ui/thumbnail_cache.h"

using tolvenor::TThumbnailCache;
using tolvenor::TThumbnailSize;

namespace {

mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

QByteArray MTimeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return QByteArray::number(static_cast<qlonglong>(st.st_mtim.tv_sec));
}

void MoveMTime(const QString& path, int seconds) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += seconds;
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

QImage Tile(int width, int height) {
    QImage tile(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) tile.setPixel(x, y, qRgb(x * 2, y * 2, 90));
    return tile;
}

}  // namespace

class ThumbnailCacheTest : public QObject {
    Q_OBJECT

private slots:
    void uriAsTheDesktopWritesIt_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("uri");
        QTest::newRow("plain") << "/home/jens/photos/me.png" << QByteArray("file:///home/jens/photos/me.png");
        QTest::newRow("kept") << "/a/!$&'()*+,-.:=@_~.jpg" << QByteArray("file:///a/!$&'()*+,-.:=@_~.jpg");
        QTest::newRow("escaped") << QString::fromUtf8("/tmp/a b/\xc3\xa9t\xc3\xa9#1;[x]%?.jpg")
                                 << QByteArray("file:///tmp/a%20b/%C3%A9t%C3%A9%231%3B%5Bx%5D%25%3F.jpg");
        QTest::newRow("cleaned") << "/tmp/x/../y/./z.jpg" << QByteArray("file:///tmp/y/z.jpg");
    }
    void uriAsTheDesktopWritesIt() {
        QFETCH(QString, path);
        QFETCH(QByteArray, uri);
        QCOMPARE(tolvenor::ThumbnailUri(path), uri);
    }

    void placesAreTheHashOfTheUri() {
        // The standard's own example.
        const TThumbnailCache cache("/home/jens/.cache/thumbnails");
        QCOMPARE(cache.PathFor("/home/jens/photos/me.png", TThumbnailSize::Normal),
                 QString("/home/jens/.cache/thumbnails/normal/c6ee772d9e49320e97ec29a7eb5b1697.png"));
        QCOMPARE(cache.PathFor("/home/jens/photos/me.png", TThumbnailSize::Large),
                 QString("/home/jens/.cache/thumbnails/large/c6ee772d9e49320e97ec29a7eb5b1697.png"));
        QCOMPARE(cache.FailurePathFor("/home/jens/photos/me.png"),
                 QString("/home/jens/.cache/thumbnails/fail/tolvenor-%1/c6ee772d9e49320e97ec29a7eb5b1697.png")
                     .arg(tolvenor::kApplicationVersion));
    }

    void rootFollowsTheCacheHome() {
        {
            const testkit::ScopedEnv env("XDG_CACHE_HOME", "/var/tmp/elsewhere");
            QCOMPARE(TThumbnailCache::DefaultRoot(), QString("/var/tmp/elsewhere/thumbnails"));
        }
        const testkit::ScopedEnv env("XDG_CACHE_HOME", " ");
        QCOMPARE(TThumbnailCache::DefaultRoot(), QDir::homePath() + "/.cache/thumbnails");
    }

    void aStoredTileCarriesItsKeysAndModes() {
        const testkit::TempDir dir;
        const QString photo = QString::fromStdString(dir / "photo.jpg");
        testkit::WriteJpegFile(photo.toStdString(), testkit::PhotoLikeBitmap(320, 240));
        const TThumbnailCache cache(QString::fromStdString(dir / "cache/thumbnails"));
        QVERIFY(cache.Store(photo, TThumbnailSize::Normal, Tile(128, 96), QSize(320, 240)));

        const QString place = cache.PathFor(photo, TThumbnailSize::Normal);
        QVERIFY(QFile::exists(place));
        QCOMPARE(ModeOf(place), mode_t{0600});
        QCOMPARE(ModeOf(cache.Root()), mode_t{0700});
        QCOMPARE(ModeOf(cache.Root() + "/normal"), mode_t{0700});
        QCOMPARE(QDir(cache.Root() + "/normal").entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(place).fileName()});

        QImageReader reader(place);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage stored = reader.read();
        QCOMPARE(stored.text("Thumb::URI").toLatin1(), tolvenor::ThumbnailUri(photo));
        QCOMPARE(stored.text("Thumb::MTime").toLatin1(), MTimeOf(photo));
        QCOMPARE(stored.text("Thumb::Image::Width"), QString("320"));
        QCOMPARE(stored.text("Thumb::Image::Height"), QString("240"));
        QCOMPARE(stored.text("Thumb::Size"), QString::number(QFileInfo(photo).size()));
        QVERIFY(stored.hasAlphaChannel());

        const std::optional<QImage> found = cache.Find(photo, TThumbnailSize::Normal);
        QVERIFY(found);
        QCOMPARE(found->convertToFormat(QImage::Format_RGB32), Tile(128, 96));
        QVERIFY(!cache.Find(photo, TThumbnailSize::Large));
    }

    void aChangedFileMakesItsTileStale() {
        const testkit::TempDir dir;
        const QString photo = QString::fromStdString(dir / "photo.jpg");
        testkit::WriteJpegFile(photo.toStdString(), testkit::PhotoLikeBitmap(64, 48));
        const TThumbnailCache cache(QString::fromStdString(dir / "thumbnails"));
        QVERIFY(cache.Store(photo, TThumbnailSize::Large, Tile(64, 48)));
        QVERIFY(cache.Find(photo, TThumbnailSize::Large));
        MoveMTime(photo, 10);
        QVERIFY(!cache.Find(photo, TThumbnailSize::Large));
        // Made again, it is taken again, over the stale one.
        QVERIFY(cache.Store(photo, TThumbnailSize::Large, Tile(64, 48)));
        QVERIFY(cache.Find(photo, TThumbnailSize::Large));

        // A tile of another file at its place is not taken.
        const QString other = QString::fromStdString(dir / "other.jpg");
        QFile::copy(photo, other);
        QVERIFY(cache.Store(other, TThumbnailSize::Large, Tile(64, 48)));
        QFile::remove(cache.PathFor(photo, TThumbnailSize::Large));
        QVERIFY(QFile::rename(cache.PathFor(other, TThumbnailSize::Large), cache.PathFor(photo, TThumbnailSize::Large)));
        QVERIFY(!cache.Find(photo, TThumbnailSize::Large));
    }

    void aFailureIsRecordedForThisVersion() {
        const testkit::TempDir dir;
        const QString photo = QString::fromStdString(dir / "broken.jpg");
        testkit::WriteBytes(photo.toStdString(), {0xFF, 0xD8, 0xFF});
        const TThumbnailCache cache(QString::fromStdString(dir / "thumbnails"));
        QVERIFY(!cache.Failure(photo));
        QVERIFY(cache.StoreFailure(photo, "its data is too short for its size"));
        QCOMPARE(cache.Failure(photo), std::optional<QString>("its data is too short for its size"));
        const QString place = cache.FailurePathFor(photo);
        QCOMPARE(ModeOf(place), mode_t{0600});
        QCOMPARE(ModeOf(QFileInfo(place).path()), mode_t{0700});
        QCOMPARE(ModeOf(cache.Root() + "/fail"), mode_t{0700});
        QCOMPARE(QImage(place).text("Thumb::URI").toLatin1(), tolvenor::ThumbnailUri(photo));
        MoveMTime(photo, -5);
        QVERIFY(!cache.Failure(photo));
    }

    void whatCannotBeStoredIsRefused() {
        const testkit::TempDir dir;
        const QString photo = QString::fromStdString(dir / "photo.jpg");
        testkit::WriteJpegFile(photo.toStdString(), testkit::PhotoLikeBitmap(64, 48));
        const TThumbnailCache cache(QString::fromStdString(dir / "thumbnails"));
        QVERIFY(!cache.Store(photo, TThumbnailSize::Normal, Tile(129, 20)));  // larger than the size
        QVERIFY(!cache.Store(photo, TThumbnailSize::Normal, QImage()));
        QVERIFY(!cache.Store(QString::fromStdString(dir / "missing.jpg"), TThumbnailSize::Normal, Tile(8, 8)));
        // The cache's own files are never thumbnailed.
        QVERIFY(cache.Store(photo, TThumbnailSize::Normal, Tile(8, 8)));
        QVERIFY(!cache.Store(cache.PathFor(photo, TThumbnailSize::Normal), TThumbnailSize::Normal, Tile(8, 8)));
        // A cache folder that cannot be made.
        testkit::WriteBytes(dir / "file", {1});
        QVERIFY(!TThumbnailCache(QString::fromStdString(dir / "file/thumbnails"))
                     .Store(photo, TThumbnailSize::Normal, Tile(8, 8)));
    }
};

QTEST_MAIN(ThumbnailCacheTest)
#include "test_thumbnail_cache.moc"
