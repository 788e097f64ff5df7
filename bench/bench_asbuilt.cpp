// The splice matrix, the dashboard and the as-built package's speed, for a
// job of 100 closures x 288 positions (28,800 plan rows) with 50,000 placed
// records (every position once, the rest re-splices), in an SQLite archive
// and on a PostgreSQL server started for the run, offscreen:
//  - the matrix window showing a 288-position closure, from the choice in
//    its closure list to the window painted (target <= 100 ms), against
//    the floor of reading that closure's positions alone;
//  - the dashboard read and painted (target <= 500 ms), against the floor
//    of stepping through the job's placement rows;
//  - the whole as-built package as a zip and as a folder (target <= 60 s
//    and <= 400 MiB of memory), against the floor of copying and zipping
//    the same record bytes (AsBuiltPackageBench, where it is built in).
//
//   bench_asbuilt [placed] [runs]   (defaults 50000, 10)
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
#include "JobSequence.h"
#include "JobStore.h"
#include "PgServer.h"
#include "SpliceMatrixModel.h"
#include "TFrmJobDashboard.h"
#include "TFrmSpliceMatrix.h"

#include <QApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kClosures = 100;
constexpr int kTrays = 24;
constexpr int kSlots = 12;
const QString kJob = QStringLiteral("Bench");

// Two 288-fibre cables a closure, fibre n to fibre n.
QList<TPlanRow> Plan()
{
    QList<TPlanRow> rows;
    for (int c = 1; c <= kClosures; ++c)
        for (int t = 1; t <= kTrays; ++t)
            for (int s = 1; s <= kSlots; ++s) {
                const int fibre = (t - 1) * kSlots + s;
                rows.append({{QStringLiteral("C%1").arg(c), t, s},
                             {QStringLiteral("K%1").arg(c), fibre, QStringLiteral("K%1").arg(c + 1), fibre},
                             PlanType::Splice});
            }
    return rows;
}

// One in fifteen fails; a record of about the size a splicer sends.
QByteArray Record(int i, QRandomGenerator &random)
{
    const QDateTime time = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(i) * 37);
    const bool fails = random.bounded(15) == 0;
    const double loss = fails ? 0.11 + random.bounded(30) / 100.0 : random.bounded(9) / 100.0;
    return RecordBytes("J" + QByteArray::number(i), time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1(),
                       Params({{"EstimationLoss", QByteArray::number(loss, 'f', 2)}}));
}

void Fill(TArchive &archive, int placed)
{
    TJobStore(archive.Connection()).CreateJob(kJob, {0.10, std::nullopt});
    TJobStore(archive.Connection()).ImportPlan(kJob, Plan());
    const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(kJob);
    QRandomGenerator random(17);
    constexpr int kBatch = 5000;
    for (int start = 0; start < placed; start += kBatch) {
        QList<TArchiveInput> records;
        QList<QByteArray> events;
        for (int i = start; i < std::min(placed, start + kBatch); ++i) {
            TArchiveInput input;
            input.fileBytes = Record(i, random);
            const TCdtInfo fields = ParseRecordText(input.fileBytes);
            input.origin.fileName = RecordFileName(fields.Name, fields.DateTime);
            input.origin.sourceFolder = QStringLiteral("/bench");
            input.origin.sourcePc = QStringLiteral("bench");
            records.append(input);
            TJobEvent event = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
            event.record = TJobRecordRef::FromFile(input.fileBytes, input.origin.fileName);
            event.point = PlacementPointAt(job, job.plan.at(i % job.plan.size()).position);
            event.atMs += i;
            events << event.ToBytes();
        }
        archive.StoreBatch(records);
        StoreJobEvents(archive.Connection(), events);
        std::fprintf(stderr, "\r  placing: %d of %d", std::min(placed, start + kBatch), placed);
    }
    std::fprintf(stderr, "\n");
}

// The matrix window as a user brings a closure up, and the dashboard, each
// against what it must read at least.
void MeasureWindows(const TArchiveSettings &settings, int placed, int runs, const char *backend)
{
    QWidget main;
    TAsBuiltWindows windows(&main);
    windows.SetArchive(settings, nullptr);
    windows.ShowMatrix(kJob);
    TFrmSpliceMatrix *matrix = windows.MatrixWindow();
    std::vector<double> shown, read;
    for (int run = 0; run < runs; ++run) {
        const QString closure = QStringLiteral("C%1").arg(2 + run * 37 % (kClosures - 1));
        QElapsedTimer clock;
        clock.start();
        {
            TArchive archive(settings);
            TArchiveJobSource source(archive.Connection());
            if (ReadPositions(source, kJob, closure).size() != kTrays * kSlots)
                qFatal("a closure without its 288 positions");
        }
        read.push_back(Ms(clock));
        clock.restart();
        windows.ChooseClosure(closure);
        matrix->repaint();
        shown.push_back(Ms(clock));
        if (matrix->Closure() != closure || matrix->Model()->Matrix().RowCount() != kTrays * kSlots)
            qFatal("the matrix shows another closure");
    }
    std::printf("  %s: the matrix window showing a closure of %d positions median %.0f ms, max %.0f ms (target "
                "100 ms: %.2f of it; %.1f x reading its positions alone, %.0f ms)\n",
                backend, kTrays * kSlots, Median(shown), *std::max_element(shown.begin(), shown.end()),
                Median(shown) / 100.0, Median(shown) / Median(read), Median(read));
    matrix->close();

    std::vector<double> drawn, everything;
    for (int run = 0; run < std::max(1, runs / 2); ++run) {
        QElapsedTimer clock;
        clock.start();
        {
            // What the dashboard must read at least: the job's placement
            // rows, stepped through without a value taken.
            TArchive archive(settings);
            QSqlQuery rows = archive.Connection().Exec(
                QStringLiteral("SELECT closure, tray, slot, technician, splicer, record_time_ms, placed_at_ms, "
                               "estimation_loss, result FROM job_placements WHERE job_id = (SELECT id FROM jobs WHERE "
                               "name = ?)"),
                {kJob});
            qint64 count = 0;
            while (rows.next())
                ++count;
            if (count != placed)
                qFatal("the job's placements are not all there");
        }
        everything.push_back(Ms(clock));
        clock.restart();
        windows.ShowDashboard(kJob);
        windows.DashboardWindow()->repaint();
        drawn.push_back(Ms(clock));
        if (windows.DashboardWindow()->View->Figures().progress.size() != kClosures)
            qFatal("the dashboard misses closures");
    }
    std::printf("  %s: the dashboard read and painted median %.0f ms, max %.0f ms (target 500 ms: %.2f of it; %.2f x "
                "stepping through the job's placement rows alone, %.0f ms)\n",
                backend, Median(drawn), *std::max_element(drawn.begin(), drawn.end()), Median(drawn) / 500.0,
                Median(drawn) / Median(everything), Median(everything));
    // Where the dashboard's time goes, for the record.
    {
        TArchive archive(settings);
        TArchiveJobSource source(archive.Connection());
        QElapsedTimer clock;
        clock.start();
        const QList<TClosureCounts> counts = source.Counts(kJob);
        const double countsMs = Ms(clock);
        clock.restart();
        const QList<TAttempt> attempts = source.Attempts(source.Definition(kJob, QStringLiteral(" ")));
        const double attemptsMs = Ms(clock);
        clock.restart();
        const TDashboardFigures figures = ReadDashboardFigures(archive.Connection(), kJob);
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

    std::printf("A job of %d closures x %d positions with %d placed records\n", kClosures, kTrays * kSlots, placed);
    for (const auto &[settings, name] : {std::pair{sqlite, "SQLite"}, std::pair{postgres, "PostgreSQL"}}) {
        {
            TArchive archive(settings);
            Fill(archive, placed);
        }
        MeasureWindows(settings, placed, runs, name);
#ifdef BENCH_PACKAGE
        MeasureAsBuiltPackage(settings, kJob, scratch.path(), name);
#endif
    }
    return 0;
}
