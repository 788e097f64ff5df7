// The command line's jobs, as a real process against both back ends (an
// SQLite file, and a real PostgreSQL server started once for this program):
// from a plan to the rework list with "job new", "plan", "place", "status"
// and "unplace"; "fetch --job" places every record it saves, through the
// simulator, also while the server is stopped (the placements arrive once it
// is back, in order, once each); placing as crews work: a re-fetch places
// only what is new, a fail is spliced again at the same position, a record
// of another job is refused (by the archive too), and who spliced with
// which splicer is named; usage errors.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "JobStore.h"
#include "CommandLineSupport.h"
#include "JobSettings.h"
#include "TestSupport.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>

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

// The CSV's rows after its header, a line each without the line end, cut
// to the first 14 columns: where records lie and how they are judged. The
// columns after them (technician, splicer, why) are checked on their own.
QList<QByteArray> CsvRows(const QByteArray &csv)
{
    QList<QByteArray> rows = csv.split('\n');
    rows.removeFirst();
    rows.removeAll(QByteArray());
    for (QByteArray &row : rows) {
        row.chop(row.endsWith('\r') ? 1 : 0);
        row = row.split(',').mid(0, 14).join(',');
    }
    return rows;
}

// Records for the simulator, each a whole splice with its limits.
QList<SpliceRecord> SplicerRecords(int first, int count, int day)
{
    QList<SpliceRecord> records;
    for (int n = first; n < first + count; ++n) {
        const QByteArray name = "S" + QByteArray::number(n);
        const QByteArray dateTime = "2024/06/" + QByteArray::number(day).rightJustified(2, '0') + " 09:"
                                    + QByteArray::number(n).rightJustified(2, '0') + ":00";
        QList<QByteArray> params;
        for (const auto &[key, value] : Params({}))
            params << key + "=" + value;
        SpliceRecord record = SpliceRecordOf(name, dateTime, params);
        record.fileName = RecordFileName(name, dateTime);
        records.append(record);
    }
    return records;
}

// The job's events in the archive, oldest first: "position file-name" each,
// and whether each names the bytes of that record file in `dir` (a placement
// of a partial save, replaced by the whole one, would not).
QStringList PlacedEvents(const TArchiveSettings &settings, const QString &dir = QString())
{
    TArchive archive(settings);
    QStringList placed;
    for (const TJobEvent &e : TArchiveJobSource(archive.Connection()).Events(QStringLiteral("J"))) {
        QString line = e.point.position.Text() + QLatin1Char(' ') + QString::fromLatin1(e.record.fileName);
        if (!dir.isEmpty()) {
            const QByteArray bytes = ReadFile(dir + QLatin1Char('/') + QString::fromLatin1(e.record.fileName));
            if (TJobRecordRef::FromFile(bytes, e.record.fileName).key != e.record.key)
                line += QStringLiteral(" (another save)");
        }
        placed << line;
    }
    return placed;
}

// "C1 T1 S1 <file>" for the records placed from C1 T1 S1 on.
QStringList PlacedFromS1(const QList<SpliceRecord> &records)
{
    QStringList placed;
    for (qsizetype i = 0; i < records.size(); ++i)
        placed << QStringLiteral("C1 T1 S%1 %2").arg(i + 1).arg(QString::fromLatin1(records.at(i).fileName));
    return placed;
}

// The PostgreSQL server's processes (the postmaster and its backends), to
// stop and go on as a server that hangs does.
QList<qint64> ServerProcesses(const PgServer &server)
{
    QFile pidFile(server.socketDir() + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
    QList<qint64> pids{postmaster};
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!entry.toLongLong() || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == postmaster)
            pids << entry.toLongLong();
    }
    return pids;
}

void SignalAll(const QList<qint64> &pids, int signal)
{
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), signal);
}


// Records for the simulator as SplicerRecords makes them, those named in
// `failing` with a loss of 0.09 (above a job's limit of 0.08).
QList<SpliceRecord> SplicerRecordsFailing(int first, int count, const QList<int> &failing)
{
    QList<SpliceRecord> records;
    for (int n = first; n < first + count; ++n) {
        const QByteArray name = "S" + QByteArray::number(n);
        const QByteArray dateTime = "2024/06/01 09:" + QByteArray::number(n).rightJustified(2, '0') + ":00";
        QList<QByteArray> params;
        for (const auto &[key, value] : Params({{"EstimationLoss", failing.contains(n) ? "0.09" : "0.02"}}))
            params << key + "=" + value;
        SpliceRecord record = SpliceRecordOf(name, dateTime, params);
        record.fileName = RecordFileName(name, dateTime);
        records.append(record);
    }
    return records;
}

// "S1@C1 T1 S1 ann/SP-9" for each placement the job's ledger holds, oldest
// first.
QStringList PlacedBy(const TArchiveSettings &settings, const QString &job)
{
    TArchive archive(settings);
    QStringList placed;
    for (const TJobEvent &e : TArchiveJobSource(archive.Connection()).Events(job))
        placed << QStringLiteral("%1 %2@%3 %4/%5")
                      .arg(JobEventKindText(e.kind), QString::fromLatin1(e.record.name), e.point.position.Text(),
                           e.technician, e.splicer);
    return placed;
}

const QByteArray kSixSlots = "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\n"
                             "C1,1,1,K1,1,K2,1\nC1,1,2,K1,2,K2,2\nC1,1,3,K1,3,K2,3\n"
                             "C1,1,4,K1,4,K2,4\nC1,1,5,K1,5,K2,5\nC1,1,6,K1,6,K2,6\n";

} // namespace

class TstJobCli : public QObject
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

    // What the README shows: a job, its plan, records placed, and the
    // rework list; a bad plan stores nothing.
    void fromPlanToReworkList_data() { backends(); }
    void fromPlanToReworkList()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        QTemporaryDir dir;
        const CliResult made = RunCli({"job", "new", "J-North", "--limit-loss", "0.08"});
        QVERIFY2(made.status == 0, Said(made));
        const CliResult again = RunCli({"job", "new", "J-North"});
        QVERIFY2(again.status == 1 && again.err.contains("already"), Said(again));

        const QString plan = dir.filePath(QStringLiteral("plan.csv"));
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type\r\n"
                         "C1,1,1,K1,1,K2,1,\r\n"
                         "C1,1,2,K1,2,K2,2,express\r\n"
                         "C1,1,3,K1,3,K2,3,\r\n"
                         "C1,1,4,K1,4,K2,4,\r\n"
                         "C2,1,1,K1,5,K3,1,\r\n"
                         "C2,1,2,K1,six,K3,2,\r\n");
        const CliResult bad = RunCli({"job", "plan", "J-North", plan});
        QVERIFY2(bad.status == 1 && bad.err.contains("line 7: fibre_a \"six\" is not a whole number")
                     && bad.err.contains("nothing of"),
                 Said(bad));
        // Many bad rows: the first 20 and how many more, not a line each.
        const QString many = dir.filePath(QStringLiteral("many.csv"));
        WriteBytes(many, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\n" + QByteArray("C1,x,1,K1,1,K2,1\n").repeated(5000));
        const CliResult flood = RunCli({"job", "plan", "J-North", many});
        QVERIFY2(flood.status == 1 && flood.err.count('\n') == 22 && flood.err.contains("... and 4980 more")
                     && flood.err.contains("5,000 lines with a fault"),
                 Said(flood));
        // A name that would split the lines of `job status`, or read reversed.
        for (const char *name : {"J\nX", "J\xE2\x80\xAEX"}) {
            const CliResult refused = RunCli({"job", "new", QString::fromUtf8(name)});
            QVERIFY2(refused.status == 1 && refused.err.contains("The job's name \"J<U+"), Said(refused));
        }
        // Begins as the records table's CSV does, for a spreadsheet to read
        // names right; columns are added only at the end.
        QCOMPARE(RunCli({"job", "status", "J-North", "--format", "csv"}).out,
                 QByteArray("\xEF\xBB\xBF"
                            "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type,status,attempts,record,datetime,"
                            "loss,limit,technician,splicer,why\r\n"));
        QByteArray good = ReadFile(plan);
        good.chop(QByteArray("C2,1,2,K1,six,K3,2,\r\n").size());
        WriteBytes(plan, good);
        const CliResult imported = RunCli({"job", "plan", "J-North", plan});
        QVERIFY2(imported.status == 0 && imported.out.startsWith("5 rows: 5 added, 0 changed, 0 removed"),
                 Said(imported));

        // R2 fails by the job's limit, R3 cannot be judged; S2 is express.
        const QString r1 = WriteRecord(dir.path(), "R1", "2024/05/01 10:00:00");
        const QString r2 = WriteRecord(dir.path(), "R2", "2024/05/01 10:05:00", {{"EstimationLoss", "0.09"}});
        const QString r3 = WriteRecord(dir.path(), "R3", "2024/05/01 10:10:00", {{"EstimationLoss", "n/a"}});
        // Each record moves on, also past a fail (no re-splice at once).
        const CliResult placed = RunCli({"job", "place", "J-North", "--closure", "C1", "--tray", "1", "--slot", "1",
                                         "--advance", "always", r1, r2, r3});
        QVERIFY2(placed.status == 0, Said(placed));
        QCOMPARE(placed.out, ("C1 T1 S1\t" + r1 + "\nC1 T1 S3\t" + r2 + "\nC1 T1 S4\t" + r3
                              + "\nJ-North: placed 3: C1 T1 S1, C1 T1 S3-S4; no position is left in C1 that needs a "
                                "splice\n")
                                 .toUtf8());

        CliResult rework = RunCli({"job", "status", "J-North", "--only", "rework", "--format", "csv"});
        QCOMPARE(CsvRows(rework.out),
                 (QList<QByteArray>{"C1,1,3,K1,3,K2,3,splice,fail,1,R2_2024-05-01 10-05-00,2024-05-01 10:05:00,0.09,0.08",
                                    "C1,1,4,K1,4,K2,4,splice,unknown,1,R3_2024-05-01 10-10-00,2024-05-01 10:10:00,n/a,"
                                    "0.08"}));
        // Who spliced, and why each position is what it is, in plain words.
        QList<QByteArray> lastColumns;
        for (const QByteArray &row : rework.out.split('\n').mid(1, 2))
            lastColumns << row.split(',').mid(14).join(',').trimmed();
        const QByteArray technician = JobTechnician().toUtf8();
        QCOMPARE(lastColumns, (QList<QByteArray>{technician + ",,loss 0.09 dB above the job's limit 0.08 dB",
                                                 technician + ",,the record gives no loss"}));
        const CliResult missing = RunCli({"job", "status", "J-North", "--only", "missing", "--format", "csv"});
        QCOMPARE(CsvRows(missing.out), QList<QByteArray>{"C2,1,1,K1,5,K3,1,splice,planned,0,,,,"});

        // S3 spliced again (a later record): it passes, both attempts kept;
        // R3 taken out: S4 is missing again.
        const QString r4 = WriteRecord(dir.path(), "R4", "2024/05/02 08:00:00");
        QCOMPARE(RunCli({"job", "place", "J-North", "--closure", "C1", "--tray", "1", "--slot", "3", r4}).status, 0);
        QCOMPARE(RunCli({"job", "unplace", "J-North", r3}).status, 0);
        const CliResult all = RunCli({"job", "status", "J-North", "--format", "csv"});
        QCOMPARE(CsvRows(all.out),
                 (QList<QByteArray>{"C1,1,1,K1,1,K2,1,splice,pass,1,R1_2024-05-01 10-00-00,2024-05-01 10:00:00,0.02,0.08",
                                    "C1,1,2,K1,2,K2,2,express,express,0,,,,",
                                    "C1,1,3,K1,3,K2,3,splice,pass,2,R4_2024-05-02 08-00-00,2024-05-02 08:00:00,0.02,0.08",
                                    "C1,1,4,K1,4,K2,4,splice,planned,0,,,,", "C2,1,1,K1,5,K3,1,splice,planned,0,,,,"}));
        rework = RunCli({"job", "status", "J-North", "--only", "rework"});
        QVERIFY2(rework.status == 0 && rework.out.contains("C1: 4 positions: 1 planned, 2 pass, 1 express\n")
                     && rework.out.contains("All closures: 5 positions: 2 planned, 2 pass, 1 express\n")
                     && !rework.out.contains("C1 T1 S"),
                 Said(rework));
        const CliResult list = RunCli({"job", "list"});
        QCOMPARE(list.out, QByteArray("J-North\t5 positions\t2 closures\tloss 0.08 dB\n"));
    }

    // fetch with a position places every record it saves at consecutive
    // slots: without a plan the next fibres on both sides, the next tray
    // when one is full.
    void fetchPlacesEveryRecord_data() { backends(); }
    void fetchPlacesEveryRecord()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        QCOMPARE(RunCli({"job", "new", "J"}).status, 0);
        Simulator sim({}, SimulatorScript(SplicerRecords(1, 3, 1)));
        QTemporaryDir out;
        const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", out.path(), "--job", "J", "--closure",
                                    "C7", "--tray", "2", "--slot", "11", "--cable-a", "K1", "--fibre-a", "11",
                                    "--cable-b", "K2", "--fibre-b", "23"});
        QVERIFY2(r.status == 0 && r.out.count('\n') == 3
                     && r.err == "fusionsplicer: J: placed 3: C7 T2 S11-S12, C7 T3 S1; the next record goes to C7 T3 S2\n",
                 Said(r));
        const CliResult status = RunCli({"job", "status", "J", "--format", "csv"});
        QCOMPARE(CsvRows(status.out),
                 (QList<QByteArray>{"C7,2,11,K1,11,K2,23,,pass,1,S1_2024-06-01 09-01-00,2024-06-01 09:01:00,0.02,0.10",
                                    "C7,2,12,K1,12,K2,24,,pass,1,S2_2024-06-01 09-02-00,2024-06-01 09:02:00,0.02,0.10",
                                    "C7,3,1,K1,13,K2,25,,pass,1,S3_2024-06-01 09-03-00,2024-06-01 09:03:00,0.02,0.10"}));
    }

    // The server is stopped: fetch saves and places by the copy of the job
    // kept on this PC, the placements wait in the local queue with their
    // records, and once the server is back they arrive in order, each once.
    void placementsWhileServerStopped()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        IsolatedHome home;
        home.writeIni(kNoPacing);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        settings.Save();
        const auto restart = qScopeGuard([&] {
            if (!server->running())
                server->start();
        });
        QTemporaryDir dir;
        QCOMPARE(RunCli({"job", "new", "J"}).status, 0);
        const QString plan = dir.filePath(QStringLiteral("plan.csv"));
        QByteArray rows = "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type\n";
        for (int slot = 1; slot <= 6; ++slot)
            rows += "C1,1," + QByteArray::number(slot) + ",K1," + QByteArray::number(slot) + ",K2,"
                    + QByteArray::number(slot) + (slot == 4 ? ",spare\n" : ",\n");
        WriteBytes(plan, rows);
        QCOMPARE(RunCli({"job", "plan", "J", plan}).status, 0);
        {
            Simulator sim({}, SimulatorScript(SplicerRecords(1, 2, 1)));
            const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", dir.path(), "--job", "J",
                                        "--closure", "C1", "--tray", "1", "--slot", "1"});
            QVERIFY2(r.status == 0 && r.err.startsWith("fusionsplicer: J: placed 2: C1 T1 S1-S2;"), Said(r));
        }
        server->stop();
        {
            // The memory still holds the first two: this PC knows them placed.
            Simulator sim({}, SimulatorScript(SplicerRecords(1, 2, 1) + SplicerRecords(3, 3, 2)));
            const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", dir.path(), "--job", "J",
                                        "--closure", "C1", "--tray", "1", "--slot", "3"});
            QVERIFY2(r.status == 0 && r.out.count('\n') == 5 && r.err.contains("copy of the job \"J\"")
                         && r.err.contains("What the job \"J\" held when last read")
                         && r.err.contains("J: placed 3: C1 T1 S3, C1 T1 S5-S6; 2 already placed")
                         && r.err.contains("5 records and 3 placements in a job wait for"),
                     Said(r));
        }
        const CliResult away = RunCli({"job", "status", "J"});
        QVERIFY2(away.status == 1, Said(away));

        QVERIFY2(server->start(), qPrintable(server->error()));
        const CliResult sent = RunCli({"archive", "send"});
        QVERIFY2(sent.status == 0, Said(sent));
        QCOMPARE(RunCli({"archive", "send"}).status, 0); // nothing sent twice
        const CliResult status = RunCli({"job", "status", "J", "--format", "csv"});
        QList<QByteArray> placed;
        for (const QByteArray &row : CsvRows(status.out))
            placed << row.split(',').mid(0, 3).join(' ') + ' ' + row.split(',').value(8) + ' ' + row.split(',').value(10);
        QCOMPARE(placed, (QList<QByteArray>{"C1 1 1 pass S1_2024-06-01 09-01-00", "C1 1 2 pass S2_2024-06-01 09-02-00",
                                            "C1 1 3 pass S3_2024-06-02 09-03-00", "C1 1 4 spare ",
                                            "C1 1 5 pass S4_2024-06-02 09-04-00", "C1 1 6 pass S5_2024-06-02 09-05-00"}));
        TArchive archive(settings);
        QStringList order;
        for (const TJobEvent &e : TArchiveJobSource(archive.Connection()).Events(QStringLiteral("J")))
            order << QString::fromLatin1(e.record.name);
        QCOMPARE(order, (QStringList{"S1", "S2", "S3", "S4", "S5"}));
        QSqlQuery ids = archive.Connection().Exec(QStringLiteral("SELECT record_name FROM job_events ORDER BY id"));
        order.clear();
        while (ids.next())
            order << QString::fromLatin1(ids.value(0).toByteArray());
        QCOMPARE(order, (QStringList{"S1", "S2", "S3", "S4", "S5"}));
    }

    // fetch --job is killed (kill -9) while the last record saved waits in
    // the hand-off, placed but not yet handed to the archive: the next run
    // archives it and places it once, at the position the crew saw, also
    // when it was saved twice (cut short by a value holding "END", then
    // whole). Nothing is said to wait that is in the archive already.
    void killedFetchPlacedByTheNextRun_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("savedTwice");
        for (const char *backend : {"sqlite", "postgresql"})
            for (const bool twice : {false, true})
                QTest::addRow("%s%s", backend, twice ? ", last record saved twice" : "") << QString::fromLatin1(backend)
                                                                                     << twice;
    }
    void killedFetchPlacedByTheNextRun()
    {
        QFETCH(bool, savedTwice);
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        QCOMPARE(RunCli({"job", "new", "J"}).status, 0);
        QList<SpliceRecord> recs = SplicerRecords(1, 5, 1);
        if (savedTwice)
            recs[2].data.prepend("FiberType=BEND");
        QTemporaryDir out;
        {
            // Hangs on the 4th record's info request, after three are saved.
            Simulator sim({QStringLiteral("--silent-from"), QStringLiteral("8")}, SimulatorScript(recs));
            QProcess fetch;
            StartCli(fetch, {"fetch", "--port", sim.device(), "--out", out.path(), "--timeout", "60", "--job", "J",
                             "--closure", "C1", "--tray", "1", "--slot", "1"});
            // Three files saved whole: a record saved twice is killed after
            // its second save, not between the two.
            const QByteArray lastLine = recs[2].data.at(recs[2].data.size() - 2);
            QVERIFY(WaitUntil(
                [&] {
                    const QStringList files = FolderEntries(out.path());
                    return files.size() == 3 && std::all_of(files.begin(), files.end(), [&](const QString &file) {
                               return ReadFile(out.path() + QLatin1Char('/') + file).contains(lastLine);
                           });
                },
                20000));
            // The first two reach the archive; the third is held back until
            // another record or the end.
            QVERIFY(WaitUntil([&] { return PlacedEvents(settings).size() == 2; }, 20000));
            fetch.kill();
            fetch.waitForFinished(5000);
        }
        const CliResult status = RunCli({"archive", "status"});
        QVERIFY2(status.out.contains("Saved but not archived: 1 record and 1 placement ("), Said(status));
        const CliResult sent = RunCli({"archive", "send"});
        QVERIFY2(sent.status == 0 && sent.out.startsWith("1 record and 1 placement sent"), Said(sent));
        QCOMPARE(RunCli({"archive", "send"}).status, 0);
        QCOMPARE(PlacedEvents(settings, out.path()), PlacedFromS1(recs.mid(0, 3)));
        QCOMPARE(ArchivedFiles(settings).size(), 3);
    }

    // The server hangs (its processes stopped) while fetch --job saves: the
    // records saved meanwhile and their placements are kept on disk, the
    // fetch ends within its bound saying how many of each wait, and once the
    // server goes on, "archive send" stores every placement once, in order.
    void hungServerDuringFetch()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        IsolatedHome home;
        home.writeIni(kNoPacing);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        settings.Save();
        QCOMPARE(RunCli({"job", "new", "J"}).status, 0);
        const QList<SpliceRecord> recs = SplicerRecords(1, 6, 1);
        QTemporaryDir out;
        QList<qint64> stopped;
        const auto goOn = qScopeGuard([&] { SignalAll(stopped, SIGCONT); });
        {
            Simulator sim({QStringLiteral("--delay"), QStringLiteral("150")}, SimulatorScript(recs));
            QProcess fetch;
            StartCli(fetch, {"fetch", "--port", sim.device(), "--out", out.path(), "--job", "J", "--closure", "C1",
                             "--tray", "1", "--slot", "1"});
            QVERIFY(WaitUntil([&] { return PlacedEvents(settings).size() >= 1; }, 20000));
            stopped = ServerProcesses(*server);
            QVERIFY(stopped.size() > 1);
            SignalAll(stopped, SIGSTOP);
            const CliResult r = FinishCli(fetch, 90000);
            QCOMPARE(FolderEntries(out.path()).size(), recs.size());
            QVERIFY2(r.status == 0 && r.err.contains(" placements in a job ") && r.err.contains("did not answer"),
                     Said(r));
        }
        SignalAll(stopped, SIGCONT);
        stopped.clear();
        const CliResult sent = RunCli({"archive", "send"});
        QVERIFY2(sent.status == 0, Said(sent));
        QCOMPARE(PlacedEvents(settings, out.path()), PlacedFromS1(recs));
        QCOMPARE(ArchivedFiles(settings).size(), recs.size());
    }

    // Another program holds the SQLite archive's write lock while "job
    // place" runs: the command says the records and placements it keeps for
    // the next run, counted apart, and that run stores them.
    void placeWhileArchiveLocked()
    {
        IsolatedHome home;
        home.writeIni(kNoPacing);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        settings.Save();
        QCOMPARE(RunCli({"job", "new", "J"}).status, 0);
        QTemporaryDir dir;
        const QList<SpliceRecord> recs = SplicerRecords(1, 3, 1);
        QStringList files;
        for (const SpliceRecord &rec : recs) {
            files << dir.filePath(QString::fromLatin1(rec.fileName));
            WriteBytes(files.last(), RecordFileBytes(rec));
        }
        {
            HeldArchiveLock lock(settings, nullptr);
            QVERIFY2(lock.Held(), qPrintable(lock.Error()));
            const CliResult r = RunCli(QStringList{"job", "place", "J", "--closure", "C1", "--tray", "1", "--slot", "1"}
                                       + files, {}, CliProgram());
            QVERIFY2(r.status == 0 && r.err.contains("3 records and 3 placements in a job saved but not archived yet"),
                     Said(r));
            const CliResult status = RunCli({"archive", "status"});
            QVERIFY2(status.out.contains("Saved but not archived: 3 records and 3 placements ("), Said(status));
        }
        const CliResult sent = RunCli({"archive", "send"});
        QVERIFY2(sent.status == 0 && sent.out.startsWith("3 records and 3 placements sent"), Said(sent));
        QCOMPARE(PlacedEvents(settings, dir.path()), PlacedFromS1(recs));
    }

    // A day of a crew through the simulator: a fetch places each record at
    // the next position that needs a splice, a fail is spliced again at the
    // same position; the same memory fetched again (with two new records)
    // leaves the job as it was plus the new ones. The splicer named is the
    // port's read, not the settings' port's, unless --splicer names one.
    void fetchTwiceAndResplice_data() { backends(); }
    void fetchTwiceAndResplice()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        home.writeIni(home.readIni() + "\n[Job]\nSplicerName=SP-SET\n[Comm]\nCommDev=/dev/ttyS9\nBaud=115200\n");
        QTemporaryDir dir;
        QCOMPARE(RunCli({"job", "new", "J", "--limit-loss", "0.08"}).status, 0);
        WriteBytes(dir.filePath(QStringLiteral("plan.csv")), kSixSlots);
        QCOMPARE(RunCli({"job", "plan", "J", dir.filePath(QStringLiteral("plan.csv"))}).status, 0);
        QTemporaryDir out;
        {
            Simulator sim({}, SimulatorScript(SplicerRecordsFailing(1, 4, {2})));
            const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", out.path(), "--job", "J", "--closure",
                                        "C1", "--tray", "1", "--slot", "1", "--technician", "ann"});
            QVERIFY2(r.status == 0 && r.out.count('\n') == 4
                         && r.err.contains("J: placed 4: C1 T1 S1-S2, C1 T1 S2 again (re-splice), C1 T1 S3; the next "
                                           "record goes to C1 T1 S4"),
                     Said(r));
        }
        const QByteArray firstStatus = RunCli({"job", "status", "J", "--format", "csv"}).out;
        QCOMPARE(CsvRows(firstStatus).mid(0, 4),
                 (QList<QByteArray>{"C1,1,1,K1,1,K2,1,splice,pass,1,S1_2024-06-01 09-01-00,2024-06-01 09:01:00,0.02,0.08",
                                    "C1,1,2,K1,2,K2,2,splice,pass,2,S3_2024-06-01 09-03-00,2024-06-01 09:03:00,0.02,0.08",
                                    "C1,1,3,K1,3,K2,3,splice,pass,1,S4_2024-06-01 09-04-00,2024-06-01 09:04:00,0.02,0.08",
                                    "C1,1,4,K1,4,K2,4,splice,planned,0,,,,"}));
        {
            Simulator sim({}, SimulatorScript(SplicerRecordsFailing(1, 6, {2})));
            const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", out.path(), "--job", "J", "--closure",
                                        "C1", "--tray", "1", "--slot", "4", "--technician", "bob", "--splicer", "SP-9"});
            QVERIFY2(r.status == 0 && r.out.count('\n') == 6
                         && r.err.contains("J: placed 2: C1 T1 S4-S5; 4 already placed, left where they were; the next "
                                           "record goes to C1 T1 S6"),
                     Said(r));
        }
        QCOMPARE(PlacedBy(settings, QStringLiteral("J")),
                 (QStringList{"place S1@C1 T1 S1 ann/", "place S2@C1 T1 S2 ann/", "place S3@C1 T1 S2 ann/",
                              "place S4@C1 T1 S3 ann/", "place S5@C1 T1 S4 bob/SP-9", "place S6@C1 T1 S5 bob/SP-9"}));
        const QList<QByteArray> rows = CsvRows(RunCli({"job", "status", "J", "--format", "csv"}).out);
        QCOMPARE(rows.mid(0, 3), CsvRows(firstStatus).mid(0, 3));
        QCOMPARE(rows.at(5), QByteArray("C1,1,6,K1,6,K2,6,splice,planned,0,,,,"));

        // The settings' port is the one read: its splicer is named. The
        // plan has no position left: the record is saved, not placed.
        Simulator sim({}, SimulatorScript(SplicerRecordsFailing(7, 2, {})));
        home.writeIni(home.readIni().replace("/dev/ttyS9", QFile::encodeName(sim.device())));
        const CliResult last = RunCli({"fetch", "--port", sim.device(), "--out", out.path(), "--job", "J", "--closure",
                                       "C1", "--tray", "1", "--slot", "6", "--technician", "cy"});
        QVERIFY2(last.status == 0
                     && last.err.contains("J: placed 1: C1 T1 S6; 1 saved but not placed: no position is left in C1 "
                                          "that needs a splice")
                     && last.err.count("no position is left") == 1,
                 Said(last));
        QCOMPARE(PlacedBy(settings, QStringLiteral("J")).last(), QStringLiteral("place S7@C1 T1 S6 cy/SP-SET"));
    }

    // What "job place" and "job unplace" refuse, and what they keep: a
    // position the plan does not hold, a passed splice, a record of
    // another job (also when it reaches the archive past the check), a
    // record not placed; a move keeps who placed it.
    void placingRefusals_data() { backends(); }
    void placingRefusals()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        QTemporaryDir dir;
        for (const char *job : {"J", "K"})
            QCOMPARE(RunCli({"job", "new", job}).status, 0);
        WriteBytes(dir.filePath(QStringLiteral("plan.csv")), kSixSlots);
        QCOMPARE(RunCli({"job", "plan", "J", dir.filePath(QStringLiteral("plan.csv"))}).status, 0);
        const QString r1 = WriteRecord(dir.path(), "R1", "2024/05/01 10:00:00");
        const QString r2 = WriteRecord(dir.path(), "R2", "2024/05/01 10:05:00");
        const QStringList at1{"--closure", "C1", "--tray", "1", "--slot", "1"};
        const CliResult placed = RunCli(QStringList{"job", "place", "J"} + at1 + QStringList{"--technician", "ann",
                                                                                             "--splicer", "SP-1", r1});
        QVERIFY2(placed.status == 0 && placed.out.endsWith("J: placed 1: C1 T1 S1; the next record goes to C1 T1 S2\n"),
                 Said(placed));

        struct TCase
        {
            QStringList arguments;
            int status;
            QByteArray says;
        };
        const QList<TCase> cases{
            {{"job", "place", "J", "--closure", "C9", "--tray", "1", "--slot", "1", r2}, 1,
             "The plan of the job \"J\" has no closure \"C9\": a record placed there is extra. Give --extra"},
            {{"job", "place", "J", "--closure", "C1", "--tray", "2", "--slot", "1", r2}, 1, "no tray 2 in C1"},
            {QStringList{"job", "place", "J"} + at1 + QStringList{r2}, 1,
             "C1 T1 S1 of the job \"J\" holds a passed splice: placing there is a re-splice. Give --resplice"},
            {QStringList{"job", "place", "J"} + at1 + QStringList{"--advance", "sometimes", r2}, 2,
             "--advance \"sometimes\" is neither on-pass nor always"},
            {QStringList{"job", "place", "K"} + at1 + QStringList{r1}, 1, "refused: placed in the job \"J\""},
            {{"job", "unplace", "J", r2}, 1, "is not placed in the job \"J\""},
        };
        for (const TCase &c : cases) {
            const CliResult r = RunCli(c.arguments);
            QVERIFY2(r.status == c.status && (r.err + r.out).contains(c.says), Said(r));
        }
        // Nothing of the refused reached the archive.
        QCOMPARE(PlacedBy(settings, QStringLiteral("J")), QStringList{"place R1@C1 T1 S1 ann/SP-1"});
        QCOMPARE(PlacedBy(settings, QStringLiteral("K")), QStringList());

        // Placed again in the same job: left where it is; moved: who
        // placed it stays.
        const CliResult again = RunCli({"job", "place", "J", "--closure", "C1", "--tray", "1", "--slot", "2", r1});
        QVERIFY2(again.status == 0 && again.out.startsWith("already placed at C1 T1 S1\t"), Said(again));
        const CliResult moved = RunCli({"job", "place", "J", "--move", "--closure", "C1", "--tray", "1", "--slot", "3",
                                        "--technician", "zed", r1});
        QVERIFY2(moved.status == 0 && moved.out.startsWith("C1 T1 S3\t"), Said(moved));
        QCOMPARE(PlacedBy(settings, QStringLiteral("J")),
                 (QStringList{"place R1@C1 T1 S1 ann/SP-1", "move R1@C1 T1 S3 ann/SP-1"}));

        // Two PCs racing: an event placing R1 in K that passed its PC's
        // check is refused by the archive itself.
        TJobEvent race = NewJobEvent(JobEventKind::Place, QStringLiteral("K"), NewJobKey());
        race.record = TJobRecordRef::FromFile(ReadFile(r1), QFileInfo(r1).fileName().toUtf8());
        race.point = {{"C1", 1, 1}, {}};
        TArchive archive(settings);
        const QList<TStored> stored = StoreJobEvents(archive.Connection(), {race.ToBytes()});
        QVERIFY2(stored.at(0).outcome == StoreOutcome::Refused && stored.at(0).reason.contains("the record R1 is placed "
                                                                                               "in the job \"J\""),
                 qPrintable(stored.at(0).reason));
        QCOMPARE(PlacedBy(settings, QStringLiteral("K")), QStringList());
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("no sub-command") << QStringList{"job"} << 2 << QByteArray("no sub-command");
        QTest::newRow("unknown sub-command") << QStringList{"job", "frob"} << 2 << QByteArray("unknown sub-command \"frob\"");
        QTest::newRow("place without a position") << QStringList{"job", "place", "J", "x.txt"} << 2
                                                  << QByteArray("--closure is missing");
        QTest::newRow("some fibres only")
            << QStringList{"job", "place", "J", "--closure", "C", "--tray", "1", "--slot", "1", "--cable-a", "K", "x.txt"}
            << 2 << QByteArray("all four");
        QTest::newRow("fetch: a position without a job") << QStringList{"fetch", "--port", "/dev/null", "--closure", "C"}
                                                         << 2 << QByteArray("give --job too");
        QTest::newRow("a limit that is no number") << QStringList{"job", "new", "J", "--limit-loss", "x"} << 2
                                                   << QByteArray("--limit-loss: \"x\" is not a number above 0");
        QTest::newRow("an unknown filter") << QStringList{"job", "status", "J", "--only", "done"} << 2
                                           << QByteArray("neither rework nor missing");
        QTest::newRow("no such job") << QStringList{"job", "status", "Nowhere"} << 1
                                     << QByteArray("There is no job \"Nowhere\"");
    }
    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QByteArray, says);
        IsolatedHome home;
        const CliResult r = RunCli(arguments);
        QVERIFY2(r.status == status && r.err.contains(says), Said(r));
    }

    // With the archive off, jobs say that they need it.
    void archiveOff()
    {
        IsolatedHome home;
        home.writeIni("[Archive]\nEnabled=0\n");
        const CliResult r = RunCli({"job", "list"});
        QVERIFY2(r.status == 1 && r.err.contains("Jobs need the archive"), Said(r));
    }
};

QTEST_GUILESS_MAIN(TstJobCli)
#include "tst_jobcli.moc"
