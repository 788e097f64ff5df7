// The records archive's speed, on both back ends (an SQLite file, and a
// PostgreSQL server started here with its usual durable settings):
//  - importing a folder of record files (target: 100,000 in <= 15 s into
//    SQLite, <= 30 s into PostgreSQL), against the floor of merely reading
//    those files;
//  - "failing splices in a date range" over 1,000,000 archived records, as
//    the records table asks it (count, first page, summary, histogram
//    values; target <= 100 ms), against the floor of one round trip;
//  - what archiving a saved record adds to a transfer step (Submit on the
//    window's thread; target <= 5 ms), against the floor of saving the
//    record file itself.
//
//   bench_archive [files] [archived] [runs]   (defaults 100000, 1000000, 20)
#include "BenchFigures.h"
#include "Archive.h"
#include "ArchiveSupport.h"
#include "ArchiveWriter.h"
#include "ByteFiles.h"
#include "PgServer.h"
#include "TFileList.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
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

// Splices over two years, about one in twelve failing, a few fiber types.
QByteArray Record(int i, QRandomGenerator &random)
{
    const QDateTime time = QDateTime(QDate(2023, 1, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(i) * 63);
    const bool fails = random.bounded(12) == 0;
    const double loss = fails ? 0.11 + random.bounded(40) / 100.0 : random.bounded(9) / 100.0;
    static const QByteArray types[] = {"SM", "SM", "SM", "MM", "DS", "NZ"};
    return RecordBytes("S" + QByteArray::number(i), time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1(),
                       Params({{"FiberType", types[random.bounded(6)]},
                               {"EstimationLoss", QByteArray::number(loss, 'f', 2)},
                               {"LeftFiberCleaveAngle", QByteArray::number(random.bounded(10) / 10.0, 'f', 1)},
                               {"RightFiberCleaveAngle", QByteArray::number(random.bounded(10) / 10.0, 'f', 1)},
                               {"Arc1Time", QByteArray::number(random.bounded(400))},
                               {"StretchTest", "1"}}));
}

QByteArray FileNameOf(const QByteArray &bytes)
{
    const TCdtInfo record = ParseRecordText(bytes);
    return RecordFileName(record.Name, record.DateTime);
}

void MakeFolder(const QString &dir, int count)
{
    QRandomGenerator random(7);
    const QByteArray base = NativePath(dir) + '/';
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = Record(i, random);
        std::FILE *file = std::fopen((base + FileNameOf(bytes)).constData(), "wb");
        if (!file || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) != size_t(bytes.size())
            || std::fclose(file) != 0)
            qFatal("cannot write into %s", qPrintable(dir));
    }
}

// Reading every record file of the folder, as an import must.
double ReadFloorMs(const QString &dir)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray base = NativePath(dir) + '/';
    qint64 bytes = 0;
    for (const QByteArray &name : TFileList::ReadDirectory(dir))
        bytes += ReadWholeFile(base + name).size();
    if (bytes == 0)
        qFatal("nothing read");
    return Ms(clock);
}

// Brings the archive to `total` records with generated ones, in large
// batches; not measured.
void Fill(TArchive &archive, int from, int total)
{
    QRandomGenerator random(11);
    for (int start = from; start < total; start += 5000) {
        QList<TArchiveInput> batch;
        for (int i = start; i < std::min(total, start + 5000); ++i) {
            TArchiveInput input;
            input.fileBytes = Record(i, random);
            input.origin.fileName = FileNameOf(input.fileBytes);
            input.origin.sourceFolder = QStringLiteral("/bench");
            input.origin.sourcePc = QStringLiteral("bench");
            batch.append(input);
        }
        archive.StoreBatch(batch);
        std::fprintf(stderr, "\r  filling: %d of %d", std::min(total, start + 5000), total);
    }
    std::fprintf(stderr, "\n");
    // As a server in use has it: autovacuum has noted the new rows'
    // statistics and which pages hold only visible rows.
    if (!archive.Connection().IsSqlite())
        archive.Connection().Exec(QStringLiteral("VACUUM ANALYZE records"));
}

// What the records table asks when the user picks "only failing" and a
// month: count, the first page in date-time order, the summary, the loss
// values for the histogram.
void MeasureQueries(TArchive &archive, int runs, const char *backend)
{
    std::vector<double> total, floor, counting, paging, summing;
    for (int run = 0; run < runs; ++run) {
        TReportFilter filter;
        filter.onlyFailing = true;
        const QDate month = QDate(2023, 1, 1).addMonths(run % 24);
        filter.from = QDateTime(month, QTime(0, 0), Qt::UTC);
        filter.to = QDateTime(month.addMonths(1), QTime(0, 0), Qt::UTC).addMSecs(-1);

        QElapsedTimer clock;
        clock.start();
        archive.Connection().Scalar(QStringLiteral("SELECT 1"));
        floor.push_back(Ms(clock));

        clock.restart();
        QElapsedTimer part;
        part.start();
        const qint64 count = archive.Count(filter);
        counting.push_back(Ms(part));
        part.restart();
        const QList<TArchiveRow> page = archive.Page(filter, TReportSort{ReportColumn::DateTime, Qt::AscendingOrder}, 0, 100);
        paging.push_back(Ms(part));
        part.restart();
        const TArchiveSummary summary = archive.Summary(filter);
        const auto &losses = summary.losses;
        summing.push_back(Ms(part));
        total.push_back(Ms(clock));
        if (run == 0)
            std::printf("  %s: a month holds %lld failing splices (page %lld, %lld loss values)\n", backend,
                        static_cast<long long>(count), static_cast<long long>(page.size()),
                        static_cast<long long>(losses.size()));
        if (summary.count != count)
            qFatal("summary and count disagree");
    }
    const double m = Median(total);
    std::printf("  %s: failing splices in a month of %lld records: median %.1f ms, max %.1f ms "
                "(target 100 ms: %.2f of it; %.0f x a round trip of %.3f ms)\n",
                backend, static_cast<long long>(archive.Count({})), m, Max(total), m / 100.0, m / Median(floor),
                Median(floor));
    std::printf("  %s: of which count %.1f ms, first page %.1f ms, summary and histogram %.1f ms (medians)\n",
                backend, Median(counting), Median(paging), Median(summing));
}

// Submit's cost on the calling thread while the worker writes, against
// saving the record file (what the transfer step does anyway).
void MeasureSubmit(const TArchiveSettings &settings, const QString &scratch, int count, const char *backend)
{
    TArchiveWriter writer(settings);
    writer.Start();
    QRandomGenerator random(13);
    std::vector<double> submit, save;
    const QByteArray base = NativePath(scratch) + '/';
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = Record(5000000 + i, random);
        QElapsedTimer clock;
        clock.start();
        WriteFileAtomically(base + "record.txt", bytes);
        save.push_back(Ms(clock));
        clock.restart();
        writer.Submit(bytes, FileNameOf(bytes), scratch);
        submit.push_back(Ms(clock));
        QCoreApplication::processEvents();
    }
    QElapsedTimer drain;
    drain.start();
    WaitUntil([&] { return writer.Waiting() == 0; }, 120000);
    std::printf("  %s: Submit median %.3f ms, max %.3f ms (target 5 ms: %.3f of it); saving the file "
                "itself median %.3f ms (Submit = %.3f of it); all %d archived %.0f ms after the last\n",
                backend, Median(submit), Max(submit), Max(submit) / 5.0, Median(save), Median(submit) / Median(save),
                count, Ms(drain));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int archived = argc > 2 ? std::max(files, std::atoi(argv[2])) : 1000000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;

    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("Rec"));
    QDir().mkpath(folder);
    std::printf("Making %d record files...\n", files);
    MakeFolder(folder, files);
    ReadFloorMs(folder); // once for the page cache, as after a transfer
    const double floor = ReadFloorMs(folder);

    PgServer server(/*durable=*/true);
    if (!server.ok())
        qFatal("PostgreSQL: %s", qPrintable(server.error()));
    server.createDatabase(QStringLiteral("bench"));

    TArchiveSettings sqlite;
    sqlite.sqliteFile = scratch.filePath(QStringLiteral("archive.sqlite"));
    const TArchiveSettings postgres =
        ServerArchiveSettings(server, QStringLiteral("bench"), scratch.filePath(QStringLiteral("queue.sqlite")));

    std::printf("Import of %d record files (floor: reading them, %.0f ms)\n", files, floor);
    for (const auto &[settings, name, target] :
         {std::tuple{sqlite, "SQLite", 15000.0}, std::tuple{postgres, "PostgreSQL", 30000.0}}) {
        TArchive archive(settings);
        QElapsedTimer clock;
        clock.start();
        const TImportResult result = archive.ImportFolder(folder);
        const double ms = Ms(clock);
        std::printf("  %s: %.0f ms for %lld stored (target %.0f ms: %.2f of it; %.1f x the floor)\n", name, ms,
                    static_cast<long long>(result.stored), target * files / 100000.0, ms / (target * files / 100000.0),
                    ms / floor);
    }

    std::printf("Queries over %d archived records\n", archived);
    for (const auto &[settings, name] : {std::pair{sqlite, "SQLite"}, std::pair{postgres, "PostgreSQL"}}) {
        TArchive archive(settings);
        Fill(archive, files, archived);
        MeasureQueries(archive, runs, name);
    }

    std::printf("Archiving during a transfer (500 records, one at a time)\n");
    MeasureSubmit(sqlite, scratch.path(), 500, "SQLite");
    MeasureSubmit(postgres, scratch.path(), 500, "PostgreSQL");
    return 0;
}
