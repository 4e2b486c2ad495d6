// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main window set up for a run and the progress window that notes what
// it shows after each step, for the tests of runs started from the windows.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <functional>
#include <string>

#include "batch/run_fixture.h"
#include "imaging/jpeg_codec.h"
#include "recorders.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"
#include "ui/windows.h"
#include "windows_fixture.h"

namespace uitest {

using tolvenor::TFileProgress;
using tolvenor::TMainWindow;

// The progress window, noting what it shows after each step of the run.
class WatchedProgress : public tolvenor::TProgressWindow {
public:
    QStringList seen;
    int finished = 0;
    std::function<void(const TFileProgress&)> on_before;
    std::function<void(const TFileProgress&)> on_after;

    void BeforeFile(const TFileProgress& progress) override {
        TProgressWindow::BeforeFile(progress);
        seen << Snapshot("before");
        if (on_before) on_before(progress);
    }
    void AfterFile(const TFileProgress& progress) override {
        TProgressWindow::AfterFile(progress);
        seen << Snapshot("after");
        if (on_after) on_after(progress);
    }
    void RunFinished(const tolvenor::TRunEnd& end) override {
        ++finished;
        TProgressWindow::RunFinished(end);
    }

    QString Text(const char* label) const { return Control<QLabel>(this, label)->text(); }
    QString Counts() const {
        const auto* bar = Control<QProgressBar>(this, "progressBar");
        return QString("total %1 done %2 left %3 bar %4/%5")
            .arg(Text("totalCount"), Text("turnedCount"), Text("leftCount"))
            .arg(bar->value())
            .arg(bar->maximum());
    }
    QString Snapshot(const char* step) const {
        return QString("%1: %2 close=%3 progress=%4 main=%5")
            .arg(step, Counts())
            .arg(Control<QPushButton>(this, "closeButton")->isEnabled())
            .arg(isVisible())
            .arg(tolvenor::MainWindow->isVisible());
    }
};

inline QSize JpegSize(const std::string& path) {
    const auto bytes = testkit::ReadBytes(path);
    const auto header = tolvenor::ReadJpegHeader(bytes.data(), bytes.size());
    return {header.width, header.height};
}

inline void PostClick(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// Saves a picture of `window` where the build keeps what a person may want
// to look at (TOLVENOR_ARTEFACTS), when it names a folder.
inline void SaveArtefact(QWidget& window, const QString& name) {
    const QString folder = qEnvironmentVariable("TOLVENOR_ARTEFACTS");
    if (folder.isEmpty()) return;
    QVERIFY(QDir().mkpath(folder));
    const QPixmap picture = window.grab();
    QCOMPARE(picture.size(), window.size() * picture.devicePixelRatio());
    QVERIFY(picture.save(folder + "/" + name));
}

// Two photos of 40 x 24 below `photos`, one of them in a subfolder, and the
// main window set to turn them a quarter to the right into `out`.
struct RunScene {
    uitest::TestPlatform platform;
    std::string photos = platform.dir / "photos";
    std::string out = platform.dir / "out";
    TMainWindow main;
    WatchedProgress progress;

    RunScene() {
        runtest::WriteJpeg(photos + "/a.jpg", 1);
        runtest::WriteJpeg(photos + "/sub/b.jpg", 2);
        Control<QLineEdit>(&main, "sourceFolderEdit")->setText(QString::fromStdString(photos));
        Control<QCheckBox>(&main, "includeSubfoldersCheck")->setChecked(true);
        Control<QRadioButton>(&main, "otherFolderRadio")->setChecked(true);
        Control<QLineEdit>(&main, "outputFolderEdit")->setText(QString::fromStdString(out));
        main.show();
    }
    void Start() { Control<QPushButton>(&main, "startButton")->click(); }
};

}  // namespace uitest
