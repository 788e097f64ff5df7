// Jobs' speed, on both back ends (an SQLite file, and a PostgreSQL server
// started here with its usual durable settings), for a job of 100 closures
// of 288 positions (28,800 plan rows) with 50,000 placed records:
//  - importing the plan from CSV (target <= 3 s), against the floor of
//    reading and parsing the file;
//  - one closure's positions with their statuses, as "job status --closure"
//    reads them (target <= 50 ms), against the floor of one round trip;
//  - the whole job's counts per closure (target <= 300 ms), against the
//    floor of reading the job's plan rows; and, for the record, every
//    position with its attempts, as the status view reads them;
//  - what placing adds to a record a transfer saves (the writer's follower
//    on the window's thread; target <= 5 ms), against the floor of saving
//    the record file itself.
//
//   bench_jobs [placed] [runs]   (defaults 50000, 10)
#include "BenchFigures.h"
#include "BenchJob.h"
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "ArchiveWriter.h"
#include "ByteFiles.h"
#include "JobArchiveEvents.h"
#include "JobPlacer.h"
#include "JobStore.h"
#include "PgServer.h"
#include "PlanFile.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Max(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

QByteArray FileNameOf(const QByteArray &bytes)
{
    const TCdtInfo record = ParseRecordText(bytes);
    return RecordFileName(record.Name, record.DateTime);
}

void MeasureImport(TArchive &archive, const QString &planPath, const char *backend)
{
    QElapsedTimer clock;
    clock.start();
    const TPlanFile floorPlan = ReadPlanFile(planPath);
    const double floor = Ms(clock);
    clock.restart();
    const TPlanFile plan = ReadPlanFile(planPath);
    const TPlanImportResult result = TJobStore(archive.Connection()).ImportPlan(kBenchJob, plan.rows);
    const double ms = Ms(clock);
    std::printf("  %s: plan import of %lld rows %.0f ms (target 3000 ms: %.2f of it; %.1f x the floor of reading and "
                "parsing the file, %.0f ms)\n",
                backend, static_cast<long long>(result.added), ms, ms / 3000.0, ms / floor, floor);
    (void)floorPlan;
}

void MeasureReads(TArchive &archive, int runs, const char *backend)
{
    TArchiveJobSource source(archive.Connection());
    std::vector<double> closure, whole, everything, trip, planFloor;
    qint64 positions = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        archive.Connection().Scalar(QStringLiteral("SELECT 1"));
        trip.push_back(Ms(clock));

        clock.restart();
        const QString name = QStringLiteral("C%1").arg(1 + run * 37 % kBenchClosures);
        const QList<TPositionState> states = ReadPositions(source, kBenchJob, name);
        closure.push_back(Ms(clock));

        clock.restart();
        QSqlQuery plan = archive.Connection().Exec(
            QStringLiteral("SELECT closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b, type FROM job_plan "
                           "WHERE job_id = (SELECT id FROM jobs WHERE name = ?)"),
            {kBenchJob});
        qint64 rows = 0;
        while (plan.next())
            rows += plan.value(2).toInt() > 0 ? 1 : 0;
        planFloor.push_back(Ms(clock));

        clock.restart();
        TStatusCounts total;
        const QList<TClosureCounts> counts = source.Counts(kBenchJob, &total);
        whole.push_back(Ms(clock));
        positions = total.positions;

        clock.restart();
        const QList<TPositionState> all = ReadPositions(source, kBenchJob);
        everything.push_back(Ms(clock));
        if (all.size() != positions)
            qFatal("the counts and the positions disagree");
        if (counts.size() != kBenchClosures || states.size() < kBenchTrays * kBenchSlots || rows != kBenchClosures * kBenchTrays * kBenchSlots)
            qFatal("unexpected counts");
    }
    std::printf("  %s: one closure's status median %.1f ms, max %.1f ms (target 50 ms: %.2f of it; %.0f x a round "
                "trip of %.3f ms)\n",
                backend, Median(closure), Max(closure), Median(closure) / 50.0, Median(closure) / Median(trip),
                Median(trip));
    std::printf("  %s: the whole job's counts (%lld positions) median %.0f ms, max %.0f ms (target 300 ms: %.2f of "
                "it; %.1f x reading the plan's rows, %.0f ms)\n",
                backend, static_cast<long long>(positions), Median(whole), Max(whole), Median(whole) / 300.0,
                Median(whole) / Median(planFloor), Median(planFloor));
    std::printf("  %s: every position with its attempts, as the status view and the CSV read them, median %.0f ms\n",
                backend, Median(everything));
}

// Submit's cost on the calling thread with a record placed as it goes, and
// without, against saving the record file.
void MeasurePlacing(const TArchiveSettings &settings, const TJobDefinition &job, const QString &scratch, int count,
                    const char *backend)
{
    QRandomGenerator random(23);
    const QByteArray base = NativePath(scratch) + '/';
    std::vector<double> placing, plain, save;
    for (const bool place : {false, true}) {
        TArchiveWriter writer(settings);
        writer.SetEventStore(JobArchiveEvents());
        TJobPlacer placer;
        // Past the closure's last splice too, so that every record is placed.
        TPlacingRules rules;
        rules.extra = true;
        placer.Start(job, PlacementPointAt(job, job.plan.first().position), {}, rules);
        if (place)
            writer.SetRecordFollower([&](const QByteArray &bytes, const QByteArray &fileName) {
                const TPlaceResult placed =
                    placer.Place(TJobRecordRef::FromFile(bytes, fileName), JudgeRecordFile(bytes, job.limit));
                return placed.event ? QList<QByteArray>{placed.event->ToBytes()} : QList<QByteArray>{};
            });
        writer.Start();
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = BenchRecord(9000000 + i + (place ? count : 0), random);
            QElapsedTimer clock;
            clock.start();
            WriteFileAtomically(base + "record.txt", bytes);
            if (place)
                save.push_back(Ms(clock));
            clock.restart();
            writer.Submit(bytes, FileNameOf(bytes), scratch);
            (place ? placing : plain).push_back(Ms(clock));
            QCoreApplication::processEvents();
        }
        WaitUntil([&] { return writer.Waiting() == 0; }, 120000);
    }
    std::printf("  %s: Submit with the record placed median %.3f ms, max %.3f ms (target: adds at most 5 ms; it adds "
                "%.3f ms to the median of %.3f ms without, max %.3f); saving the file itself median %.3f ms "
                "(placing = %.2f of it)\n",
                backend, Median(placing), Max(placing), Median(placing) - Median(plain), Median(plain), Max(plain),
                Median(save), (Median(placing) - Median(plain)) / Median(save));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int placed = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    const QString planPath = scratch.filePath(QStringLiteral("plan.csv"));
    WriteBytes(planPath, BenchPlanCsv());

    PgServer server(/*durable=*/true);
    if (!server.ok())
        qFatal("PostgreSQL: %s", qPrintable(server.error()));
    server.createDatabase(QStringLiteral("bench"));
    TArchiveSettings sqlite;
    sqlite.sqliteFile = scratch.filePath(QStringLiteral("archive.sqlite"));
    const TArchiveSettings postgres =
        ServerArchiveSettings(server, QStringLiteral("bench"), scratch.filePath(QStringLiteral("queue.sqlite")));

    std::printf("A job of %d closures x %d positions with %d placed records\n", kBenchClosures, kBenchTrays * kBenchSlots, placed);
    for (const auto &[settings, name] : {std::pair{sqlite, "SQLite"}, std::pair{postgres, "PostgreSQL"}}) {
        TJobDefinition job;
        {
            TArchive archive(settings);
            TJobStore(archive.Connection()).CreateJob(kBenchJob, {0.10, std::nullopt});
            MeasureImport(archive, planPath, name);
            job = TArchiveJobSource(archive.Connection()).Definition(kBenchJob);
            PlaceBenchRecords(archive, job, placed);
            MeasureReads(archive, runs, name);
        }
        MeasurePlacing(settings, job, scratch.path(), 300, name);
    }
    return 0;
}
