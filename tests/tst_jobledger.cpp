// Who may write a job's ledger and what it adds up to, on a real PostgreSQL
// server started by this program (and an SQLite file where it concerns
// it): the README's grant lines run as printed, a crew's login placing and
// reading but refused every change to what the events add up to; the
// server naming who stored each event; one newest attempt per position
// with two writers at once; the server's triggers and the program's own
// fold giving the same rows for the same ledger.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSchema.h"
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "JobLedger.h"
#include "JobStore.h"
#include "TestSupport.h"

#include <QImage>
#include <QSemaphore>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>

namespace {


TPlanRow Row(const QString &closure, int tray, int slot, int fibre)
{
    return {{closure, tray, slot}, {QStringLiteral("K1"), fibre, QStringLiteral("K2"), fibre}, PlanType::Splice};
}

QByteArray Record(const QByteArray &name, const QByteArray &dateTime, const ParamList &changes = {})
{
    return RecordBytes(name, dateTime, Params(changes));
}

QByteArray FileNameOf(const QByteArray &bytes)
{
    const TCdtInfo record = ParseRecordText(bytes);
    return RecordFileName(record.Name, record.DateTime);
}

TJobEvent Event(JobEventKind kind, const QString &job, const QByteArray &bytes, const TJobPosition &at,
                qint64 atMs, const QByteArray &batch = {})
{
    TJobEvent e = NewJobEvent(kind, job, batch.isEmpty() ? NewJobKey() : batch);
    if (!bytes.isEmpty())
        e.record = TJobRecordRef::FromFile(bytes, FileNameOf(bytes));
    e.point.position = at;
    e.point.fibres = {QStringLiteral("K1"), at.slot, QStringLiteral("K2"), at.slot};
    e.atMs = atMs;
    return e;
}

QList<StoreOutcome> Store(TArchiveConnection &c, const QList<TJobEvent> &events)
{
    QList<QByteArray> bytes;
    for (const TJobEvent &e : events)
        bytes << e.ToBytes();
    QList<StoreOutcome> outcomes;
    for (const TStored &s : StoreJobEvents(c, bytes))
        outcomes << s.outcome;
    return outcomes;
}

QByteArray Said(const CliResult &r)
{
    return "exit " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

// Every row of a query, each value as text (bytes in hex), one line a row.
QStringList Rows(TArchiveConnection &c, const QString &sql)
{
    QSqlQuery query = c.Exec(sql);
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i) {
            const QVariant v = query.value(i);
            values << (v.isNull() ? QStringLiteral("NULL")
                       : v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray().toHex())
                                                             : v.toString());
        }
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// How many attempts at each position count as the newest: "C1 1 1: 1".
QStringList NewestPerPosition(TArchiveConnection &c)
{
    return Rows(c, QStringLiteral("SELECT closure, tray, slot, SUM(newest) FROM job_placements "
                                  "GROUP BY closure, tray, slot ORDER BY closure, tray, slot"));
}



// Runs work on a thread of its own with a connection of its own (Qt ties a
// connection to its thread); the error it ended with, if any.
class Writer
{
public:
    Writer(const TArchiveSettings &settings, std::function<void(TArchiveConnection &)> work)
        : m_thread(QThread::create([this, settings, work] {
              try {
                  TArchiveConnection c(settings);
                  m_ready.release();
                  m_go.acquire();
                  work(c);
              } catch (const EAppError &e) {
                  m_error = e.message();
                  m_ready.release();
              }
          }))
    {
        m_thread->start();
    }
    ~Writer() { Wait(); }
    void WaitReady() { m_ready.tryAcquire(1, 30000); }
    void Go() { m_go.release(); }
    QString Wait()
    {
        m_thread->wait();
        return m_error;
    }

private:
    QSemaphore m_ready, m_go;
    QString m_error;
    std::unique_ptr<QThread> m_thread;
};

// Both writers connected, then both let go at once.
void RunTogether(Writer &a, Writer &b)
{
    a.WaitReady();
    b.WaitReady();
    a.Go();
    b.Go();
}

} // namespace

class TstJobLedger : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    void backends() { ArchiveBackends::AddRows(); }
    bool fresh(TArchiveSettings &settings)
    {
        QFETCH(QString, backend);
        return m_backends.Fresh(backend, settings);
    }

    // A server that takes its time over each event it stores (a test
    // trigger, after the ledger's own): two writers' transactions overlap.
    bool slowEvents(const TArchiveSettings &settings)
    {
        if (settings.backend != ArchiveBackend::PostgreSql)
            return true;
        return !m_backends.Server()
                    ->psql(QStringLiteral("CREATE FUNCTION test_slow() RETURNS TRIGGER LANGUAGE plpgsql AS "
                                          "$$ BEGIN PERFORM pg_sleep(0.05); RETURN NULL; END $$; "
                                          "CREATE TRIGGER job_events_slow AFTER INSERT ON job_events "
                                          "FOR EACH ROW EXECUTE FUNCTION test_slow();"),
                           settings.database)
                    .isNull();
    }

private slots:
    void initTestCase() { QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError())); }

    // The README's lines, run exactly as printed: a crew member's login
    // places and reads (the commands too), and is refused every change to
    // what the events add up to; the server names that login with each
    // event, whatever the client sends. The second block lets crews make
    // jobs and import plans.
    void readmeGrants()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        const QStringList archiveBlocks = ReadmeSqlBlocks(QStringLiteral("Archive"));
        const QStringList jobBlocks = ReadmeSqlBlocks(QStringLiteral("Jobs"));
        QCOMPARE(archiveBlocks.size(), 2);
        QVERIFY(!jobBlocks.isEmpty());
        const qsizetype split = jobBlocks.first().indexOf(QLatin1String("-- for crews"));
        QVERIFY(split > 0);
        const QString placing = jobBlocks.first().left(split), planning = jobBlocks.first().mid(split);
        QVERIFY(archiveBlocks.first().contains(QLatin1String("CREATE ROLE anna LOGIN")));

        QString failed = RunPsql(*server, server->superuser(), QStringLiteral("postgres"), archiveBlocks.first());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTemporaryDir dir;
        TArchiveSettings office =
            ServerArchiveSettings(*server, QStringLiteral("splices"), dir.filePath(QStringLiteral("office.sqlite")));
        office.user = QStringLiteral("office");
        {
            TArchive archive(office); // makes the tables
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {0.08, std::nullopt});
            TJobStore(archive.Connection())
                .ImportPlan(QStringLiteral("J"), {Row("C1", 1, 1, 1), Row("C1", 1, 2, 2), Row("C1", 1, 3, 3)});
        }
        failed = RunPsql(*server, QStringLiteral("office"), QStringLiteral("splices"), archiveBlocks.at(1) + placing);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        IsolatedHome home;
        TArchiveSettings anna = office;
        anna.user = QStringLiteral("anna");
        anna.sqliteFile = dir.filePath(QStringLiteral("anna.sqlite"));
        anna.Save();
        const QByteArray r1 = Record("R1", "2024/05/01 10:00:00"), r2 = Record("R2", "2024/05/01 10:05:00");
        for (const QByteArray &bytes : {r1, r2})
            WriteBytes(dir.filePath(QString::fromLatin1(FileNameOf(bytes))), bytes);
        const CliResult placed = RunCli({"job", "place", "J", "--closure", "C1", "--tray", "1", "--slot", "1",
                                         dir.filePath(QString::fromLatin1(FileNameOf(r1))),
                                         dir.filePath(QString::fromLatin1(FileNameOf(r2)))});
        QVERIFY2(placed.status == 0, Said(placed));
        const CliResult status = RunCli({"job", "status", "J", "--format", "csv"});
        QVERIFY2(status.status == 0 && status.out.contains("C1,1,2,K1,2,K2,2,splice,pass"), Said(status));
        const CliResult traces = RunCli({"job", "traces", "J"});
        QVERIFY2(traces.status == 0, Said(traces));
        // Photos are the crew's evidence: added as crew, never changed.
        const QString photo = dir.filePath(QStringLiteral("C1.png"));
        QImage shot(16, 12, QImage::Format_RGB32);
        shot.fill(Qt::darkGreen);
        QVERIFY(shot.save(photo));
        const CliResult photoAdded = RunCli({"job", "photo", "J", "--closure", "C1", photo});
        QVERIFY2(photoAdded.status == 0 && photoAdded.out.startsWith("stored\t"), Said(photoAdded));
        const CliResult exported =
            RunCli({"job", "export", "J", "--format", "package", "--out", dir.filePath(QStringLiteral("J"))});
        QVERIFY2(exported.status == 0, Said(exported));

        TArchive archive(anna);
        TArchiveConnection &c = archive.Connection();
        for (const QString &forgery :
             {QStringLiteral("UPDATE job_placements SET estimation_loss = '0.01', result = 'pass'"),
              QStringLiteral("DELETE FROM job_placements WHERE technician <> ''"),
              QStringLiteral("INSERT INTO job_trays (job_id, closure, number, capacity) SELECT id, 'C7', 1, 12 FROM jobs"),
              QStringLiteral("UPDATE job_events SET db_user = 'office'"),
              QStringLiteral("UPDATE job_photos SET closure = 'C2'"), QStringLiteral("DELETE FROM job_photo_chunks"),
              QStringLiteral("SELECT job_placement_refold(1, 'x'::bytea)")})
            QVERIFY_THROWS_EXCEPTION(EAppError, c.Exec(forgery));
        QCOMPARE(Rows(c, QStringLiteral("SELECT COUNT(*) FROM job_placements")), QStringList{"2"});

        // A client naming another login, also after SET ROLE: the server
        // writes the session's own.
        const TJobEvent third = Event(JobEventKind::Place, QStringLiteral("J"), Record("R3", "2024/05/02 10:00:00"),
                                      {"C1", 1, 3}, 5);
        c.Exec(QStringLiteral("SET ROLE crew"));
        c.Exec(QStringLiteral("INSERT INTO job_events (event_key, job_id, kind, closure, tray, slot, cable_a, fibre_a, "
                              "cable_b, fibre_b, record_key, record_name, record_date_time, record_file_name, "
                              "batch_key, technician, source_pc, at_ms, stored_at_ms, db_user) SELECT ?, id, 'place', "
                              "'C1', 1, 3, 'K1', 3, 'K2', 3, ?, ?, ?, ?, ?, 'office', 'pc', 5, 5, 'office' FROM jobs "
                              "WHERE name = 'J'"),
               {third.id, third.record.key, third.record.name, third.record.dateTime, third.record.fileName,
                third.batch});
        c.Exec(QStringLiteral("RESET ROLE"));
        QCOMPARE(Rows(c, QStringLiteral("SELECT DISTINCT db_user FROM job_events")), QStringList{"anna"});
        QCOMPARE(Rows(c, QStringLiteral("SELECT COUNT(*) FROM job_placements WHERE closure = 'C1' AND slot = 3")),
                 QStringList{"1"});

        QVERIFY_THROWS_EXCEPTION(EAppError, TJobStore(c).CreateJob(QStringLiteral("K"), {}));
        failed = RunPsql(*server, QStringLiteral("office"), QStringLiteral("splices"), planning);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        TJobStore(c).CreateJob(QStringLiteral("K"), {});
        // Forced: the new plan drops the rows of spliced S2 and S3.
        QCOMPARE(TJobStore(c).ImportPlan(QStringLiteral("J"), {Row("C1", 1, 1, 1), Row("C1", 1, 20, 2)},
                                         TPlanImportOptions{true, {}, {}})
                     .added,
                 1);
        QVERIFY_THROWS_EXCEPTION(EAppError, c.Exec(QStringLiteral("DELETE FROM job_placements")));
    }

    // Two PCs placing in one closure at once, each event in a transaction
    // of its own, every position taken by both: one newest attempt at
    // each, whatever the interleaving.
    void oneNewestUnderTwoWriters_data() { backends(); }
    void oneNewestUnderTwoWriters()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        {
            TArchive archive(settings);
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
        }
        QVERIFY(slowEvents(settings));
        // Each writer places once at each position, in the same order: a
        // later placement there cannot mend what two at once got wrong.
        constexpr int kEvents = 12, kPositions = 12;
        const auto placeAll = [](int writer) {
            return [writer](TArchiveConnection &c) {
                for (int i = 0; i < kEvents; ++i) {
                    // The same record date-time everywhere: which is newest
                    // turns on when and by which event each was placed.
                    const QByteArray name = "W" + QByteArray::number(writer) + "-" + QByteArray::number(i);
                    const TJobEvent e = Event(JobEventKind::Place, QStringLiteral("J"),
                                              Record(name, "2024/05/01 10:00:00"), {"C1", 1, i % kPositions + 1},
                                              1000 + i);
                    if (Store(c, {e}) != QList<StoreOutcome>{StoreOutcome::Stored})
                        throw EAppError(QStringLiteral("event %1 of writer %2 not stored").arg(i).arg(writer));
                }
            };
        };
        {
            Writer a(settings, placeAll(1)), b(settings, placeAll(2));
            RunTogether(a, b);
            const QString errorA = a.Wait(), errorB = b.Wait();
            QVERIFY2(errorA.isEmpty() && errorB.isEmpty(), qPrintable(errorA + errorB));
        }
        TArchive archive(settings);
        QStringList once;
        for (int slot = 1; slot <= kPositions; ++slot)
            once << QStringLiteral("C1|1|%1|1").arg(slot);
        QCOMPARE(NewestPerPosition(archive.Connection()), once);
        QCOMPARE(Rows(archive.Connection(), QStringLiteral("SELECT COUNT(*) FROM job_placements")),
                 QStringList{QString::number(2 * kEvents)});
    }

    // Two writers storing events of two jobs in opposite orders deadlock on
    // the jobs' ledger locks; the one the server picks tries again, and
    // every event is stored.
    void deadlockTriedAgain()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        {
            TArchive archive(settings);
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("K"), {});
        }
        QVERIFY(slowEvents(settings));
        QVERIFY2(!m_backends.Server()
                      ->psql(QStringLiteral("ALTER DATABASE %1 SET deadlock_timeout = '20ms'").arg(settings.database))
                      .isNull(),
                 qPrintable(m_backends.Server()->error()));
        const auto crossed = [](const QString &first, const QString &second) {
            return [=](TArchiveConnection &c) {
                for (int i = 0; i < 4; ++i) {
                    QList<TJobEvent> events;
                    for (const QString &job : {first, second})
                        events << Event(JobEventKind::Place, job,
                                        Record((first + job).toLatin1() + QByteArray::number(i), "2024/05/01 10:00:00"),
                                        {"C1", 1, i + 1}, i);
                    if (Store(c, events) != QList<StoreOutcome>(2, StoreOutcome::Stored))
                        throw EAppError(QStringLiteral("events of %1 not stored").arg(first));
                }
            };
        };
        Writer a(settings, crossed(QStringLiteral("J"), QStringLiteral("K"))),
            b(settings, crossed(QStringLiteral("K"), QStringLiteral("J")));
        RunTogether(a, b);
        const QString errorA = a.Wait(), errorB = b.Wait();
        QVERIFY2(errorA.isEmpty() && errorB.isEmpty(), qPrintable(errorA + errorB));
        TArchive archive(settings);
        QCOMPARE(Rows(archive.Connection(), QStringLiteral("SELECT COUNT(*) FROM job_placements")), QStringList{"16"});
        QVERIFY2(m_backends.Server()->log().contains(QLatin1String("deadlock detected")),
                 "the writers never met: the test shows nothing");
    }

    // One ledger, stored in the same batches into an SQLite file (folded by
    // the program) and on a server (folded by its triggers): the same
    // placements, closures and trays, column by column.
    void sameRowsFromBothFolds()
    {
        IsolatedHome home;
        home.writeIni("[Job]\nTechnician=Ada\nSplicerName=FS-7\n");
        const QByteArray r1 = Record("R1", "2024/05/01 10:00:00"),
                         r2 = Record("R2", "2024/05/01 10:05:00", {{"EstimationLoss", "0.09"}}),
                         r3 = Record("R3", " 2024-05-03  10:00 "),
                         r4 = Record("R4", "2024/05/01 10:00:00"), // never archived
                         r5 = Record("R5", "2024/05/01 11:00:00", {{"LeftFiberCleaveAngle", "abc"}}),
                         r6 = Record("R6", "2024/05/01 12:00:00",
                                     {{"RightFiberCleaveAngle", "1.2"}, {"CleaveAngleThreshold", "1.0"}}),
                         r7 = Record("R7", "no date", {{"EstimationLoss", "+.05"}}),
                         r8 = Record("R8", "2024/02/30 10:00:00", {{"LossThreshold", "0.01"}});
        const QByteArray moveBatch = NewJobKey();
        const auto at = [](const char *closure, int tray, int slot) {
            return TJobPosition{QString::fromLatin1(closure), tray, slot};
        };
        const QList<QList<TJobEvent>> batches{
            {Event(JobEventKind::Place, "J", r1, at("C1", 1, 1), 10), Event(JobEventKind::Place, "J", r2, at("C1", 1, 2), 11),
             Event(JobEventKind::Place, "J", r4, at("C2", 3, 1), 12)},
            {Event(JobEventKind::Place, "J", r3, at("C1", 1, 2), 13), Event(JobEventKind::Place, "J", r5, at("C1", 1, 3), 14),
             Event(JobEventKind::Place, "J", r6, at("C1", 1, 4), 15), Event(JobEventKind::Place, "J", r7, at("C1", 1, 5), 16),
             Event(JobEventKind::Place, "J", r8, at("C1", 1, 5), 16)},
            {Event(JobEventKind::Move, "J", r1, at("C2", 1, 1), 20, moveBatch),
             Event(JobEventKind::Move, "J", r3, at("C3", 2, 15), 21), Event(JobEventKind::Place, "J", r5, at("C3", 2, 3), 22)},
            {Event(JobEventKind::Undo, "J", {}, {}, 30, moveBatch), Event(JobEventKind::Unplace, "J", r6, {}, 31),
             // Sent late: placed before the move it comes after.
             Event(JobEventKind::Place, "J", r2, at("C1", 1, 6), 5)},
        };
        QMap<QString, QStringList> rows;
        for (const QString &backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            TArchiveSettings settings;
            QVERIFY(m_backends.Fresh(backend, settings));
            TArchive archive(settings);
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {0.08, std::nullopt});
            TJobStore(archive.Connection()).ImportPlan(QStringLiteral("J"), {Row("C1", 1, 1, 1), Row("C1", 1, 2, 2)});
            for (const QByteArray &bytes : {r1, r2, r3, r5, r6, r7, r8})
                QCOMPARE(archive.Store(bytes, {FileNameOf(bytes), {}, {}, {}}), StoreOutcome::Stored);
            for (const QList<TJobEvent> &batch : batches)
                QCOMPARE(Store(archive.Connection(), batch), QList<StoreOutcome>(batch.size(), StoreOutcome::Stored));
            TArchiveConnection &c = archive.Connection();
            rows[backend] = Rows(c, QStringLiteral("SELECT * FROM job_placements ORDER BY record_key"))
                            + Rows(c, QStringLiteral("SELECT job_id, name, location FROM job_closures ORDER BY name"))
                            + Rows(c, QStringLiteral("SELECT * FROM job_trays ORDER BY closure, number"));
        }
        QCOMPARE(rows.value(QStringLiteral("postgresql")), rows.value(QStringLiteral("sqlite")));
        // The cases the ledger was made of are there.
        const QStringList sqliteRows = rows.value(QStringLiteral("sqlite"));
        QVERIFY(sqliteRows.filter(QLatin1String("|fail|")).size() >= 2); // R2 by the job's limit, R6 by its own
        QVERIFY(sqliteRows.filter(QLatin1String("|unknown|")).size() >= 2); // R4 not archived, R5 no angle
    }

    // An archive as version 6 left it, with a placement, upgrades in
    // place: the placement stays, the old event is of no known login, and
    // what is placed after it counts against it.
    void upgradeKeepsPlacements_data() { backends(); }
    void upgradeKeepsPlacements()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        const TJobEvent old = Event(JobEventKind::Place, "J", Record("Old", "2024/01/01 10:00:00"), {"C1", 1, 1}, 1);
        QStringList before;
        {
            TArchiveConnection c(settings);
            UpgradeArchiveSchema(c, 6);
            c.Exec(QStringLiteral("INSERT INTO jobs (name, created_by, created_pc, created_at_ms) "
                                  "VALUES ('J', 'ada', 'pc', 1)"));
            c.Exec(QStringLiteral("INSERT INTO job_events (event_key, job_id, kind, closure, tray, slot, cable_a, "
                                  "fibre_a, cable_b, fibre_b, record_key, record_name, record_date_time, "
                                  "record_file_name, batch_key, technician, source_pc, at_ms, stored_at_ms, splicer) "
                                  "VALUES (?, 1, 'place', 'C1', 1, 1, '', 0, '', 0, ?, ?, ?, ?, ?, 'ada', 'pc', 1, 1, '')"),
                   {old.id, old.record.key, old.record.name, old.record.dateTime, old.record.fileName, old.batch});
            c.Exec(QStringLiteral("INSERT INTO job_placements (job_id, record_key, closure, tray, slot, cable_a, "
                                  "fibre_a, cable_b, fibre_b, event_key, placed_at_ms, technician, source_pc, "
                                  "record_name, record_date_time, record_file_name, record_time_ms, record_archived, "
                                  "estimation_loss, loss_threshold, left_fiber_cleave_angle, right_fiber_cleave_angle, "
                                  "cleave_angle_threshold, result, newest, splicer) VALUES (1, ?, 'C1', 1, 1, '', 0, "
                                  "'', 0, ?, 1, 'ada', 'pc', ?, ?, ?, 1704103200000, 0, '', '', '', '', '', "
                                  "'unknown', 1, '')"),
                   {old.record.key, old.id, old.record.name, old.record.dateTime, old.record.fileName});
            before = Rows(c, QStringLiteral("SELECT * FROM job_placements"));
        }
        TArchive archive(settings);
        TArchiveConnection &c = archive.Connection();
        QCOMPARE(archive.Status().schemaVersion, kArchiveSchemaVersion);
        QCOMPARE(Rows(c, QStringLiteral("SELECT * FROM job_placements")), before);
        QCOMPARE(Rows(c, QStringLiteral("SELECT db_user FROM job_events")), QStringList{""});
        QCOMPARE(Store(c, {Event(JobEventKind::Place, "J", Record("New", "2024/01/02 10:00:00"), {"C1", 1, 1}, 2)}),
                 QList<StoreOutcome>{StoreOutcome::Stored});
        QCOMPARE(Rows(c, QStringLiteral("SELECT record_name, newest FROM job_placements ORDER BY record_name")),
                 (QStringList{QString::fromLatin1(QByteArray("New").toHex()) + "|1",
                              QString::fromLatin1(QByteArray("Old").toHex()) + "|0"}));
        const QString who = settings.backend == ArchiveBackend::Sqlite ? QString() : settings.user;
        QCOMPARE(Rows(c, QStringLiteral("SELECT db_user FROM job_events ORDER BY id")), (QStringList{"", who}));
    }
};

QTEST_GUILESS_MAIN(TstJobLedger)
#include "tst_jobledger.moc"
