/*
 * Builds the job the benchmarks measure, going through the same stores and plan reader as real
 * data. MakeBenchJob comes first: it creates the job, imports the generated plan and places
 * records on its splice positions. The trace and photo functions then add to that job by its name,
 * so they need it to exist. Record contents, trace curves and photo noise come from fixed seeds or
 * constants, so each back end is given the same material.
 */
#include "BenchJob.h"

#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "JobSequence.h"
#include "JobPhotos.h"
#include "JobStore.h"
#include "JobTraceStore.h"
#include "OtdrTestSupport.h"
#include "PlanFile.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

const QString kBenchJob = QStringLiteral("Bench");

QByteArray BenchPlanCsv()
{
    QByteArray csv = "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type\r\n";
    for (int c = 1; c <= kBenchClosures; ++c)
        for (int t = 1; t <= kBenchTrays; ++t)
            for (int s = 1; s <= kBenchSlots; ++s) {
                // Fibres count on through the trays: tray 3 slot 5 is fibre 29, and tray 24 slot
                // 12 is fibre 288.
                const int fibre = (t - 1) * kBenchSlots + s;
                // Trays 4, 8, 12, 16, 20 and 24 each give up slot 12 as spare and tray 24 slot 11
                // is express, which leaves 281 splices in a closure and 28,100 in the job.
                const char *type = s == 12 && t % 4 == 0 ? "spare" : (t == kBenchTrays && s == 11 ? "express" : "");
                // Closure c joins cable K(c) to K(c+1) at the same fibre number, so K2 leaves C1
                // and enters C2 and the closures form one chain.
                csv += "C" + QByteArray::number(c) + ',' + QByteArray::number(t) + ',' + QByteArray::number(s) + ",K"
                       + QByteArray::number(c) + "," + QByteArray::number(fibre) + ",K" + QByteArray::number(c + 1) + ","
                       + QByteArray::number(fibre) + ',' + type + "\r\n";
            }
    return csv;
}

QByteArray BenchRecord(int i, QRandomGenerator &random)
{
    // Records lie 37 seconds apart, so record 100 is stamped 09:01:40. The cast keeps a large i
    // from overflowing int.
    const QDateTime time = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(i) * 37);
    const bool fails = random.bounded(15) == 0;
    // A failing loss is 0.11 to 0.40 and a passing one 0.00 to 0.08, on either side of the job's
    // limit of 0.10. The values come from the caller's generator, so they depend on the order of
    // calls and not on i alone.
    const double loss = fails ? 0.11 + random.bounded(30) / 100.0 : random.bounded(9) / 100.0;
    return RecordBytes("J" + QByteArray::number(i), time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1(),
                       Params({{"EstimationLoss", QByteArray::number(loss, 'f', 2)}}));
}

void PlaceBenchRecords(TArchive &archive, const TJobDefinition &job, int placed)
{
    // Only splice rows take records. The plan needs at least one when placed is above zero, since
    // the index below is taken modulo this list's size.
    QList<TJobPosition> positions;
    for (const TPlanRow &row : job.plan)
        if (row.type == PlanType::Splice)
            positions << row.position;
    // One generator serves all batches, so the batch size has no effect on the records made.
    QRandomGenerator random(17);
    constexpr int kBatch = 5000;
    for (int start = 0; start < placed; start += kBatch) {
        QList<TArchiveInput> records;
        QList<QByteArray> events;
        for (int i = start; i < std::min(placed, start + kBatch); ++i) {
            TArchiveInput input;
            input.fileBytes = BenchRecord(i, random);
            // The name and time are parsed back from the bytes, so the file name agrees with the
            // record's content.
            const TCdtInfo fields = ParseRecordText(input.fileBytes);
            input.origin.fileName = RecordFileName(fields.Name, fields.DateTime);
            input.origin.sourceFolder = QStringLiteral("/bench");
            input.origin.sourcePc = QStringLiteral("bench");
            records.append(input);
            TJobEvent event = NewJobEvent(JobEventKind::Place, job.name, NewJobKey());
            event.record = TJobRecordRef::FromFile(input.fileBytes, input.origin.fileName);
            // With 28,100 splice positions, record 28,100 returns to the first one, so 50,000
            // records give 21,900 positions a second attempt.
            event.point = PlacementPointAt(job, positions.at(i % positions.size()));
            // Adding i puts a later record's event after an earlier one even when both start from
            // the same atMs, so a re-splice is later than the splice it follows.
            event.atMs += i;
            events << event.ToBytes();
        }
        // Records go in before the events that refer to them.
        archive.StoreBatch(records);
        StoreJobEvents(archive.Connection(), events);
        std::fprintf(stderr, "\r  placing: %d of %d", std::min(placed, start + kBatch), placed);
    }
    std::fprintf(stderr, "\n");
    // Refreshes PostgreSQL's planner statistics and visibility map after the bulk load, rather
    // than leaving that to autovacuum during the measurements. VACUUM cannot run inside a
    // transaction block, so none may be open here.
    if (!archive.Connection().IsSqlite())
        archive.Connection().Exec(QStringLiteral("VACUUM ANALYZE"));
}

void MakeBenchJob(TArchive &archive, int placed)
{
    QTemporaryDir scratch;
    const QString planPath = scratch.filePath(QStringLiteral("plan.csv"));
    WriteBytes(planPath, BenchPlanCsv());
    TJobStore(archive.Connection()).CreateJob(kBenchJob, {0.10, std::nullopt});
    TJobStore(archive.Connection()).ImportPlan(kBenchJob, ReadPlanFile(planPath).rows);
    // The definition is read only after the import, because its plan rows supply the positions.
    PlaceBenchRecords(archive, TArchiveJobSource(archive.Connection()).Definition(kBenchJob), placed);
}

QStringList MakeBenchTraces(const QString &folder, int count)
{
    // 20 km at a metre a point, a splice event every 2 km: the size of an
    // instrument's file of a short span.
    constexpr double kLengthM = 20000;
    QList<TMadeEvent> events;
    // Gives nine splices, at 2,000 to 18,000 m; the loop stops short of the fibre's end, which is
    // added below as an event of its own.
    for (double at = 2000; at < kLengthM; at += 2000)
        events.append({at, 0.04, 0});
    events.append({kLengthM, 0, -14, true});
    TSorTrace trace = MadeTrace(2, events, kLengthM, 1.0);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // Each cable takes 288 traces before the next begins: trace 287 is K2 fibre 288, trace 288
        // is K3 fibre 1, and trace 999 is K5 fibre 136. From trace 28,512 on, location B would be
        // C101, which the plan does not have.
        const int cable = 2 + i / (kBenchTrays * kBenchSlots);
        const int fibre = 1 + i % (kBenchTrays * kBenchSlots);
        // Only these labels change between files; the curve and its events are shared by all.
        TSorGeneral &g = trace.EditGeneral();
        g.cableId = "K" + QByteArray::number(cable);
        g.fibreId = QByteArray::number(fibre);
        g.locationA = "C" + QByteArray::number(cable - 1);
        g.locationB = "C" + QByteArray::number(cable);
        paths << QStringLiteral("%1/K%2-%3.sor").arg(folder).arg(cable).arg(fibre);
        WriteSorFile(paths.last(), trace);
    }
    return paths;
}

void ImportBenchTraces(TArchive &archive, const QStringList &paths)
{
    TTraceImportOptions options;
    options.progress = [](qint64 done, qint64 total) {
        if (done % 100 == 0 || done == total)
            std::fprintf(stderr, "\r  importing traces: %lld of %lld", static_cast<long long>(done),
                         static_cast<long long>(total));
    };
    const QList<TTraceImported> imported = TJobTraceStore(archive.Connection()).Import(kBenchJob, paths, options);
    std::fprintf(stderr, "\n");
    // Import reports failures per file, so each outcome is checked; one missing trace would make
    // the package smaller than the one meant to be measured.
    for (const TTraceImported &i : imported)
        if (i.outcome == TraceImportOutcome::Failed)
            qFatal("a trace was not imported: %s", qPrintable(i.error));
}

void AddBenchPhotos(TArchive &archive, const QString &folder)
{
    // 500 photos of about 5 MB each, 5 per closure: one JPEG of noise (it
    // hardly compresses, as a camera's photo of a closure), each copy made
    // another file by bytes after its end, which a JPEG reader ignores.
    constexpr int kPhotos = 500;
    QImage image(2700, 1650, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Unsigned arithmetic wraps at 32 bits, and the fixed start gives the same noise in
            // every run.
            seed = seed * 1664525u + 1013904223u;
            // Format_RGB32 expects the top byte to be 0xFF.
            line[x] = seed | 0xFF000000u;
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    QDir().mkpath(folder);
    QHash<QString, QStringList> byClosure;
    for (int i = 0; i < kPhotos; ++i) {
        const QString path = QStringLiteral("%1/photo-%2.jpg").arg(folder).arg(i, 3, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || file.write(QByteArray::number(i)) <= 0)
            qFatal("cannot write %s", qPrintable(path));
        // Photos 0, 100, 200, 300 and 400 go to C1, photo 1 and its like to C2, and so on.
        byClosure[QStringLiteral("C%1").arg(1 + i % kBenchClosures)] << path;
    }
    std::fprintf(stderr, "  adding %d photos of %.1f MB\n", kPhotos, jpeg.size() / 1e6);
    TJobPhotoStore store(archive.Connection());
    // The options name a single closure, so each closure needs its own Add. QHash has no fixed
    // order, so the closures may be filled in a different order from run to run.
    for (auto it = byClosure.cbegin(); it != byClosure.cend(); ++it) {
        TPhotoAddOptions options;
        options.closure = it.key();
        for (const TPhotoAdded &added : store.Add(kBenchJob, it.value(), options))
            if (added.outcome == PhotoAddOutcome::Failed)
                qFatal("a photo was not added: %s", qPrintable(added.error));
    }
}
