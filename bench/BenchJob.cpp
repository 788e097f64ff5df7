#include "BenchJob.h"

#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "JobSequence.h"
#include "JobStore.h"
#include "PlanFile.h"
#include "TestSupport.h"

#include <QDateTime>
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
                const int fibre = (t - 1) * kBenchSlots + s;
                const char *type = s == 12 && t % 4 == 0 ? "spare" : (t == kBenchTrays && s == 11 ? "express" : "");
                csv += "C" + QByteArray::number(c) + ',' + QByteArray::number(t) + ',' + QByteArray::number(s) + ",K"
                       + QByteArray::number(c) + "," + QByteArray::number(fibre) + ",K" + QByteArray::number(c + 1) + ","
                       + QByteArray::number(fibre) + ',' + type + "\r\n";
            }
    return csv;
}

QByteArray BenchRecord(int i, QRandomGenerator &random)
{
    const QDateTime time = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC).addSecs(qint64(i) * 37);
    const bool fails = random.bounded(15) == 0;
    const double loss = fails ? 0.11 + random.bounded(30) / 100.0 : random.bounded(9) / 100.0;
    return RecordBytes("J" + QByteArray::number(i), time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1(),
                       Params({{"EstimationLoss", QByteArray::number(loss, 'f', 2)}}));
}

void PlaceBenchRecords(TArchive &archive, const TJobDefinition &job, int placed)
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
            input.fileBytes = BenchRecord(i, random);
            const TCdtInfo fields = ParseRecordText(input.fileBytes);
            input.origin.fileName = RecordFileName(fields.Name, fields.DateTime);
            input.origin.sourceFolder = QStringLiteral("/bench");
            input.origin.sourcePc = QStringLiteral("bench");
            records.append(input);
            TJobEvent event = NewJobEvent(JobEventKind::Place, job.name, NewJobKey());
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

void MakeBenchJob(TArchive &archive, int placed)
{
    QTemporaryDir scratch;
    const QString planPath = scratch.filePath(QStringLiteral("plan.csv"));
    WriteBytes(planPath, BenchPlanCsv());
    TJobStore(archive.Connection()).CreateJob(kBenchJob, {0.10, std::nullopt});
    TJobStore(archive.Connection()).ImportPlan(kBenchJob, ReadPlanFile(planPath).rows);
    PlaceBenchRecords(archive, TArchiveJobSource(archive.Connection()).Definition(kBenchJob), placed);
}
