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
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "ArchiveWriter.h"
#include "ByteFiles.h"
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

constexpr int kClosures = 100;
constexpr int kTrays = 24;
constexpr int kSlots = 12;
const QString kJob = QStringLiteral("Bench");

double Max(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

// 100 closures of 24 trays of 12: slot 12 of every fourth tray is spare,
// slot 11 of the last tray express, every other position a splice of the
// next fibres of two 288-fibre cables.
QByteArray PlanCsv()
{
    QByteArray csv = "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type\r\n";
    for (int c = 1; c <= kClosures; ++c)
        for (int t = 1; t <= kTrays; ++t)
            for (int s = 1; s <= kSlots; ++s) {
                const int fibre = (t - 1) * kSlots + s;
                const char *type = s == 12 && t % 4 == 0 ? "spare" : (t == kTrays && s == 11 ? "express" : "");
                csv += "C" + QByteArray::number(c) + ',' + QByteArray::number(t) + ',' + QByteArray::number(s) + ",K"
                       + QByteArray::number(c) + "," + QByteArray::number(fibre) + ",K" + QByteArray::number(c + 1) + ","
                       + QByteArray::number(fibre) + ',' + type + "\r\n";
            }
    return csv;
}

QByteArray Record(int i, QRandomGenerator &random)
{
    const QDateTime time = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(i) * 37);
    const bool fails = random.bounded(15) == 0;
    const double loss = fails ? 0.11 + random.bounded(30) / 100.0 : random.bounded(9) / 100.0;
    return RecordBytes("J" + QByteArray::number(i), time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1(),
                       Params({{"EstimationLoss", QByteArray::number(loss, 'f', 2)}}));
}

QByteArray FileNameOf(const QByteArray &bytes)
{
    const TCdtInfo record = ParseRecordText(bytes);
    return RecordFileName(record.Name, record.DateTime);
}

// Places `placed` records in the job, position after position, the later
// ones re-splices of the first; not measured.
void Fill(TArchive &archive, const TJobDefinition &job, int placed)
{
    QList<TJobPosition> positions;
    for (const TPlanRow &row : job.plan)
        if (row.type == PlanType::Splice)
            positions << row.position;
    QRandomGenerator random(17);
    constexpr int kBatch = 5000;
    for (int start = 0; start < placed; start += kBatch) {
        QList<TArchiveInput> records;
        QList<QByteArray> events;
        for (int i = start; i < std::min(placed, start + kBatch); ++i) {
            TArchiveInput input;
            input.fileBytes = Record(i, random);
            input.origin.fileName = FileNameOf(input.fileBytes);
            input.origin.sourceFolder = QStringLiteral("/bench");
            input.origin.sourcePc = QStringLiteral("bench");
            records.append(input);
            TJobEvent event = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
            event.record = TJobRecordRef::FromFile(input.fileBytes, input.origin.fileName);
            event.point = PlacementPointAt(job, positions.at(i % positions.size()));
            event.atMs += i;
            events << event.ToBytes();
        }
        archive.StoreBatch(records);
        StoreJobEvents(archive.Connection(), events);
        std::fprintf(stderr, "\r  placing: %d of %d", std::min(placed, start + kBatch), placed);
    }
    std::fprintf(stderr, "\n");
    if (!archive.Connection().IsSqlite())
        archive.Connection().Exec(QStringLiteral("VACUUM ANALYZE"));
}

void MeasureImport(TArchive &archive, const QString &planPath, const char *backend)
{
    QElapsedTimer clock;
    clock.start();
    const TPlanFile floorPlan = ReadPlanFile(planPath);
    const double floor = Ms(clock);
    clock.restart();
    const TPlanFile plan = ReadPlanFile(planPath);
    const TPlanImportResult result = TJobStore(archive.Connection()).ImportPlan(kJob, plan.rows);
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
        const QString name = QStringLiteral("C%1").arg(1 + run * 37 % kClosures);
        const QList<TPositionState> states = ReadPositions(source, kJob, name);
        closure.push_back(Ms(clock));

        clock.restart();
        QSqlQuery plan = archive.Connection().Exec(
            QStringLiteral("SELECT closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b, type FROM job_plan "
                           "WHERE job_id = (SELECT id FROM jobs WHERE name = ?)"),
            {kJob});
        qint64 rows = 0;
        while (plan.next())
            rows += plan.value(2).toInt() > 0 ? 1 : 0;
        planFloor.push_back(Ms(clock));

        clock.restart();
        TStatusCounts total;
        const QList<TClosureCounts> counts = source.Counts(kJob, &total);
        whole.push_back(Ms(clock));
        positions = total.positions;

        clock.restart();
        const QList<TPositionState> all = ReadPositions(source, kJob);
        everything.push_back(Ms(clock));
        if (all.size() != positions)
            qFatal("the counts and the positions disagree");
        if (counts.size() != kClosures || states.size() < kTrays * kSlots || rows != kClosures * kTrays * kSlots)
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
        TJobPlacer placer;
        placer.Start(job, PlacementPointAt(job, job.plan.first().position));
        if (place)
            writer.SetRecordFollower([&](const QByteArray &bytes, const QByteArray &fileName) {
                return QList<QByteArray>{placer.Place(TJobRecordRef::FromFile(bytes, fileName)).ToBytes()};
            });
        writer.Start();
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = Record(9000000 + i + (place ? count : 0), random);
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
    WriteBytes(planPath, PlanCsv());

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
        TJobDefinition job;
        {
            TArchive archive(settings);
            TJobStore(archive.Connection()).CreateJob(kJob, {0.10, std::nullopt});
            MeasureImport(archive, planPath, name);
            job = TArchiveJobSource(archive.Connection()).Definition(kJob);
            Fill(archive, job, placed);
            MeasureReads(archive, runs, name);
        }
        MeasurePlacing(settings, job, scratch.path(), 300, name);
    }
    return 0;
}
