// The web view's job page on the bench job (BenchJob.h: 100 closures x
// 288 positions) with 50,000 placed records, in an SQLite archive and on a
// PostgreSQL server started for the run, read in this process (no HTTP):
// the whole page (target <= 150 ms, as bench_serve measures it over the
// loopback) and each of its reads apart, to see where the time goes; each
// against a floor measured in the same run, a bare SELECT 1 on the same
// open connection.
//
//   bench_jobpage [placed] [runs]   (defaults 50000, 10)
#include "Archive.h"
#include "ArchiveConnection.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "AsBuiltReads.h"
#include "BenchFigures.h"
#include "BenchJob.h"
#include "ClosureAcceptance.h"
#include "PgServer.h"
#include "SpliceMatrix.h"
#include "WebChanges.h"
#include "pages/JobPageReads.h"
#include "pages/WebPages.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <tuple>

namespace {

constexpr double kJobTargetMs = 150;

double Timed(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(Ms(clock));
    }
    return Median(times);
}

void Measure(const TArchiveSettings &settings, const char *backend, int runs)
{
    TArchiveConnection connection(settings);
    TArchiveJobSource source(connection);
    const double floor = Timed(runs * 5, [&] { connection.Scalar(QStringLiteral("SELECT 1")); });
    std::printf("  %s: floor: SELECT 1 on the open connection median %.3f ms\n", backend, floor);
    const auto print = [&](const char *what, double ms) {
        std::printf("  %s: %-48s median %8.1f ms (%.0f x the floor)\n", backend, what, ms, ms / floor);
    };
    print("the job's change cursor", Timed(runs, [&] { JobChangeCursor(connection, kBenchJob); }));
    print("closures (definition without plan)", Timed(runs, [&] { source.Definition(kBenchJob, QStringLiteral(" ")); }));
    print("counts per closure", Timed(runs, [&] { source.Counts(kBenchJob); }));
    print("OTDR figures (no traces)", Timed(runs, [&] { ReadMatrixOtdr(source, kBenchJob, {}, {}); }));
    print("acceptance per closure", Timed(runs, [&] { ReadClosureAcceptances(connection, kBenchJob); }));
    print("the dashboard's figures", Timed(runs, [&] { ReadDashboardFigures(connection, kBenchJob); }));
    print("the page's reads (200 exceptions)", Timed(runs, [&] { ReadJobPageContent(connection, kBenchJob, 200); }));
    TWebContext context{connection, QString(), QByteArray(), true};
    const double page = Timed(runs, [&] { JobPage(context, kBenchJob); });
    std::printf("  %s: the job page median %.1f ms (target %.0f ms: %.2f of it; %.0f x the floor)  %s\n", backend, page,
                kJobTargetMs, page / kJobTargetMs, page / floor, page <= kJobTargetMs ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int placed = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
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
    std::printf("The job page of a job of %d closures x %d positions with %d placed records\n", kBenchClosures,
                kBenchTrays * kBenchSlots, placed);
    for (const auto &[settings, name] : {std::tuple{sqlite, "SQLite"}, std::tuple{postgres, "PostgreSQL"}}) {
        {
            TArchive archive(settings);
            MakeBenchJob(archive, placed);
        }
        Measure(settings, name, runs);
    }
    return 0;
}
