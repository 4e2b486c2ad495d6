// SPDX-License-Identifier: GPL-3.0-or-later
// The review window on a folder of photos, as a user meets it: the time
// from opening to the first screen of tiles, to every tile, the longest
// stall of the window's event loop meanwhile (a timer ticking every 5 ms,
// the largest gap between its ticks) and the process's peak memory.
// review_bench.sh makes the photos and runs it without and with the
// thumbnail cache.
//
// Usage: review_bench FOLDER CACHE_ROOT   (prints one line of figures)
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

#include "batch/options.h"
#include "ui/review_model.h"
#include "ui/review_window.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: review_bench FOLDER CACHE_ROOT\n");
        return 64;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tolvenor::TReviewWindow window{tolvenor::TThumbnailCache(QString::fromLocal8Bit(argv[2]))};
    window.resize(1000, 700);
    auto* grid = window.findChild<QListView*>("photoGrid");
    tolvenor::TReviewModel& model = window.Model();

    QElapsedTimer clock;
    qint64 opened = -1, last_tick = 0, longest_stall = 0, stall_end = 0, first_screen = -1, all = -1;
    std::vector<int> on_screen;  // the rows the first screen shows, once listed

    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // The first tick ends the opening (the window's first layout and
        // paint), which is no stall of the loading.
        if (opened < 0) opened = now;
        else if (now - last_tick > longest_stall) longest_stall = now - last_tick, stall_end = now;
        last_tick = now;
        if (window.Listing()) return;
        const auto loaded = [&](int row) { return model.index(row).data(tolvenor::TReviewModel::LoadedRole).toBool(); };
        if (first_screen < 0) {
            if (on_screen.empty()) {
                const QRect view = grid->viewport()->rect();
                for (int row = 0; row < grid->model()->rowCount(); ++row)
                    if (grid->visualRect(grid->model()->index(row, 0)).intersects(view)) on_screen.push_back(row);
            }
            if (std::all_of(on_screen.begin(), on_screen.end(), loaded)) first_screen = now;
        }
        if (first_screen >= 0 && model.LoadedCount() == model.rowCount()) {
            all = now;
            app.quit();
        }
    });

    tolvenor::TBatchOptions options;
    options.SourceFolder = argv[1];
    clock.start();
    window.Open(options);
    window.show();
    ticks.start();
    app.exec();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The processor time of the whole process: on a loaded machine the
    // times above grow while this one does not.
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf(
        "photos %d  opened %.2f s  first screen %.2f s (%zu tiles)  all tiles %.2f s  longest stall %lld ms (ending at %.2f s)  "
        "peak memory %ld MB  processor time %.1f s\n",
        model.rowCount(), opened / 1000.0, first_screen / 1000.0, on_screen.size(), all / 1000.0, static_cast<long long>(longest_stall),
        stall_end / 1000.0, usage.ru_maxrss / 1024, cpu);
    return 0;
}
