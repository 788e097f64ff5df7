// Putting a job right, as a real process against both back ends (an SQLite
// file, and a real PostgreSQL server started once for this program): "job
// undo" takes back a whole action and then the one before; names that
// differ only by case are one job; "job rename" and "job delete" and their
// refusals; "job set --limit-loss" judges every placement again (and "job
// verify" agrees); on a server, a crew's login can do none of these
// office operations.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "ArchiveWriter.h"
#include "JobAdmin.h"
#include "JobAdminActions.h"
#include "JobMenu.h"
#include "JobStatusModel.h"
#include "JobStore.h"
#include "PackageContent.h"
#include "ReportMenu.h"
#include "TFrmJobStatus.h"
#include "TFrmRecordsTable.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {


QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

// A record file as a transfer names it; returns its path.
QString WriteRecord(const QString &dir, const QByteArray &name, const QByteArray &dateTime, const ParamList &changes = {})
{
    const QString path = dir + QLatin1Char('/') + QString::fromUtf8(RecordFileName(name, dateTime));
    WriteBytes(path, RecordBytes(name, dateTime, Params(changes)));
    return path;
}

// "job status --format csv" of a job: "C1 T1 S1 pass" a position, placed
// ones only.
QStringList Placed(const QString &job)
{
    const CliResult r = RunCli({"job", "status", job, "--format", "csv"});
    QStringList placed;
    QList<QByteArray> rows = r.out.split('\n');
    if (!rows.isEmpty())
        rows.removeFirst();
    for (QByteArray row : rows) {
        row = row.trimmed();
        const QList<QByteArray> cells = row.split(',');
        if (cells.size() < 10 || cells.at(9) == "0")
            continue;
        placed << QStringLiteral("%1 T%2 S%3 %4")
                      .arg(QString::fromUtf8(cells.at(0)), QString::fromUtf8(cells.at(1)),
                           QString::fromUtf8(cells.at(2)), QString::fromUtf8(cells.at(8)));
    }
    return placed;
}



// "C1 T1 S1 pass" per position the status view shows.
QStringList Shown(const TFrmJobStatus &status)
{
    QStringList lines;
    for (const TPositionState &s : status.Model()->Shown())
        lines << s.position.Text() + QLatin1Char(' ') + PositionStatusText(s.status);
    return lines;
}

} // namespace

class TstJobAdmin : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    void backends() { ArchiveBackends::AddRows(); }
    bool fresh(const IsolatedHome &home, TArchiveSettings &settings)
    {
        QFETCH(QString, backend);
        return m_backends.FreshSaved(home, backend, settings);
    }

private slots:
    void initTestCase() { QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError())); }

    // Which action an undo takes: the last one not undone, whatever undos
    // lie between; the actions' positions shown as runs of slots.
    void lastUndoableAction()
    {
        const auto event = [](JobEventKind kind, const char *batch, const TJobPosition &at = {}) {
            TJobEvent e;
            e.kind = kind;
            e.batch = batch;
            e.point.position = at;
            return e;
        };
        QList<TJobEvent> ledger{event(JobEventKind::Place, "A", {"C1", 1, 1}),
                                event(JobEventKind::Place, "B", {"C1", 1, 2}),
                                event(JobEventKind::Place, "A", {"C1", 1, 3}), // A ends after B
                                event(JobEventKind::Unplace, "C")};
        QCOMPARE(LastUndoableBatch(ledger)->key, QByteArray("C"));
        ledger << event(JobEventKind::Undo, "C");
        QCOMPARE(LastUndoableBatch(ledger)->key, QByteArray("A"));
        QCOMPARE(LastUndoableBatch(ledger)->events.size(), 2);
        ledger << event(JobEventKind::Undo, "A");
        QCOMPARE(LastUndoableBatch(ledger)->key, QByteArray("B"));
        ledger << event(JobEventKind::Undo, "B");
        QVERIFY(!LastUndoableBatch(ledger));

        QCOMPARE(PositionRunsText({{"C1", 2, 1}, {"C1", 1, 12}, {"C1", 1, 11}, {"C1", 2, 2}, {"C1", 2, 2}, {"C10", 1, 3},
                                   {"C2", 1, 5}, {"C2", 1, 7}}),
                 QStringLiteral("C1 T1 S11-S12, C1 T2 S1-S2, C2 T1 S5, C2 T1 S7, C10 T1 S3"));
    }

    // Two actions placed; "job undo" takes the last back whole, then the
    // one before; then there is nothing left. What was placed before an
    // undone action stays where it was.
    void undoWholeActions_data() { backends(); }
    void undoWholeActions()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        QTemporaryDir dir;
        QCOMPARE(RunCli({"job", "new", "J"}).status, 0);
        const QString r1 = WriteRecord(dir.path(), "R1", "2024/05/01 10:00:00");
        const QString r2 = WriteRecord(dir.path(), "R2", "2024/05/01 10:05:00");
        const QString r3 = WriteRecord(dir.path(), "R3", "2024/05/01 10:10:00");
        const QString r4 = WriteRecord(dir.path(), "R4", "2024/05/01 10:15:00");
        const QString r5 = WriteRecord(dir.path(), "R5", "2024/05/01 10:20:00");
        CliResult r = RunCli({"job", "place", "J", "--closure", "C1", "--tray", "1", "--slot", "1", r1, r2});
        QVERIFY2(r.status == 0, Said(r));
        // The second action goes on into tray 2.
        r = RunCli({"job", "place", "J", "--closure", "C1", "--tray", "1", "--slot", "12", r3, r4, r5});
        QVERIFY2(r.status == 0, Said(r));
        QCOMPARE(Placed(QStringLiteral("J")).size(), 5);

        r = RunCli({"job", "undo", "J"});
        QVERIFY2(r.status == 0
                     && QRegularExpression(QStringLiteral("^undid 3 placements of \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d by "
                                                          ".+: C1 T1 S12, C1 T2 S1-S2\n$"))
                            .match(QString::fromUtf8(r.out))
                            .hasMatch(),
                 Said(r));
        QCOMPARE(Placed(QStringLiteral("J")), (QStringList{"C1 T1 S1 pass", "C1 T1 S2 pass"}));
        r = RunCli({"job", "undo", "J"});
        QVERIFY2(r.status == 0 && r.out.contains("undid 2 placements of ") && r.out.endsWith(": C1 T1 S1-S2\n"),
                 Said(r));
        QCOMPARE(Placed(QStringLiteral("J")), QStringList());
        r = RunCli({"job", "undo", "J"});
        QVERIFY2(r.status == 1 && r.err.contains("The job \"J\" has nothing left to undo."), Said(r));
        // The ledger keeps everything; the figures still add up.
        r = RunCli({"job", "verify", "J"});
        QVERIFY2(r.status == 0 && r.out.startsWith("ok"), Said(r));
    }

    // A name differing from a job's only by case is that job: refused for a
    // new job or a rename, found by the commands. Rename and delete as the
    // office does them; a retired job's name is free again.
    void namesRenameDelete_data() { backends(); }
    void namesRenameDelete()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        QTemporaryDir dir;
        QCOMPARE(RunCli({"job", "new", "NorthRing-Feeder"}).status, 0);
        QCOMPARE(RunCli({"job", "new", "Typo"}).status, 0);
        CliResult r = RunCli({"job", "new", "northring-feeder"});
        QVERIFY2(r.status == 1 && r.err.contains("\"NorthRing-Feeder\"") && r.err.contains("only by case"), Said(r));
        const QString r1 = WriteRecord(dir.path(), "R1", "2024/05/01 10:00:00");
        r = RunCli({"job", "place", "northring-feeder", "--closure", "C1", "--tray", "1", "--slot", "1", r1});
        QVERIFY2(r.status == 0, Said(r));
        QCOMPARE(Placed(QStringLiteral("NORTHRING-FEEDER")), QStringList{"C1 T1 S1 pass"});

        // Rename: refused onto another job's name in any case, or onto its
        // own; its own in another case is a rename.
        r = RunCli({"job", "rename", "Typo", "NORTHRING-feeder"});
        QVERIFY2(r.status == 1 && r.err.contains("There is a job \"NorthRing-Feeder\"") && r.err.contains("not renamed"),
                 Said(r));
        r = RunCli({"job", "rename", "Typo", "Typo"});
        QVERIFY2(r.status == 1 && r.err.contains("named so already"), Said(r));
        r = RunCli({"job", "rename", "Nope", "X"});
        QVERIFY2(r.status == 1 && r.err.contains("There is no job \"Nope\""), Said(r));
        r = RunCli({"job", "rename", "northring-feeder", "Northring-Feeder"});
        QVERIFY2(r.status == 0 && r.out == "Job \"NorthRing-Feeder\" is named \"Northring-Feeder\" now.\n", Said(r));
        r = RunCli({"job", "rename", "Northring-Feeder", "Feeder-1"});
        QVERIFY2(r.status == 0, Said(r));
        QCOMPARE(Placed(QStringLiteral("Feeder-1")), QStringList{"C1 T1 S1 pass"});
        r = RunCli({"job", "status", "Northring-Feeder"});
        QVERIFY2(r.status == 1 && r.err.contains("no job"), Said(r));

        // Delete: refused with placements, naming how many.
        r = RunCli({"job", "delete", "feeder-1"});
        QVERIFY2(r.status == 1 && r.err.contains("has 1 record placed in it") && r.err.contains("\"Feeder-1\""),
                 Said(r));
        r = RunCli({"job", "delete", "Typo"});
        QVERIFY2(r.status == 0 && r.out.startsWith("Job \"Typo\" deleted"), Said(r));
        r = RunCli({"job", "list"});
        QVERIFY2(r.status == 0 && r.out.startsWith("Feeder-1\t") && !r.out.contains("Typo"), Said(r));
        r = RunCli({"job", "status", "Typo"});
        QVERIFY2(r.status == 1 && r.err.contains("There is no job \"Typo\""), Said(r));
        // Nothing is placed into a retired job.
        r = RunCli({"job", "place", "Typo", "--closure", "C1", "--tray", "1", "--slot", "1", r1});
        QVERIFY2(r.status != 0, Said(r));
        // Its name is free again, for a job of its own.
        r = RunCli({"job", "new", "typo"});
        QVERIFY2(r.status == 0, Said(r));
        QCOMPARE(Placed(QStringLiteral("typo")), QStringList());
        TArchive archive(settings);
        QCOMPARE(archive.Connection()
                     .Scalar(QStringLiteral("SELECT COUNT(*) FROM job_admin_events WHERE kind = 'rename'"))
                     .toInt(),
                 2);
        QCOMPARE(archive.Connection()
                     .Scalar(QStringLiteral("SELECT COUNT(*) FROM jobs WHERE retired_at_ms IS NOT NULL"))
                     .toInt(),
                 1);
    }

    // A stricter loss limit turns a pass into a fail, everywhere the job is
    // read, and "none" gives the record's own limits back; the figures
    // stored agree with the ledger after each change.
    void limitJudgesAgain_data() { backends(); }
    void limitJudgesAgain()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        QTemporaryDir dir;
        QCOMPARE(RunCli({"job", "new", "J", "--limit-angle", "1.5"}).status, 0);
        const QString r1 = WriteRecord(dir.path(), "R1", "2024/05/01 10:00:00", {{"EstimationLoss", "0.05"}});
        const QString r2 = WriteRecord(dir.path(), "R2", "2024/05/01 10:05:00", {{"EstimationLoss", "0.02"}});
        CliResult r = RunCli({"job", "place", "J", "--closure", "C1", "--tray", "1", "--slot", "1", r1, r2});
        QVERIFY2(r.status == 0, Said(r));
        QCOMPARE(Placed(QStringLiteral("J")), (QStringList{"C1 T1 S1 pass", "C1 T1 S2 pass"}));

        r = RunCli({"job", "set", "J", "--limit-loss", "0.04"});
        QVERIFY2(r.status == 0
                     && r.out == QStringLiteral("Job J: judged by loss 0.04 dB, cleave angle 1.5\u00B0 (was cleave angle "
                                                "1.5\u00B0); every placement judged again.\n")
                                     .toUtf8(),
                 Said(r));
        QCOMPARE(Placed(QStringLiteral("J")), (QStringList{"C1 T1 S1 fail", "C1 T1 S2 pass"}));
        r = RunCli({"job", "status", "J"});
        QVERIFY2(r.out.contains("1 pass, 1 fail"), Said(r)); // the counts read the stored judgement
        r = RunCli({"job", "verify", "J"});
        QVERIFY2(r.status == 0 && r.out.startsWith("ok"), Said(r));

        r = RunCli({"job", "set", "J", "--limit-loss", "none", "--limit-angle", "none"});
        QVERIFY2(r.status == 0 && r.out.contains("judged by the records' own limits (was loss 0.04 dB"), Said(r));
        QCOMPARE(Placed(QStringLiteral("J")), (QStringList{"C1 T1 S1 pass", "C1 T1 S2 pass"}));
        r = RunCli({"job", "verify", "J"});
        QVERIFY2(r.status == 0 && r.out.startsWith("ok"), Said(r));

        r = RunCli({"job", "set", "J", "--limit-loss", "-1"});
        QVERIFY2(r.status == 2 && r.err.contains("--limit-loss"), Said(r));
        r = RunCli({"job", "set", "J"});
        QVERIFY2(r.status == 2 && r.err.contains("nothing to set"), Said(r));

        // What the package names: the limits in force and since when.
        r = RunCli({"job", "set", "J", "--limit-loss", "0.1"});
        QVERIFY2(r.status == 0, Said(r));
        TArchive archive(settings);
        const TJobLimitChange inForce = TJobAdmin(archive.Connection()).LimitsInForce(QStringLiteral("J"));
        QCOMPARE(inForce.after.loss, std::optional<double>(0.1));
        QCOMPARE(inForce.after.cleaveAngle, std::optional<double>());
        QCOMPARE(inForce.before.loss, std::optional<double>());
        QVERIFY(!inForce.madeWithJob && inForce.atMs > 0);
        TArchiveJobSource source(archive.Connection());
        const QString shown = AsBuiltLimitText(ReadAsBuiltJob(source, QStringLiteral("J")));
        QVERIFY2(shown.startsWith(QLatin1String("loss 0.1 dB (since ")) && shown.contains(QLatin1String(", set by ")),
                 qPrintable(shown));
    }

    // The Job menu's entries on the open job: stricter limits judge its
    // splices again, "Undo last batch" takes the whole selection placed
    // back, a rename keeps it open under its new name, a delete closes it.
    void fromTheWindow()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        WindowFixture f;
        f.home.writeIni(kNoPacing);
        settings.Save();
        QDir().mkpath(f.home.recDir());
        for (int n = 1; n <= 2; ++n) {
            const QByteArray name = "W" + QByteArray::number(n);
            const QByteArray dateTime = "2024/07/01 08:0" + QByteArray::number(n) + ":00";
            const SpliceRecord record{{"Name=" + name, "DateTime=" + dateTime, "END"},
                                      {"FiberType=SM", "EstimationLoss=0.05", "LossThreshold=0.10",
                                       "CleaveAngleThreshold=1.0", "LeftFiberCleaveAngle=0.2",
                                       "RightFiberCleaveAngle=0.3", "END"},
                                      RecordFileName(name, dateTime)};
            WriteBytes(f.RecPath(record), RecordFileBytes(record));
        }
        TFrmMain window(f.folders());
        TJobMenu &jobs = *window.JobMenu;
        TJobAdminActions &admin = *jobs.Admin();
        emit jobs.MIJob->aboutToShow();
        QVERIFY(!admin.MIRenameJob->isEnabled()); // no job open
        jobs.CreateJob(QStringLiteral("J"), {});
        emit jobs.MIJob->aboutToShow();
        for (QAction *action : {admin.MIRenameJob, admin.MIDeleteJob, admin.MIJobLimits, admin.MIUndoBatch})
            QVERIFY(action->isEnabled() && jobs.MIJob->actions().contains(action));
        jobs.SetPosition({{"C1", 1, 1}, {"K1", 1, "K2", 1}});
        window.ReportMenu->ShowRecordsTable();
        TFrmRecordsTable *table = window.ReportMenu->RecordsTable();
        QVERIFY(WaitUntil([&] { return table->Model()->rowCount() == 2; }));
        table->TblRecords->selectAll();
        jobs.PlaceSelected();
        QVERIFY(WaitUntil([&] { return window.ArchiveWriter->Waiting() == 0 && window.ArchiveWriter->WaitingJobEvents() == 0; }));
        jobs.ShowStatus();
        TFrmJobStatus *status = jobs.StatusWindow();
        QCOMPARE(Shown(*status), (QStringList{"C1 T1 S1 pass", "C1 T1 S2 pass"}));

        const TJobLimitChange change = admin.SetLimits({0.04, std::nullopt});
        QCOMPARE(change.after.loss, std::optional<double>(0.04));
        QCOMPARE(jobs.Job()->limit.loss, std::optional<double>(0.04));
        QCOMPARE(Shown(*status), (QStringList{"C1 T1 S1 fail", "C1 T1 S2 fail"}));

        const QString undone = admin.UndoLastBatch();
        QVERIFY2(undone.startsWith(QLatin1String("Undid 2 placements of ")) && undone.endsWith(": C1 T1 S1-S2."),
                 qPrintable(undone));
        QCOMPARE(Shown(*status), QStringList());
        QCOMPARE(admin.UndoLastBatch(), QStringLiteral("The job J has nothing left to undo."));

        admin.Rename(QStringLiteral("J-North"));
        QVERIFY(jobs.Job() && jobs.Job()->name == QStringLiteral("J-North"));
        admin.Delete();
        QVERIFY(!jobs.Job());
        emit jobs.MIJob->aboutToShow();
        QVERIFY(!admin.MIDeleteJob->isEnabled());
        TArchive archive(settings);
        QVERIFY(TArchiveJobSource(archive.Connection()).Jobs().isEmpty());
        QVERIFY2(f.errors.messages.isEmpty(), qPrintable(f.errors.messages.join('\n')));
    }

    // The README's grants: a crew's login places, undoes its action and
    // reads the limits in force, but can neither rename, delete nor change
    // the limits of a job; the office can.
    void crewRefused()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        const QStringList archiveBlocks = ReadmeSqlBlocks(QStringLiteral("Archive"));
        const QStringList jobBlocks = ReadmeSqlBlocks(QStringLiteral("Jobs"));
        QVERIFY(archiveBlocks.size() == 2 && !jobBlocks.isEmpty());
        const qsizetype split = jobBlocks.first().indexOf(QLatin1String("-- for crews"));
        QVERIFY(split > 0);
        // Roles of their own: tst_jobledger's readme test makes "office",
        // "crew" and "anna" on its own server.
        QString roles = archiveBlocks.first();
        QString failed = RunPsql(*server, server->superuser(), QStringLiteral("postgres"), roles);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTemporaryDir dir;
        TArchiveSettings office =
            ServerArchiveSettings(*server, QStringLiteral("splices"), dir.filePath(QStringLiteral("office.sqlite")));
        office.user = QStringLiteral("office");
        {
            TArchive archive(office);
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("K"), {});
        }
        // The crews' grants only, without those for making jobs.
        failed = RunPsql(*server, QStringLiteral("office"), QStringLiteral("splices"),
                         archiveBlocks.at(1) + jobBlocks.first().left(split));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        IsolatedHome home;
        TArchiveSettings anna = office;
        anna.user = QStringLiteral("anna");
        anna.sqliteFile = dir.filePath(QStringLiteral("anna.sqlite"));
        anna.Save();
        const QString r1 = WriteRecord(dir.path(), "R1", "2024/05/01 10:00:00", {{"EstimationLoss", "0.05"}});
        CliResult r = RunCli({"job", "place", "J", "--closure", "C1", "--tray", "1", "--slot", "1", r1});
        QVERIFY2(r.status == 0, Said(r));
        for (const QStringList &office : {QStringList{"job", "rename", "K", "K2"}, QStringList{"job", "delete", "K"},
                                          QStringList{"job", "set", "J", "--limit-loss", "0.01"}}) {
            r = RunCli(office);
            QVERIFY2(r.status == 1 && r.err.contains("are the office's;") && r.err.contains("as user \"anna\" may place and read only"), Said(r));
        }
        {
            TArchive archive(anna);
            TArchiveConnection &c = archive.Connection();
            QVERIFY_THROWS_EXCEPTION(EAppError, c.Exec(QStringLiteral("UPDATE jobs SET name = 'K3'")));
            QVERIFY_THROWS_EXCEPTION(EAppError, c.Exec(QStringLiteral("UPDATE jobs SET retired_at_ms = 1")));
            QVERIFY_THROWS_EXCEPTION(EAppError, c.Exec(QStringLiteral("INSERT INTO job_admin_events (job_id, kind, "
                                                                      "old_name, new_name, changed_by, changed_pc, "
                                                                      "changed_at_ms) SELECT id, 'retire', '', '', "
                                                                      "'', '', 1 FROM jobs")));
            QVERIFY_THROWS_EXCEPTION(EAppError, c.Exec(QStringLiteral("SELECT job_admin_apply()")));
            QVERIFY(TJobAdmin(c).LimitsInForce(QStringLiteral("J")).madeWithJob);
        }
        QCOMPARE(Placed(QStringLiteral("J")), QStringList{"C1 T1 S1 pass"});
        r = RunCli({"job", "undo", "J"});
        QVERIFY2(r.status == 0 && r.out.contains("undid 1 placement of "), Said(r));
        QCOMPARE(Placed(QStringLiteral("J")), QStringList());
        r = RunCli({"job", "list"});
        QVERIFY2(r.out.startsWith("J\t") && r.out.contains("\nK\t"), Said(r));

        // The office: the same lines work, and a server judges again.
        r = RunCli({"job", "undo", "J"});
        QVERIFY2(r.status == 1, Said(r));
        TArchive archive(office);
        TJobAdmin admin(archive.Connection());
        admin.Rename(QStringLiteral("K"), QStringLiteral("K2"));
        admin.Retire(QStringLiteral("K2"));
        QCOMPARE(archive.Connection()
                     .Scalar(QStringLiteral("SELECT db_user FROM job_admin_events ORDER BY id DESC LIMIT 1"))
                     .toString(),
                 QStringLiteral("office"));
    }
};

QTEST_MAIN(TstJobAdmin)
#include "tst_jobadmin.moc"
