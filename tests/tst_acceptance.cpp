// The customer's acceptance of closures, on an SQLite file and a real
// PostgreSQL server started once for this program: verdicts stored and read
// back, a closure re-opened by a placement the ledger stored after its
// verdict (also one made earlier on a PC's clock) and closed again when that
// placement is undone; on a server the README's grants (a client accepts
// but cannot place, a crew cannot accept) and who and when stamped by the
// server whatever the client sends; a version-9 archive upgraded; `job
// accept` and `job acceptance` as a real process; the package's
// acceptance.csv, package-info.txt and cover (through pdftotext).
#include "ArchiveLedgerTriggers.h"
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "TestSupport.h"

#include "Archive.h"
#include "ArchiveSchema.h"
#include "AsBuiltWindows.h"
#include "ClosureAcceptance.h"
#include "JobEvent.h"
#include "JobMenu.h"
#include "JobStore.h"
#include "TFrmJobStatus.h"
#include "TFrmSpliceMatrix.h"
#include "UMain.h"

#include <QComboBox>
#include <QLabel>

#include <QDateTime>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

// Status and both streams in one text, so that a failed check on a command shows what the command
// answered.
QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

// Builds a placement in job J without storing it. The fibre numbers follow the slot: slot 2 joins
// K1 fibre 2 to K2 fibre 2, as MakeJob plans it for C1. A batch is passed only where an undo must
// name it later; otherwise the event gets a new key.
TJobEvent Placed(const QByteArray &name, const TJobPosition &at, qint64 atMs, const QByteArray &batch = {})
{
    const QByteArray bytes = RecordBytes(name, "2024/05/01 10:00:00");
    TJobEvent e = NewJobEvent(JobEventKind::Place, QStringLiteral("J"), batch.isEmpty() ? NewJobKey() : batch);
    e.record = TJobRecordRef::FromFile(bytes, RecordFileName(name, "2024/05/01 10:00:00"));
    e.point.position = at;
    e.point.fibres = {QStringLiteral("K1"), at.slot, QStringLiteral("K2"), at.slot};
    // The caller's time counts, not the time of building, so a test can date a placement before a
    // verdict and store it afterwards.
    e.atMs = atMs;
    return e;
}

// Stores one event and marks the running test failed unless the ledger took it. The macros return
// from this helper only, so the calling test goes on after a failure here.
void Store(TArchiveConnection &c, const TJobEvent &e)
{
    const QList<TStored> stored = StoreJobEvents(c, {e.ToBytes()});
    QCOMPARE(stored.size(), 1);
    QVERIFY2(stored.first().outcome == StoreOutcome::Stored, qPrintable(stored.first().reason));
}

// A job J planned with closures C1 (two slots) and C2.
void MakeJob(TArchiveConnection &c)
{
    TJobStore store(c);
    store.CreateJob(QStringLiteral("J"), {});
    // Each entry is closure, tray and slot, then cable and fibre on either side. C1 has a second
    // slot so that a placement can still follow a verdict on it.
    store.ImportPlan(QStringLiteral("J"), {{{"C1", 1, 1}, {"K1", 1, "K2", 1}, PlanType::Splice},
                                           {{"C1", 1, 2}, {"K1", 2, "K2", 2}, PlanType::Splice},
                                           {{"C2", 1, 1}, {"K1", 3, "K2", 3}, PlanType::Splice}});
}

// "C1 accepted" per closure with a verdict, "re-opened" where it is.
QStringList States(TArchiveConnection &c)
{
    QStringList states;
    // A closure without a verdict is not listed, so a.last is set here. The re-opening is asked
    // first because a re-opened closure still carries its old verdict: C1 accepted and then placed
    // in reads "C1 re-opened".
    for (const TClosureAcceptance &a : ReadClosureAcceptances(c, QStringLiteral("J")))
        states << a.closure + QLatin1Char(' ')
                      + (a.reopenedAtMs != 0 ? QStringLiteral("re-opened") : VerdictWord(a.last->verdict));
    return states;
}

// The "-" sends the text to standard output. When pdftotext is missing or too slow, a sentence
// comes back in place of the text, so the caller's search fails and prints the reason.
QString PdfText(const QString &path)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(30000))
        return QStringLiteral("pdftotext did not finish");
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

} // namespace

// Tests with a _data function run once for each backend row. rolesOnServer and
// placementWaitingForTheLedgerReopens need PostgreSQL, as SQLite has neither logins and grants nor
// advisory locks; shownInTheWindows uses SQLite alone.
class TstAcceptance : public QObject
{
    Q_OBJECT

private slots:
    void verdictsAndReopening_data() { ArchiveBackends::AddRows(); }
    // Takes C1 through its states: not judged, accepted, re-opened by a placement, accepted again
    // by the undo, re-opened once more and accepted by a new verdict. C2 stays rejected meanwhile,
    // which shows that placements in one closure leave the other alone.
    void verdictsAndReopening()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        TArchive archive(settings);
        TArchiveConnection &c = archive.Connection();
        MakeJob(c);
        // A minute back, so by its own time each placement here precedes the verdicts. Comparing
        // times would never re-open C1; only the order of storing can.
        const qint64 placedAt = QDateTime::currentMSecsSinceEpoch() - 60000;
        Store(c, Placed("R1", {"C1", 1, 1}, placedAt));
        QVERIFY(ReadClosureAcceptances(c, QStringLiteral("J")).isEmpty());
        // The list leaves out a closure nobody judged, while the single read returns a value for
        // it with last unset, whose text is "not judged".
        QVERIFY(!ReadClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C1")).last);
        QCOMPARE(ReadClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C1")).Text(), QStringLiteral("not judged"));

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // C2 is judged before C1, so the two readings below differ in order: states come by
        // closure, C1 first, and events by id, C2 first.
        AddClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C2"), AcceptanceVerdict::Rejected,
                             QStringLiteral("splice tray lid missing"), QStringLiteral("eve"));
        // The job is given as "j", and the verdict must still land on job J.
        AddClosureAcceptance(c, QStringLiteral("j"), QStringLiteral("C1"), AcceptanceVerdict::Accepted, {},
                             QStringLiteral("eve"));
        QCOMPARE(States(c), (QStringList{"C1 accepted", "C2 rejected"}));
        const QList<TAcceptanceEvent> events = ReadAcceptanceEvents(c, QStringLiteral("J"));
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0).closure, QStringLiteral("C2"));
        QCOMPARE(events.at(0).comment, QStringLiteral("splice tray lid missing"));
        QVERIFY(events.at(0).id < events.at(1).id);
        // On a server, the server's login (this test's superuser), not the
        // name the program passed.
        const QString who = c.IsSqlite() ? QStringLiteral("eve") : QStringLiteral("postgres");
        for (const TAcceptanceEvent &e : events) {
            QCOMPARE(e.who, who);
            // The second of slack on either side allows for rounding and for a small difference
            // between the clock that stamps the verdict and this program's.
            QVERIFY2(e.atMs >= before - 1000 && e.atMs <= QDateTime::currentMSecsSinceEpoch() + 1000,
                     qPrintable(QString::number(e.atMs)));
        }
        const TClosureAcceptance c2 = ReadClosureAcceptances(c, QStringLiteral("J")).at(1);
        QVERIFY(!c2.Accepted());
        QVERIFY2(c2.Text().startsWith(QStringLiteral("rejected by %1 on ").arg(who))
                     && c2.Text().endsWith(QLatin1String(": splice tray lid missing")),
                 qPrintable(c2.Text()));

        // Placed on a PC a minute ago by its clock, stored only now: the
        // ledger's order tells it came after the verdict.
        const QByteArray batch = NewJobKey();
        Store(c, Placed("R2", {"C1", 1, 2}, placedAt, batch));
        QCOMPARE(States(c), (QStringList{"C1 re-opened", "C2 rejected"}));
        TClosureAcceptance c1 = ReadClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C1"));
        QVERIFY(!c1.Accepted());
        // The re-opening is dated by the placement's own time, even though that lies before the
        // verdict. The time is for telling people; it does not decide whether the closure is
        // re-opened.
        QCOMPARE(c1.reopenedAtMs, placedAt);
        QVERIFY2(c1.Text().startsWith(QLatin1String("re-opened: a record was placed on "))
                     && c1.Text().contains(QStringLiteral(" after it was accepted by %1 on ").arg(who)),
                 qPrintable(c1.Text()));
        // Undone, the placement is gone: the verdict holds again.
        TJobEvent undo = NewJobEvent(JobEventKind::Undo, QStringLiteral("J"), batch);
        undo.atMs = placedAt + 1;
        Store(c, undo);
        QCOMPARE(States(c), (QStringList{"C1 accepted", "C2 rejected"}));
        // The undo freed slot 2, so R3 can go there. It re-opens C1 again: a verdict restored by
        // an undo still gives way to the next placement.
        Store(c, Placed("R3", {"C1", 1, 2}, placedAt));
        QCOMPARE(States(c), (QStringList{"C1 re-opened", "C2 rejected"}));
        // Judged again after it: accepted as it is now.
        AddClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C1"), AcceptanceVerdict::Accepted,
                             QStringLiteral("re-checked"), QStringLiteral("eve"));
        c1 = ReadClosureAcceptances(c, QStringLiteral("J")).first();
        QVERIFY(c1.Accepted());
        QCOMPARE(c1.last->comment, QStringLiteral("re-checked"));
        // C2's rejection and both acceptances of C1. A new verdict adds an event and leaves the
        // earlier one in the history.
        QCOMPARE(ReadAcceptanceEvents(c, QStringLiteral("J")).size(), 3);

        // Refused: a closure the job lacks, a job the archive lacks, a
        // verdict that is no verdict (the table's own check).
        try {
            AddClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C9"), AcceptanceVerdict::Accepted, {}, {});
            QFAIL("a closure the job lacks was judged");
        } catch (const EAppError &e) {
            // The text is checked because another EAppError, from a broken statement say, would
            // otherwise pass for this refusal.
            QVERIFY2(e.message().contains(QLatin1String("has no closure \"C9\"")), qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(EJobMissing, AddClosureAcceptance(c, QStringLiteral("K"), QStringLiteral("C1"),
                                                                   AcceptanceVerdict::Accepted, {}, {}));
        QVERIFY_THROWS_EXCEPTION(
            EAppError, c.Exec(QStringLiteral("INSERT INTO job_acceptance_events (job_id, closure, verdict, comment, "
                                             "who, at_ms, ledger_event_id) SELECT id, 'C1', 'maybe', '', '', 1, 0 "
                                             "FROM jobs")));
        // Still three: none of the refused calls left an event behind.
        QCOMPARE(ReadAcceptanceEvents(c, QStringLiteral("J")).size(), 3);
        // Verdict words are matched by case: "accepted" is one, "Accepted" is not.
        QVERIFY(!VerdictFromWord(QStringLiteral("Accepted")));
    }

    // The README's grants: a client login accepts, and reads what the web
    // view shows, but cannot place nor change a verdict; a crew cannot
    // accept; the office can. Who and when are the server's.
    void rolesOnServer()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        // The SQL comes from the README itself, so the test fails when the documented grants and
        // the program drift apart. Blocks are picked by position, hence the check of their number
        // before use.
        const QStringList archiveBlocks = ReadmeSqlBlocks(QStringLiteral("Archive"));
        const QStringList jobBlocks = ReadmeSqlBlocks(QStringLiteral("Jobs"));
        QVERIFY(archiveBlocks.size() == 2 && !jobBlocks.isEmpty());
        // This block runs as superuser before the archive has tables. The login carol is the
        // test's own addition, made a member of client to get that role's grants.
        QString failed = RunPsql(*server, server->superuser(), QStringLiteral("postgres"),
                                 archiveBlocks.first() + QStringLiteral("\nCREATE ROLE carol LOGIN IN ROLE client;\n"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTemporaryDir dir;
        TArchiveSettings office =
            ServerArchiveSettings(*server, QStringLiteral("splices"), dir.filePath(QStringLiteral("office.sqlite")));
        office.user = QStringLiteral("office");
        {
            TArchive archive(office);
            MakeJob(archive.Connection());
            Store(archive.Connection(), Placed("R1", {"C1", 1, 1}, 1000));
        }
        // The grants wait until the office has opened the archive, because a GRANT on a table
        // needs the table to exist. They run as office, which created the tables and so owns them.
        failed = RunPsql(*server, QStringLiteral("office"), QStringLiteral("splices"),
                         archiveBlocks.at(1) + jobBlocks.first());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The same server archive under another login. Each login gets its own SQLite file name,
        // so that no local file is shared between them.
        const auto as = [&](const char *user) {
            TArchiveSettings settings = office;
            settings.user = QLatin1String(user);
            settings.sqliteFile = dir.filePath(QLatin1String(user) + QStringLiteral(".sqlite"));
            return settings;
        };

        {
            TArchive archive(as("carol"));
            TArchiveConnection &c = archive.Connection();
            // The name passed is "office" although carol is signed in; the checks below expect
            // "carol".
            AddClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C1"), AcceptanceVerdict::Accepted,
                                 QStringLiteral("fine"), QStringLiteral("office"));
            // Past the program, straight into the table: still the server's.
            c.Exec(QStringLiteral("INSERT INTO job_acceptance_events (job_id, closure, verdict, comment, who, "
                                  "at_ms, ledger_event_id) SELECT id, 'C2', 'rejected', 'dirty', 'office', 5, "
                                  "999999 FROM jobs"));
            const QList<TAcceptanceEvent> events = ReadAcceptanceEvents(c, QStringLiteral("J"));
            QCOMPARE(events.size(), 2);
            // Both rows must carry carol's name and a recent time, the one written by hand
            // included, which asked for 'office' and time 5.
            for (const TAcceptanceEvent &e : events) {
                QCOMPARE(e.who, QStringLiteral("carol"));
                QVERIFY2(e.atMs > QDateTime::currentMSecsSinceEpoch() - 60000, qPrintable(QString::number(e.atMs)));
            }
            // A verdict counts as later than the placements up to its ledger position. Had 999999
            // been kept, placements with smaller ids could not re-open C2, so the server has to
            // put its own number there.
            QVERIFY(c.Scalar(QStringLiteral("SELECT MAX(ledger_event_id) FROM job_acceptance_events")).toLongLong()
                    < 999999);
            // What the web view shows, read.
            for (const char *table : {"jobs", "job_closures", "job_plan", "job_placements", "job_events", "job_traces",
                                      "job_photos", "job_photo_chunks", "job_admin_events", "records", "record_data"})
                c.Exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)));
            // Placing refused (counted below), as is any change of the
            // ledger or a verdict.
            try {
                // Neither the returned outcome nor an exception is judged here, as a refusal may
                // come either way. The privilege asked next and the count of events at the end of
                // the test decide.
                StoreJobEvents(c, {Placed("R9", {"C1", 1, 2}, 2000).ToBytes()});
            } catch (const EAppError &) {
            }
            // Without a role name, has_table_privilege answers for the login of this connection,
            // carol.
            QVERIFY(!c.Scalar(QStringLiteral("SELECT has_table_privilege('job_placements', 'INSERT')")).toBool());
            // A client may add verdicts but not rewrite or remove them, its own included, and may
            // not change how the job is laid out.
            for (const QString &forgery :
                 {QStringLiteral("INSERT INTO job_trays (job_id, closure, number, capacity) SELECT id, 'C7', 1, 12 "
                                 "FROM jobs"),
                  QStringLiteral("UPDATE job_acceptance_events SET verdict = 'accepted'"),
                  QStringLiteral("DELETE FROM job_acceptance_events")})
                QVERIFY_THROWS_EXCEPTION(EAppError, c.Exec(forgery));
        }
        {
            TArchive archive(as("anna"));
            TArchiveConnection &c = archive.Connection();
            try {
                AddClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C1"), AcceptanceVerdict::Rejected, {},
                                     {});
                QFAIL("a crew judged a closure");
            } catch (const EAppError &e) {
                // The refusal has to say whose right it is and which login was refused, so that a
                // crew knows whom to ask.
                QVERIFY2(e.message().contains(QLatin1String("the customer's or the office's"))
                             && e.message().contains(QLatin1String("\"anna\"")),
                         qPrintable(e.message()));
            }
            // The same attempt without AddClosureAcceptance, so the database has to refuse it by
            // itself.
            QVERIFY_THROWS_EXCEPTION(
                EAppError, c.Exec(QStringLiteral("INSERT INTO job_acceptance_events (job_id, closure, verdict, "
                                                 "comment, who, at_ms, ledger_event_id) SELECT id, 'C1', 'rejected', "
                                                 "'', '', 1, 0 FROM jobs")));
            QVERIFY_THROWS_EXCEPTION(EAppError, c.Exec(QStringLiteral("DELETE FROM job_acceptance_events")));
            // A crew sees the verdicts, as its windows show them.
            QCOMPARE(States(c), (QStringList{"C1 accepted", "C2 rejected"}));
            // The crew's placement re-opens what the client accepted, although its time of 2000 ms
            // lies decades before the verdict's.
            Store(c, Placed("R2", {"C1", 1, 2}, 2000));
            QCOMPARE(States(c), (QStringList{"C1 re-opened", "C2 rejected"}));
        }
        TArchive archive(office);
        AddClosureAcceptance(archive.Connection(), QStringLiteral("J"), QStringLiteral("C1"),
                             AcceptanceVerdict::Accepted, {}, {});
        // No name was passed this time, and the event still names the login.
        QCOMPARE(ReadAcceptanceEvents(archive.Connection(), QStringLiteral("J")).last().who, QStringLiteral("office"));
        QCOMPARE(States(archive.Connection()), (QStringList{"C1 accepted", "C2 rejected"}));
        // R1 by the office, R2 by the crew; none by the client.
        QCOMPARE(archive.Connection().Scalar(QStringLiteral("SELECT COUNT(*) FROM job_events")).toInt(), 2);
    }

    // A version-9 archive gets the table empty; its jobs take verdicts.
    // Two PCs place in the job while the customer accepts: one PC's event
    // draws its id, then waits (here for its record's lock, held by another
    // session); the other's is stored and the closure accepted after it.
    // When the first is stored at last, it came after the verdict, and the
    // closure is re-opened: the id it keeps is the one drawn once it holds
    // the job's ledger lock, not the one it drew before waiting.
    void placementWaitingForTheLedgerReopens()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        TArchive archive(settings);
        TArchiveConnection &c = archive.Connection();
        MakeJob(c);
        // Built before the thread starts, because the lock taken below needs its record key.
        const TJobEvent late = Placed("R2", {"C2", 1, 1}, 1000);

        TArchiveConnection holder(settings);
        holder.Begin();
        // This must be the very lock that storing takes for the record: class one above the
        // ledger's, and the hash of the record key in hex. With another key the thread would not
        // wait and the check below would time out. As a transaction lock it is held until
        // holder.Commit().
        holder.Exec(QStringLiteral("SELECT pg_advisory_xact_lock(?, hashtext(encode(?, 'hex')))"),
                    {kJobLedgerLockClass + 1, late.record.key});
        // Begins as a failure and is emptied only when the event was stored. The test reads it
        // after join(), when the thread can no longer write to it.
        QString lateFailure = QStringLiteral("not stored");
        std::thread waiting([&] {
            try {
                // The thread opens a connection of its own, since Qt allows a connection only in
                // the thread that opened it.
                TArchiveConnection own(settings);
                const QList<TStored> stored = StoreJobEvents(own, {late.ToBytes()});
                lateFailure = stored.size() == 1 && stored.first().outcome == StoreOutcome::Stored
                                  ? QString()
                                  : QStringLiteral("refused");
            } catch (const EAppError &e) {
                lateFailure = e.message();
            }
        });
        // True when exactly one session waits for an advisory lock. The holder has been granted
        // its lock and is not counted, so the one waiting is the thread's.
        const auto waits = [&] {
            return c.Scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity "
                                           "WHERE wait_event_type = 'Lock' AND wait_event = 'advisory'"))
                       .toInt()
                   == 1;
        };
        // The verdict has to fall while the first event is held up. Polling the server shows that
        // moment; a fixed sleep could end too early.
        QTRY_VERIFY_WITH_TIMEOUT(waits(), 20000);
        // R3 is stored in the same job while R2 waits, so a store waiting for its record must not
        // be holding the job's ledger lock. C1 has no verdict and stays out of the states.
        Store(c, Placed("R3", {"C1", 1, 2}, 2000));
        AddClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C2"), AcceptanceVerdict::Accepted, {},
                             QStringLiteral("eve"));
        QCOMPARE(States(c), QStringList{"C2 accepted"});
        holder.Commit();
        waiting.join();
        QVERIFY2(lateFailure.isEmpty(), qPrintable(lateFailure));
        // Say R2 first drew id 1, R3 got 2 and the verdict noted 2. Stored under id 1, R2 would
        // seem older than the verdict and C2 would stay accepted; the id drawn under the ledger
        // lock, 3 or more, comes after it.
        QCOMPARE(States(c), QStringList{"C2 re-opened"});
    }

    void upgradeFromNinthVersion_data() { ArchiveBackends::AddRows(); }
    void upgradeFromNinthVersion()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        {
            TArchiveConnection c(settings);
            // Builds the schema up to version 9 only. The plain connection is used because opening
            // a TArchive would bring it to the current version.
            UpgradeArchiveSchema(c, 9);
            QCOMPARE(ArchiveSchemaVersion(c), 9);
            QVERIFY(!c.Tables().contains(QStringLiteral("job_acceptance_events")));
            MakeJob(c);
            Store(c, Placed("R1", {"C1", 1, 1}, 1000));
        }
        // Opening the archive does the upgrade. The block above has closed its connection by then,
        // so nothing else is using the old tables.
        TArchive archive(settings);
        QCOMPARE(archive.Status().schemaVersion, kArchiveSchemaVersion);
        TArchiveConnection &c = archive.Connection();
        // C1 had a record placed before the upgrade, and it comes out as not judged instead of
        // accepted.
        QVERIFY(ReadClosureAcceptances(c, QStringLiteral("J")).isEmpty());
        AddClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C1"), AcceptanceVerdict::Accepted, {},
                             QStringLiteral("eve"));
        QCOMPARE(States(c), QStringList{"C1 accepted"});
        // A verdict given after the upgrade must also be measured against the ledger that was
        // there before: R1's old event leaves it standing, R2's new one re-opens it.
        Store(c, Placed("R2", {"C1", 1, 2}, 2000));
        QCOMPARE(States(c), QStringList{"C1 re-opened"});
    }

    // `job accept` and `job acceptance` as a crew's office runs them, and
    // what the package then says.
    void commandLineAndPackage_data() { ArchiveBackends::AddRows(); }
    void commandLineAndPackage()
    {
        QFETCH(QString, backend);
        IsolatedHome home;
        TArchiveSettings settings;
        // The settings are saved in the isolated home because the commands run as separate
        // processes, which find the archive through the settings file.
        QVERIFY(m_backends.FreshSaved(home, backend, settings));
        QTemporaryDir dir;
        QCOMPARE(RunCli({"job", "new", "J"}).status, 0);
        const QString plan = dir.filePath(QStringLiteral("plan.csv"));
        // Four closures for the four outcomes the package counts: C1 ends accepted, C2 rejected,
        // C3 re-opened and C4 not judged.
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\r\n"
                         "C1,1,1,K1,1,K2,1\r\n"
                         "C1,1,2,K1,2,K2,2\r\n"
                         "C2,1,1,K1,3,K3,1\r\n"
                         "C3,1,1,K1,4,K3,2\r\n"
                         "C4,1,1,K1,5,K3,3\r\n");
        CliResult r = RunCli({"job", "plan", "J", plan});
        QVERIFY2(r.status == 0, Said(r));
        // Writes the record as a file for the command to read, then places it in tray 1 of the
        // closure. The result is returned unchecked, so the caller can report it.
        const auto place = [&](const QByteArray &name, const char *closure, const char *slot) {
            const QString file = dir.filePath(QString::fromUtf8(RecordFileName(name, "2024/05/01 10:00:00")));
            WriteBytes(file, RecordBytes(name, "2024/05/01 10:00:00"));
            return RunCli({"job", "place", "J", "--closure", closure, "--tray", "1", "--slot", slot, file});
        };
        r = place("R1", "C1", "1");
        QVERIFY2(r.status == 0, Said(r));

        r = RunCli({"job", "accept", "J", "--closure", "C1", "--verdict", "accepted"});
        QVERIFY2(r.status == 0 && r.out.startsWith("C1: accepted by "), Said(r));
        // The comment holds a tab and a line feed to try each output: this answer keeps them, the
        // tabbed listing turns them into spaces and the CSV puts them in quotes.
        r = RunCli({"job", "accept", "J", "--closure", "C2", "--verdict", "rejected", "--comment",
                    "labels\tmissing\non tray 1"});
        QVERIFY2(r.status == 0 && r.out.contains(": labels\tmissing\non tray 1\n"), Said(r));
        r = RunCli({"job", "accept", "J", "--closure", "C3", "--verdict", "accepted"});
        QVERIFY2(r.status == 0, Said(r));
        // C3 was accepted while it held no record, so its first placement is what re-opens it.
        r = place("R2", "C3", "1");
        QVERIFY2(r.status == 0, Said(r));

        // Status 2 stands for arguments that are missing or have no meaning, status 1 for a
        // well-formed request that the job cannot meet.
        const struct
        {
            QStringList arguments;
            int status;
            QByteArray said;
        } refused[] = {
            {{"--closure", "C1", "--verdict", "fine"}, 2, "--verdict: \"fine\" is neither accepted nor rejected"},
            {{"--verdict", "accepted"}, 2, "--closure"},
            {{"--closure", "C9", "--verdict", "accepted"}, 1, "has no closure \"C9\"; nothing was stored"},
        };
        for (const auto &refusal : refused) {
            r = RunCli(QStringList{"job", "accept", "J"} + refusal.arguments);
            QVERIFY2(r.status == refusal.status && r.err.contains(refusal.said), Said(r));
        }

        r = RunCli({"job", "acceptance", "J"});
        QVERIFY2(r.status == 0, Said(r));
        QList<QByteArray> lines = r.out.split('\n');
        // The split leaves an empty entry after the last line feed, which would count as a fourth
        // line.
        lines.removeAll(QByteArray());
        // Three lines for four closures, since C4 has no verdict.
        QCOMPARE(lines.size(), 3);
        // Each closure takes one line with tabs between the fields. A tab or line feed left in the
        // comment would add a field or a line for whoever splits the output, so both appear as
        // spaces.
        QVERIFY2(lines.at(0).startsWith("C1\taccepted\t") && lines.at(1).startsWith("C2\trejected\t")
                     && lines.at(1).endsWith("\tlabels missing on tray 1")
                     && lines.at(2).startsWith("C3\tre-opened\t"),
                 Said(r));
        r = RunCli({"job", "acceptance", "J", "--all"});
        // With --all the verdicts are listed as they were given, not the present state: C3 shows
        // as accepted here though the plain listing has it re-opened.
        QVERIFY2(r.status == 0 && r.out.count('\n') == 3 && r.out.contains("C3\taccepted\t"), Said(r));
        r = RunCli({"job", "acceptance", "K"});
        QVERIFY2(r.status == 1 && r.err.contains("There is no job \"K\""), Said(r));

        const QString folder = dir.filePath(QStringLiteral("pkg"));
        r = RunCli({"job", "export", "J", "--out", folder});
        QVERIFY2(r.status == 0, Said(r));
        const QByteArray csv = ReadFile(folder + QStringLiteral("/acceptance.csv"));
        // The literal is broken after \xBF because a hex escape takes in every hex digit that
        // follows, and the "c" of "closure" is one.
        QVERIFY2(csv.startsWith("\xEF\xBB\xBF" "closure,verdict,comment,who,time\r\n"), csv.constData());
        // Four CR LF are the heading and three verdicts. The line feed in C2's comment stays bare
        // inside the quotes and adds none.
        QVERIFY2(csv.contains("C2,rejected,\"labels\tmissing\non tray 1\",") && csv.count("\r\n") == 4, csv.constData());
        const QByteArray manifest = ReadFile(folder + QStringLiteral("/MANIFEST.sha256"));
        // Two spaces before the name, as sha256sum writes its lists.
        QVERIFY2(manifest.contains("  acceptance.csv\n"), manifest.constData());
        const QByteArray info = ReadFile(folder + QStringLiteral("/package-info.txt"));
        // Each closure is counted once, by its present state: C3 is under re-opened and not also
        // under accepted, so the numbers add up to the plan's four.
        QVERIFY2(info.contains("acceptance: 1 closure accepted, 1 rejected, 1 re-opened, 1 not judged\n"),
                 info.constData());
        const QString cover = PdfText(folder + QStringLiteral("/cover.pdf"));
        // Short phrases are looked for one by one, because the layout of the page may break or
        // space out a longer sentence.
        for (const char *said : {"Acceptance", "C1", "accepted by", "rejected by", "re-opened: a record was placed"})
            QVERIFY2(cover.contains(QLatin1String(said)), qPrintable(said + QStringLiteral("\n") + cover));
    }

    // The matrix window's line above the matrix and the status window's
    // lines, read as those windows read, following a placement.
    void shownInTheWindows()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        {
            TArchive archive(settings);
            TArchiveConnection &c = archive.Connection();
            MakeJob(c);
            Store(c, Placed("R1", {"C1", 1, 1}, 1000));
            AddClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C1"), AcceptanceVerdict::Accepted, {},
                                 QStringLiteral("eve"));
            // The comment holds tags to see that what a customer types is shown as typed and not
            // taken for markup.
            AddClosureAcceptance(c, QStringLiteral("J"), QStringLiteral("C2"), AcceptanceVerdict::Rejected,
                                 QStringLiteral("<b>lid</b> missing"), QStringLiteral("eve"));
        }
        // The fixture must come before Save(), as it points the settings file at a temporary
        // folder; saved earlier, these settings would go elsewhere. The window is made last so
        // that it finds them.
        WindowFixture f;
        settings.Save();
        TFrmMain window(f.folders());
        TJobMenu &jobs = *window.JobMenu;
        jobs.Open(QStringLiteral("J"));
        jobs.ShowStatus();
        TFrmJobStatus *status = jobs.StatusWindow();
        QVERIFY(status);
        QVERIFY2(status->LblAcceptance->text().startsWith(QLatin1String("Acceptance by the customer: \nC1: accepted by eve on "))
                     && status->LblAcceptance->text().contains(QLatin1String("\nC2: rejected by eve on "))
                     && status->LblAcceptance->text().endsWith(QLatin1String(": <b>lid</b> missing")),
                 qPrintable(status->LblAcceptance->text()));
        // text() returns the string as it was set, whatever the format, so the tags found above do
        // not prove how they are shown. Under the default format QLabel may take <b> for rich text
        // and hide it.
        QCOMPARE(status->LblAcceptance->textFormat(), Qt::PlainText);
        // The closure is looked up by the data of its entry, not by the words shown. With one
        // closure chosen its verdict follows the heading on the same line, and C2's is gone.
        status->CbBxClosure->setCurrentIndex(status->CbBxClosure->findData(QStringLiteral("C1")));
        QVERIFY2(status->LblAcceptance->text().startsWith(QLatin1String("Acceptance by the customer: C1: accepted by eve"))
                     && !status->LblAcceptance->text().contains(QLatin1String("C2")),
                 qPrintable(status->LblAcceptance->text()));

        QWidget parent;
        TAsBuiltWindows windows(&parent);
        windows.SetArchive(settings, nullptr);
        windows.ShowMatrix(QStringLiteral("J"));
        TFrmSpliceMatrix *matrix = windows.MatrixWindow();
        // The matrix opens on C1 without a closure being chosen.
        QVERIFY(matrix && matrix->Closure() == QLatin1String("C1"));
        // The matrix shows one closure at a time, so its line leaves out the name and begins with
        // a capital, unlike the "C1: accepted by" of the status window.
        QVERIFY2(matrix->LblAcceptance->text().startsWith(QLatin1String("Accepted by eve on ")),
                 qPrintable(matrix->LblAcceptance->text()));
        windows.ChooseClosure(QStringLiteral("C2"));
        QVERIFY2(matrix->LblAcceptance->text().startsWith(QLatin1String("Rejected by eve on "))
                     && matrix->LblAcceptance->text().endsWith(QLatin1String(": <b>lid</b> missing")),
                 qPrintable(matrix->LblAcceptance->text()));
        QCOMPARE(matrix->LblAcceptance->textFormat(), Qt::PlainText);
        {
            TArchive archive(settings);
            // Stored through an archive object of its own, which the windows know nothing of. The
            // texts below can change only if the windows read the archive again.
            Store(archive.Connection(), Placed("R2", {"C1", 1, 2}, 2000));
        }
        windows.ChooseClosure(QStringLiteral("C1"));
        QVERIFY2(matrix->LblAcceptance->text().startsWith(QLatin1String("Re-opened: a record was placed on ")),
                 qPrintable(matrix->LblAcceptance->text()));
        // The pointer from the first call is used again, so the second ShowStatus() has to refresh
        // the window that is already open. The check looks for C1's words anywhere in the text, so
        // it holds whether or not C1 is still the closure chosen.
        jobs.ShowStatus();
        QVERIFY2(status->LblAcceptance->text().contains(QLatin1String("C1: re-opened: ")),
                 qPrintable(status->LblAcceptance->text()));
    }

private:
    // A member, not a local of each test, so that the server behind it is started once and serves
    // the tests that follow.
    ArchiveBackends m_backends;
};

// With Qt Widgets in use this makes a QApplication, which the windows and labels above cannot do
// without.
QTEST_MAIN(TstAcceptance)
#include "tst_acceptance.moc"
