// Jobs in the archive on both back ends, an SQLite file and a real
// PostgreSQL server started by this program: a plan imported whole or not at
// all and counted on re-import, events stored once however often they are
// sent, what a job's ledger places read back per closure and for the whole
// job, and the archive writer keeping placements in order with their
// records, also through its local queue while the server is away.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveQueue.h"
#include "ArchiveSupport.h"
#include "ArchiveWriter.h"
#include "JobArchiveEvents.h"
#include "JobDefinitionLoad.h"
#include "JobPlacer.h"
#include "JobStatusReport.h"
#include "JobStore.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSysInfo>
#include <QtTest>

namespace {

TPlanRow Row(const QString &closure, int tray, int slot, int fibre, PlanType type = PlanType::Splice)
{
    return {{closure, tray, slot}, {QStringLiteral("K1"), fibre, QStringLiteral("K2"), fibre}, type};
}

QByteArray Record(int n, const QByteArray &loss = "0.02", int day = 1)
{
    return RecordBytes("R" + QByteArray::number(n), "2024/05/" + QByteArray::number(day).rightJustified(2, '0') + " 10:00:00",
                       Params({{"EstimationLoss", loss}}));
}

TJobRecordRef Ref(const QByteArray &bytes)
{
    const TCdtInfo record = ParseRecordText(bytes);
    return TJobRecordRef::FromFile(bytes, RecordFileName(record.Name, record.DateTime));
}

TJobEvent Placed(const QByteArray &bytes, const TJobPosition &at, const QByteArray &batch = {})
{
    TJobEvent e = NewJobEvent(JobEventKind::Place, QStringLiteral("J"), batch.isEmpty() ? NewJobKey() : batch);
    e.record = Ref(bytes);
    e.point.position = at;
    return e;
}

QList<TStored> Store(TArchive &archive, const QList<TJobEvent> &events)
{
    QList<QByteArray> bytes;
    for (const TJobEvent &e : events)
        bytes << e.ToBytes();
    return StoreJobEvents(archive.Connection(), bytes);
}

// "C1 T1 S2 pass R2" per position.
QStringList Positions(TArchive &archive, const QString &closure = {})
{
    TArchiveJobSource source(archive.Connection());
    QStringList lines;
    for (const TPositionState &s : ReadPositions(source, QStringLiteral("J"), closure)) {
        QString line = s.position.Text() + QLatin1Char(' ') + PositionStatusText(s.status);
        for (const TAttempt &a : s.attempts)
            line += QLatin1Char(' ') + AttemptRecordName(a);
        lines << line;
    }
    return lines;
}

// The counts the archive makes agree with what every position's state
// adds up to: one set of status rules, whichever way it is asked.
void CompareCounts(TArchive &archive, const QString &job)
{
    TArchiveJobSource source(archive.Connection());
    TStatusCounts fromStates, counted;
    const QList<TClosureCounts> expected = CountsByClosure(ReadPositions(source, job), &fromStates);
    const QList<TClosureCounts> got = source.Counts(job, &counted);
    QCOMPARE(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got.at(i).closure, expected.at(i).closure);
        QVERIFY(got.at(i).counts.byStatus == expected.at(i).counts.byStatus);
    }
    QVERIFY(counted.byStatus == fromStates.byStatus);
    QCOMPARE(counted.positions, fromStates.positions);
}

QList<StoreOutcome> Outcomes(const QList<TStored> &stored)
{
    QList<StoreOutcome> outcomes;
    for (const TStored &s : stored)
        outcomes << s.outcome;
    return outcomes;
}

} // namespace

class TstJobArchive : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    void backends() { ArchiveBackends::AddRows(); }
    bool fresh(TArchiveSettings &settings)
    {
        QFETCH(QString, backend);
        return m_backends.Fresh(backend, settings);
    }

private slots:
    void initTestCase() { QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError())); }

    // Importing again updates the plan by position and counts what changed;
    // what names a missing job stores nothing.
    void planImport_data() { backends(); }
    void planImport()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive archive(settings);
        TJobStore store(archive.Connection());
        store.CreateJob(QStringLiteral("J"), {0.08, std::nullopt});
        QVERIFY_THROWS_EXCEPTION(EAppError, store.CreateJob(QStringLiteral("J"), {}));
        QVERIFY_THROWS_EXCEPTION(EJobMissing, store.ImportPlan(QStringLiteral("Other"), {Row("C1", 1, 1, 1)}));

        TPlanImportResult r = store.ImportPlan(QStringLiteral("J"), {Row("C2", 1, 1, 1), Row("C2", 1, 14, 2),
                                                                     Row("C10", 1, 1, 30), Row("C10", 1, 2, 31)});
        QCOMPARE(PlanImportText(r), QStringLiteral("4 rows: 4 added, 0 changed, 0 removed"));
        QCOMPARE(r.cablesAdded, 2);
        QCOMPARE(r.closuresAdded, 2);
        r = store.ImportPlan(QStringLiteral("J"), {Row("C2", 1, 1, 1), Row("C2", 1, 14, 5),
                                                   Row("C10", 1, 1, 30, PlanType::Spare), Row("C10", 2, 1, 40)});
        QCOMPARE(PlanImportText(r), QStringLiteral("4 rows: 1 added, 2 changed, 1 removed"));
        QCOMPARE(r.cablesAdded, 0);

        const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J"));
        QCOMPARE(job.limit.loss, 0.08);
        QCOMPARE(job.plan.size(), 4);
        QCOMPARE(job.plan.first().position.Text(), QStringLiteral("C2 T1 S1")); // C2 before C10
        QCOMPARE(job.TrayCapacity(QStringLiteral("C2"), 1), 14);                // grown for slot 14
        QCOMPARE(job.TrayCapacity(QStringLiteral("C10"), 2), 12);
        QCOMPARE(job.cables.first().fibreCount, 48); // room for fibre 40 in whole tubes
        QCOMPARE(TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J"), QStringLiteral("C10")).plan.size(), 2);
        const QList<TJobListing> jobs = TArchiveJobSource(archive.Connection()).Jobs();
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(jobs.first().planPositions, 4);
    }

    // An event sent twice (a retry after a lost answer) is stored once; one
    // for a job the archive does not hold is refused, never holding back
    // the others; what the ledger places reads back by closure, moves and
    // undos included, judged by the stricter limit.
    void ledgerStoredAndRead_data() { backends(); }
    void ledgerStoredAndRead()
    {
        IsolatedHome home;
        home.writeIni("[Job]\nTechnician=Ada Lovelace\nSplicerName=FS-7\n");
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive archive(settings);
        TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {0.08, std::nullopt});
        TJobStore(archive.Connection()).ImportPlan(QStringLiteral("J"), {Row("C1", 1, 1, 1), Row("C1", 1, 2, 2),
                                                                         Row("C2", 1, 1, 3)});
        const QByteArray r1 = Record(1), r2 = Record(2, "0.09"), r3 = Record(3, "0.03", 2), r4 = Record(4);
        for (const QByteArray &bytes : {r1, r2, r3})
            QCOMPARE(archive.Store(bytes, {RecordFileName(ParseRecordText(bytes).Name, ParseRecordText(bytes).DateTime),
                                           {}, {}, {}}),
                     StoreOutcome::Stored);

        const TJobEvent first = Placed(r1, {"C1", 1, 1});
        TJobEvent ofMissingJob = Placed(r1, {"C1", 1, 2});
        ofMissingJob.job = QStringLiteral("Missing");
        QCOMPARE(Outcomes(Store(archive, {first, first, ofMissingJob, Placed(r2, {"C1", 1, 2})})),
                 (QList<StoreOutcome>{StoreOutcome::Stored, StoreOutcome::Duplicate, StoreOutcome::Refused,
                                      StoreOutcome::Stored}));
        QCOMPARE(Outcomes(Store(archive, {first})), QList<StoreOutcome>{StoreOutcome::Duplicate});
        QVERIFY(Store(archive, {ofMissingJob}).first().reason.contains(QLatin1String("no job \"Missing\"")));
        // r2 fails by the job's limit (0.09 > 0.08; its own is 0.10).
        QCOMPARE(Positions(archive), (QStringList{"C1 T1 S1 pass R1_2024-05-01 10-00-00",
                                                  "C1 T1 S2 fail R2_2024-05-01 10-00-00", "C2 T1 S1 planned"}));

        // A re-splice at C1 S2 (r3, a later record), a record not in the
        // archive at C2 (r4), then r1 moved to C2 S1 and the move undone.
        const QByteArray moveBatch = NewJobKey();
        TJobEvent move = Placed(r1, {"C2", 1, 1}, moveBatch);
        move.kind = JobEventKind::Move;
        TJobEvent undo = NewJobEvent(JobEventKind::Undo, QStringLiteral("J"), moveBatch);
        Store(archive, {Placed(r3, {"C1", 1, 2}), Placed(r4, {"C2", 3, 1}), move});
        QCOMPARE(Positions(archive, QStringLiteral("C2")),
                 (QStringList{"C2 T1 S1 pass R1_2024-05-01 10-00-00", "C2 T3 S1 extra R4_2024-05-01 10-00-00"}));
        QCOMPARE(Positions(archive, QStringLiteral("C1")),
                 (QStringList{"C1 T1 S1 planned", "C1 T1 S2 pass R3_2024-05-02 10-00-00 R2_2024-05-01 10-00-00"}));
        CompareCounts(archive, QStringLiteral("J"));
        Store(archive, {undo});
        QCOMPARE(Positions(archive, QStringLiteral("C2")),
                 (QStringList{"C2 T1 S1 planned", "C2 T3 S1 extra R4_2024-05-01 10-00-00"}));
        QCOMPARE(Positions(archive).first(), QStringLiteral("C1 T1 S1 pass R1_2024-05-01 10-00-00"));
        CompareCounts(archive, QStringLiteral("J"));
        // The closure a placement named is the job's now, with its tray.
        const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J"));
        QVERIFY(job.Closure(QStringLiteral("C2")));
        QCOMPARE(job.Closure(QStringLiteral("C2"))->trays.size(), 2);
        // Each stored once, in the ledger, never rewritten, with who, where
        // and when.
        const QList<TJobEvent> ledger = TArchiveJobSource(archive.Connection()).Events(QStringLiteral("J"));
        QCOMPARE(ledger.size(), 6);
        QCOMPARE(ledger.first().technician, QStringLiteral("Ada Lovelace"));
        QCOMPARE(ledger.first().splicer, QStringLiteral("FS-7"));
        TArchiveJobSource source(archive.Connection());
        QCOMPARE(ReadPositions(source, QStringLiteral("J")).first().Newest()->placement.splicer, QStringLiteral("FS-7"));
        // A line the local queue kept from before splicers were named
        // still reads, of no known splicer.
        QJsonObject old = QJsonDocument::fromJson(ledger.first().ToBytes()).object();
        old.remove(QStringLiteral("splicer"));
        const TJobEvent oldEvent = TJobEvent::FromBytes(QJsonDocument(old).toJson());
        QVERIFY(oldEvent.splicer.isEmpty());
        QCOMPARE(oldEvent.technician, QStringLiteral("Ada Lovelace"));
        QCOMPARE(ledger.first().pc, QSysInfo::machineHostName());
        QVERIFY(qAbs(ledger.first().atMs - QDateTime::currentMSecsSinceEpoch()) < 60000);
        // The newer attempt at C1 S2 moved away: the older one decides there
        // again.
        TJobEvent moveNewer = Placed(r3, {"C2", 5, 1});
        moveNewer.kind = JobEventKind::Move;
        Store(archive, {moveNewer});
        QCOMPARE(Positions(archive, QStringLiteral("C1")),
                 (QStringList{"C1 T1 S1 pass R1_2024-05-01 10-00-00", "C1 T1 S2 fail R2_2024-05-01 10-00-00"}));
        CompareCounts(archive, QStringLiteral("J"));
    }

    // The writer stores a record and the placement that follows it in that
    // order; with a server away both wait in the local queue, in order, and
    // go once it is back, each once. The job was read while the server was
    // there; its copy on this PC serves while it is not.
    void placementsWaitWithTheirRecords()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        const auto restart = qScopeGuard([&] {
            if (!server->running())
                server->start();
        });
        {
            TArchive archive(settings);
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
            TJobStore(archive.Connection()).ImportPlan(QStringLiteral("J"), {Row("C1", 1, 1, 1), Row("C1", 1, 2, 2, PlanType::Express),
                                                                             Row("C1", 1, 3, 3)});
        }
        QString note;
        QCOMPARE(LoadJobDefinition(settings, QStringLiteral("J"), &note).plan.size(), 3);
        QVERIFY(note.isEmpty());
        server->stop();
        const TJobDefinition job = LoadJobDefinition(settings, QStringLiteral("J"), &note);
        QCOMPARE(job.plan.size(), 3);
        QVERIFY2(note.contains(QLatin1String("copy of the job \"J\"")), qPrintable(note));

        TJobPlacer placer;
        TPlacingRules extra;
        extra.extra = true;
        placer.Start(job, PlacementPointAt(job, {"C1", 1, 1}), {}, extra);
        {
            TArchiveWriter writer(settings);
            writer.SetEventStore(JobArchiveEvents());
            writer.SetRetryInterval(60000);
            writer.SetRecordFollower([&](const QByteArray &bytes, const QByteArray &fileName) {
                return QList<QByteArray>{
                    placer.Place(TJobRecordRef::FromFile(bytes, fileName), SpliceResult::Pass).event->ToBytes()};
            });
            QSignalSpy tried(&writer, &TArchiveWriter::Tried);
            writer.Start();
            for (int n = 1; n <= 2; ++n)
                writer.Submit(Record(n), RecordFileName("R" + QByteArray::number(n), "2024/05/01 10:00:00"), "/rec");
            QVERIFY(WaitUntil([&] { return writer.Waiting() == 2 && !tried.isEmpty(); }));
            QCOMPARE(writer.WaitingJobEvents(), 2);
        }
        QCOMPARE(placer.Point().position.Text(), QStringLiteral("C1 T1 S4")); // past the plan's last
        QList<TQueuedRecord> queued = TArchiveQueue(settings).Oldest(10);
        QCOMPARE(queued.size(), 4);
        QVERIFY(queued.at(0).input.jobEvent.isEmpty() && !queued.at(1).input.jobEvent.isEmpty());
        QCOMPARE(TJobEvent::FromBytes(queued.at(3).input.jobEvent).point.position.Text(), QStringLiteral("C1 T1 S3"));

        QVERIFY2(server->start(), qPrintable(server->error()));
        {
            TArchiveWriter writer(settings);
            writer.SetEventStore(JobArchiveEvents());
            writer.Start();
            QVERIFY(WaitUntil([&] { return TArchiveQueue(settings).Length() == 0; }, 15000));
        }
        TArchive archive(settings);
        QCOMPARE(Positions(archive), (QStringList{"C1 T1 S1 pass R1_2024-05-01 10-00-00", "C1 T1 S2 express",
                                                  "C1 T1 S3 pass R2_2024-05-01 10-00-00"}));
        QCOMPARE(TArchiveJobSource(archive.Connection()).Events(QStringLiteral("J")).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstJobArchive)
#include "tst_jobarchive.moc"
