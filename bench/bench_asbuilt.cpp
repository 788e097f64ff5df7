// The splice matrix, the dashboard and the as-built package's speed, for the
// job of the jobs benchmark (BenchJob.h: 100 closures x 288 positions,
// 28,800 plan rows) with 50,000 placed records, in an SQLite archive
// and on a PostgreSQL server started for the run, offscreen:
//  - the matrix window showing a 288-position closure, from the choice in
//    its closure list to the window painted (target <= 50 ms), against
//    the floor of reading that closure's positions alone on a connection
//    already open (the windows keep theirs);
//  - the dashboard read and painted (target <= 300 ms), against the floor
//    of stepping through the job's placement rows on an open connection;
//  - then, with 1,000 OTDR traces imported into the job (and the photos
//    AddBenchPhotos adds), the whole as-built package as a zip and as a
//    folder (target <= 2 x the floor of copying and zipping the same record
//    bytes, and <= 400 MiB of memory; AsBuiltPackageBench, where it is
//    built in).
//
//   bench_asbuilt [placed] [runs] [windows|package] [SQLite|PostgreSQL]
//   (defaults 50000, 10, both parts ("both"), both back ends)
#if __has_include("AsBuiltPackageBench.h")
#include "AsBuiltPackageBench.h"
#define BENCH_PACKAGE 1
#endif
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "AsBuiltReads.h"
#include "AsBuiltWindows.h"
#include "BenchFigures.h"
#include "BenchJob.h"
#include "JobSequence.h"
#include "JobStore.h"
#include "PgServer.h"
#include "SpliceMatrixModel.h"
#include "TFrmJobDashboard.h"
#include "TFrmSpliceMatrix.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double kMatrixTargetMs = 50;
constexpr double kDashboardTargetMs = 300;
constexpr int kTraces = 1000;

// The matrix window as a user brings a closure up, and the dashboard, each
// against what it must read at least.
void MeasureWindows(const TArchiveSettings &settings, int placed, int runs, const char *backend)
{
    QWidget main;
    TAsBuiltWindows windows(&main);
    windows.SetArchive(settings, nullptr);
    windows.ShowMatrix(kBenchJob);
    TFrmSpliceMatrix *matrix = windows.MatrixWindow();
    std::vector<double> shown, read;
    TArchive floorArchive(settings);
    for (int run = 0; run < runs; ++run) {
        const QString closure = QStringLiteral("C%1").arg(2 + run * 37 % (kBenchClosures - 1));
        QElapsedTimer clock;
        clock.start();
        {
            TArchiveJobSource source(floorArchive.Connection());
            if (ReadPositions(source, kBenchJob, closure).size() != kBenchTrays * kBenchSlots)
                qFatal("a closure without its 288 positions");
        }
        read.push_back(Ms(clock));
        clock.restart();
        windows.ChooseClosure(closure);
        matrix->repaint();
        shown.push_back(Ms(clock));
        if (matrix->Closure() != closure || matrix->Model()->Matrix().RowCount() != kBenchTrays * kBenchSlots)
            qFatal("the matrix shows another closure");
    }
    std::printf("  %s: the matrix window showing a closure of %d positions median %.0f ms, max %.0f ms (target "
                "%.0f ms: %.2f of it; %.1f x reading its positions alone, %.0f ms)  %s\n",
                backend, kBenchTrays * kBenchSlots, Median(shown), *std::max_element(shown.begin(), shown.end()),
                kMatrixTargetMs, Median(shown) / kMatrixTargetMs, Median(shown) / Median(read), Median(read),
                Median(shown) <= kMatrixTargetMs ? "ok" : "OVER");
    matrix->close();

    std::vector<double> drawn, everything;
    for (int run = 0; run < std::max(1, runs / 2); ++run) {
        QElapsedTimer clock;
        clock.start();
        {
            // What the dashboard must read at least: the job's placement
            // rows, stepped through without a value taken.
            QSqlQuery rows = floorArchive.Connection().Exec(
                QStringLiteral("SELECT closure, tray, slot, technician, splicer, record_time_ms, placed_at_ms, "
                               "estimation_loss, result FROM job_placements WHERE job_id = (SELECT id FROM jobs WHERE "
                               "name = ?)"),
                {kBenchJob});
            qint64 count = 0;
            while (rows.next())
                ++count;
            if (count != placed)
                qFatal("the job's placements are not all there");
        }
        everything.push_back(Ms(clock));
        clock.restart();
        windows.ShowDashboard(kBenchJob);
        windows.DashboardWindow()->repaint();
        drawn.push_back(Ms(clock));
        if (windows.DashboardWindow()->View->Figures().progress.size() != kBenchClosures)
            qFatal("the dashboard misses closures");
    }
    std::printf("  %s: the dashboard read and painted median %.0f ms, max %.0f ms (target %.0f ms: %.2f of it; %.2f x "
                "stepping through the job's placement rows alone, %.0f ms)  %s\n",
                backend, Median(drawn), *std::max_element(drawn.begin(), drawn.end()), kDashboardTargetMs,
                Median(drawn) / kDashboardTargetMs, Median(drawn) / Median(everything), Median(everything),
                Median(drawn) <= kDashboardTargetMs ? "ok" : "OVER");
    // Where the dashboard's time goes, for the record.
    {
        TArchive archive(settings);
        TArchiveJobSource source(archive.Connection());
        QElapsedTimer clock;
        clock.start();
        const QList<TClosureCounts> counts = source.Counts(kBenchJob);
        const double countsMs = Ms(clock);
        clock.restart();
        const QList<TAttempt> attempts = source.Attempts(source.Definition(kBenchJob, QStringLiteral(" ")));
        const double attemptsMs = Ms(clock);
        clock.restart();
        const TDashboardFigures figures = ReadDashboardFigures(archive.Connection(), kBenchJob);
        const double allMs = Ms(clock);
        clock.restart();
        windows.DashboardWindow()->View->SetFigures(figures);
        windows.DashboardWindow()->repaint();
        std::printf("  %s: of the dashboard, the counts per closure %.0f ms, every attempt %.0f ms (%lld), all its "
                    "figures %.0f ms, painting %.0f ms\n",
                    backend, countsMs, attemptsMs, static_cast<long long>(attempts.size()), allMs, Ms(clock));
        (void)counts;
    }
    windows.CloseAll();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int placed = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    // One part alone, for a quicker run while working on it.
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    const QByteArray backend = argc > 4 ? QByteArray(argv[4]) : QByteArray();
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    PgServer server(/*durable=*/true);
    if (!server.ok())
        qFatal("PostgreSQL: %s", qPrintable(server.error()));
    server.createDatabase(QStringLiteral("bench"));
    TArchiveSettings sqlite;
    sqlite.sqliteFile = scratch.filePath(QStringLiteral("archive.sqlite"));
    const TArchiveSettings postgres =
        ServerArchiveSettings(server, QStringLiteral("bench"), scratch.filePath(QStringLiteral("queue.sqlite")));

    std::printf("A job of %d closures x %d positions with %d placed records\n", kBenchClosures, kBenchTrays * kBenchSlots, placed);
    // The same trace files for both back ends.
    QStringList traces;
    if (only != "windows") {
        const QString folder = scratch.filePath(QStringLiteral("traces"));
        QDir().mkpath(folder);
        traces = MakeBenchTraces(folder, kTraces);
    }
    for (const auto &[settings, name] : {std::pair{sqlite, "SQLite"}, std::pair{postgres, "PostgreSQL"}}) {
        if (!backend.isEmpty() && backend.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        {
            TArchive archive(settings);
            MakeBenchJob(archive, placed);
        }
        if (only != "package")
            MeasureWindows(settings, placed, runs, name);
#ifdef BENCH_PACKAGE
        if (only != "windows") {
            {
                TArchive archive(settings);
                ImportBenchTraces(archive, traces);
                AddBenchPhotos(archive, scratch.filePath(QStringLiteral("photos")));
            }
            std::printf("%s: %lld OTDR traces imported into the job\n", name, static_cast<long long>(traces.size()));
            MeasureAsBuiltPackage(settings, kBenchJob, scratch.path(), name);
        }
#endif
    }
    return 0;
}
