// SPDX-License-Identifier: GPL-3.0-or-later
// The tiles' loader: highest priority first, a reason for a broken file,
// the cache's tile taken when the file is unchanged.
#include <fcntl.h>
#include <sys/stat.h>

#include <QSignalSpy>
#include <QtTest>

#include "testkit/testkit.h"
#include "ui/thumbnail_loader.h"

using tolvenor::TBitmap;
using tolvenor::TColor;
using tolvenor::TThumbnailCache;
using tolvenor::TThumbnailLoader;
using tolvenor::TThumbnailSize;

namespace {

void WriteFlat(const std::string& path, int width, int height, TColor colour) {
    TBitmap b(width, height);
    b.Fill(colour);
    testkit::WriteJpegFile(path, b);
}

// The file names in the order their tiles came.
QStringList Order(const QSignalSpy& spy) {
    QStringList names;
    for (const QList<QVariant>& call : spy) names << QFileInfo(call[0].toString()).fileName();
    return names;
}

}  // namespace

class ThumbnailLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void tilesComeHighestPriorityFirst() {
        const testkit::TempDir dir;
        std::vector<std::pair<QString, int>> files;
        for (int k = 0; k < 6; ++k) {
            const std::string path = dir / ("p" + std::to_string(k) + ".jpg");
            WriteFlat(path, 300 + 10 * k, 200, TColor{200, 40, 40});
            files.emplace_back(QString::fromStdString(path), k);
        }
        TThumbnailLoader loader(TThumbnailCache(QString::fromStdString(dir / "thumbnails")), TThumbnailSize::Normal, 1);
        QSignalSpy spy(&loader, &TThumbnailLoader::Finished);
        loader.Hold(true);
        loader.Request(files);
        loader.Request(files[1].first, 100);  // scrolled into view
        QCOMPARE(loader.Waiting(), 6);
        loader.Hold(false);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 6, 60000);
        QCOMPARE(Order(spy), (QStringList{"p1.jpg", "p5.jpg", "p4.jpg", "p3.jpg", "p2.jpg", "p0.jpg"}));
        for (const QList<QVariant>& call : spy) {
            const QImage tile = call[1].value<QImage>();
            QCOMPARE(tile.width(), 128);
            QVERIFY(call[3].toString().isEmpty());
            QCOMPARE(call[2].toSize().height(), 200);
        }
        // Asked again, a tile is not made again.
        loader.Request(files);
        QCOMPARE(loader.Waiting(), 0);
    }

    void aBrokenFileGivesItsReasonAndTheCacheRemembersBoth() {
        const testkit::TempDir dir;
        const QString good = QString::fromStdString(dir / "good.jpg");
        const QString broken = QString::fromStdString(dir / "broken.jpg");
        WriteFlat(good.toStdString(), 400, 300, TColor{200, 40, 40});
        testkit::WriteBytes(broken.toStdString(), {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
        const TThumbnailCache cache(QString::fromStdString(dir / "thumbnails"));
        {
            TThumbnailLoader loader(cache, TThumbnailSize::Large);
            QSignalSpy spy(&loader, &TThumbnailLoader::Finished);
            loader.Request({{good, 1}, {broken, 0}});
            QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 60000);
            for (const QList<QVariant>& call : spy)
                if (call[0].toString() == broken) {
                    QVERIFY(call[1].value<QImage>().isNull());
                    QCOMPARE(call[3].toString(), QString("it is not a JPEG file"));
                } else {
                    QCOMPARE(call[1].value<QImage>().size(), QSize(256, 192));
                }
            QVERIFY(cache.Find(good, TThumbnailSize::Large));
            QCOMPARE(cache.Failure(broken), std::optional<QString>("it is not a JPEG file"));
        }
        // The photo's bytes change but its date does not: the cache's tile
        // (red) still stands for it, as it does for a file manager.
        struct stat before {};
        ::stat(good.toLocal8Bit().constData(), &before);
        WriteFlat(good.toStdString(), 400, 300, TColor{40, 40, 200});
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, good.toLocal8Bit().constData(), times, 0);
        TThumbnailLoader again(cache, TThumbnailSize::Large);
        QSignalSpy spy(&again, &TThumbnailLoader::Finished);
        again.Request(good, 0);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 60000);
        const QColor seen = spy[0][1].value<QImage>().pixelColor(128, 96);
        QVERIFY2(seen.red() > 150 && seen.blue() < 100, qPrintable(seen.name()));
        QCOMPARE(spy[0][2].toSize(), QSize(400, 300));
    }

    void aLoaderGoneWithFilesWaitingEndsCleanly() {
        const testkit::TempDir dir;
        std::vector<std::pair<QString, int>> files;
        for (int k = 0; k < 20; ++k) {
            const std::string path = dir / ("q" + std::to_string(k) + ".jpg");
            WriteFlat(path, 800, 600, TColor{90, 90, 90});
            files.emplace_back(QString::fromStdString(path), k);
        }
        auto loader = std::make_unique<TThumbnailLoader>(TThumbnailCache(QString::fromStdString(dir / "thumbnails")),
                                                         TThumbnailSize::Normal, 2);
        loader->Request(files);
        loader.reset();
        QCoreApplication::processEvents();
        // What was finished was stored whole: no temporary file is left.
        const QStringList left = QDir(QString::fromStdString(dir / "thumbnails/normal")).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left) QVERIFY2(name.endsWith(".png"), qPrintable(name));
    }
};

QTEST_MAIN(ThumbnailLoaderTest)
#include "test_thumbnail_loader.moc"
