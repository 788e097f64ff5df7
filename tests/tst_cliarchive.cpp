// The command line's archive, as a real process against both back ends (an
// SQLite file, and a real PostgreSQL server started once for this program):
// fetch archives what it saves and never fails for the archive's sake,
// records wait in the local queue while the server is away and go out with
// the next run; "archive import", "archive export" and "archive status";
// usage errors and an archive that cannot be reached.
#include "Archive.h"
#include "ArchiveQueue.h"
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes a record file as a transfer names it; returns its name.
QString WriteRecord(const QString &dir, const QByteArray &name, const QByteArray &dateTime,
                    const ParamList &changes = {})
{
    const QByteArray fileName = RecordFileName(name, dateTime);
    WriteBytes(dir + QLatin1Char('/') + QString::fromUtf8(fileName), RecordBytes(name, dateTime, Params(changes)));
    return QString::fromUtf8(fileName);
}

// What the tool said on its streams, for failure messages.
QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

// The host and port an archive server message names.
QByteArray HostPort(const TArchiveSettings &settings)
{
    return QFile::encodeName(settings.host) + ':' + QByteArray::number(settings.port);
}

} // namespace

class TstCliArchive : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    void backends() { ArchiveBackends::AddRows(); }

    // A fresh archive of the row's back end, named in the isolated settings
    // file along with a transfer that does not wait.
    bool fresh(const IsolatedHome &home, TArchiveSettings &settings)
    {
        QFETCH(QString, backend);
        return m_backends.FreshSaved(home, backend, settings);
    }

private slots:
    void initTestCase()
    {
        // One server for the whole program: starting one costs a second or two.
        QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError()));
    }

    // Every record fetch saves is in the archive, byte for byte as its file,
    // and fetch says nothing about it when all went well.
    void fetchArchivesWhatItSaves_data() { backends(); }
    void fetchArchivesWhatItSaves()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        const QList<SpliceRecord> recs = SimpleRecords(3);
        Simulator sim({}, SimulatorScript(recs));
        QTemporaryDir out;
        const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", out.path()});
        QVERIFY2(r.status == 0 && r.err.isEmpty(), Said(r));
        QCOMPARE(r.out.count('\n'), 3);

        const QMap<QByteArray, QByteArray> stored = ArchivedFiles(settings);
        QCOMPARE(stored.size(), 3);
        for (const SpliceRecord &rec : recs)
            QCOMPARE(stored.value(rec.fileName), ReadFile(out.path() + QLatin1Char('/') + rec.fileName));

        const CliResult status = RunCli({"archive", "status"});
        QVERIFY2(status.status == 0, Said(status));
        QVERIFY2(status.out.contains("\nRecords: 3\n") && status.out.contains("\nConflicts: 0\n"), Said(status));
        if (settings.backend == ArchiveBackend::PostgreSql)
            QVERIFY2(status.out.contains("Waiting for the server: 0 "), Said(status));
    }

    // The server is away: the files are saved, fetch succeeds and warns, the
    // records wait in the local queue (status counts them and fails naming
    // the server); with the server back, the next run sends them.
    void fetchWhileServerAway()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        IsolatedHome home;
        home.writeIni(kNoPacing);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        const auto restart = qScopeGuard([&] {
            if (!server->running())
                server->start();
        });
        settings.Save();
        TArchive{settings}; // the archive exists; then the server goes away
        server->stop();

        const QList<SpliceRecord> recs = SimpleRecords(3);
        QTemporaryDir out;
        {
            Simulator sim({}, SimulatorScript(recs));
            const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", out.path()});
            QVERIFY2(r.status == 0, Said(r));
            QCOMPARE(r.out.count('\n'), 3);
            QVERIFY2(r.err.contains("3 records wait for") && r.err.contains(HostPort(settings))
                         && r.err.contains("the next run"),
                     Said(r));
        }
        QCOMPARE(FolderEntries(out.path()).size(), 3);
        QCOMPARE(TArchiveQueue(settings).Length(), 3);

        const CliResult away = RunCli({"archive", "status"});
        QVERIFY2(away.status == 1 && away.out.contains("Waiting for the server: 3 ")
                     && away.err.contains(HostPort(settings)),
                 Said(away));
        const CliResult notSent = RunCli({"archive", "send"});
        QVERIFY2(notSent.status == 1 && notSent.err.contains("3 records still wait") && notSent.err.contains(HostPort(settings)),
                 Said(notSent));

        QVERIFY2(server->start(), qPrintable(server->error()));
        {
            // A splicer with nothing new: the run still sends what waits.
            Simulator sim({}, SimulatorScript({}, {"FileNum=0", "END"}));
            const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", out.path()});
            QVERIFY2(r.status == 0 && r.err.isEmpty(), Said(r));
        }
        QCOMPARE(TArchiveQueue(settings).Length(), 0);
        QCOMPARE(ArchivedFiles(settings).keys(), (QList<QByteArray>{recs[0].fileName, recs[1].fileName, recs[2].fileName}));
        const CliResult back = RunCli({"archive", "status"});
        QVERIFY2(back.status == 0 && back.out.contains("Waiting for the server: 0 ")
                     && back.out.contains("\nRecords: 3\n"),
                 Said(back));
    }

    // fetch is killed (kill -9) just after saving a record, which the
    // hand-off still holds back: the evening's next "fetch --skip-saved"
    // fetches nothing again and archives every saved file all the same.
    void killedFetchArchivedByTheNextRun_data() { backends(); }
    void killedFetchArchivedByTheNextRun()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        const QList<SpliceRecord> recs = SimpleRecords(5);
        QTemporaryDir out;
        {
            // Hangs on the 4th record's info request, after three are saved.
            Simulator sim({QStringLiteral("--silent-from"), QStringLiteral("8")}, SimulatorScript(recs));
            QProcess fetch;
            StartCli(fetch, {"fetch", "--port", sim.device(), "--out", out.path(), "--timeout", "60"});
            QVERIFY(WaitUntil([&] { return FolderEntries(out.path()).size() == 3; }, 20000));
            QTest::qWait(300);
            fetch.kill();
            fetch.waitForFinished(5000);
        }
        QCOMPARE(FolderEntries(out.path()).size(), 3);
        const CliResult status = RunCli({"archive", "status"});
        QVERIFY2(status.out.contains("Saved but not archived: "), Said(status));

        Simulator sim({}, SimulatorScript(recs.mid(0, 3)));
        const CliResult next = RunCli({"fetch", "--port", sim.device(), "--out", out.path(), "--skip-saved"});
        QVERIFY2(next.status == 0 && next.out.isEmpty(), Said(next));
        const QMap<QByteArray, QByteArray> stored = ArchivedFiles(settings);
        QCOMPARE(stored.size(), 3);
        for (const SpliceRecord &rec : recs.mid(0, 3))
            QCOMPARE(stored.value(rec.fileName), ReadFile(out.path() + QLatin1Char('/') + rec.fileName));
        const CliResult after = RunCli({"archive", "status"});
        QVERIFY2(!after.out.contains("Saved but not archived"), Said(after));
    }

    // Another program holds the archive (the SQLite file's write lock, a
    // table lock on the server): fetch saves every file, says what it waited
    // for and how many records it keeps for the next run, and ends within
    // its bound; once the lock is gone, "archive send" archives them.
    void lockedArchive_data() { backends(); }
    void lockedArchive()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        TArchive{settings}; // made before it is locked
        const QList<SpliceRecord> recs = SimpleRecords(3);
        QTemporaryDir out;
        {
            HeldArchiveLock lock(settings, m_backends.Server());
            QVERIFY2(lock.Held(), qPrintable(lock.Error()));
            Simulator sim({}, SimulatorScript(recs));
            QProcess fetch;
            StartCli(fetch, {"fetch", "--port", sim.device(), "--out", out.path()});
            const CliResult r = FinishCli(fetch, 60000);
            QVERIFY2(r.status == 0 && r.out.count('\n') == 3, Said(r));
            QVERIFY2(r.err.contains("Waiting up to") && r.err.contains("3 records") && r.err.contains("busy")
                         && r.err.contains("archive send"),
                     Said(r));
            const CliResult refused = RunCli({"archive", "send"}, {}, CliProgram());
            QVERIFY2(refused.status == 1 && refused.err.contains("busy"), Said(refused));
        }
        const CliResult sent = RunCli({"archive", "send"});
        QVERIFY2(sent.status == 0 && sent.out.contains("3 records sent"), Said(sent));
        const QMap<QByteArray, QByteArray> stored = ArchivedFiles(settings);
        QCOMPARE(stored.size(), 3);
        for (const SpliceRecord &rec : recs)
            QCOMPARE(stored.value(rec.fileName), ReadFile(out.path() + QLatin1Char('/') + rec.fileName));
    }

    // Settings that do not read, or an archive file that cannot be made:
    // fetch saves and names every file, succeeds, and warns saying what.
    void archiveTroubleNeverFailsFetch_data()
    {
        QTest::addColumn<QByteArray>("archiveSection");
        QTest::addColumn<QByteArray>("warning");
        // A plain file where the archive's folder should be.
        QTest::newRow("settings do not read") << QByteArray("[Archive]\nPort=99999\n") << QByteArray("Port=99999");
        // A server setting that cannot be used keeps the records in the queue.
        QTest::newRow("server settings unusable")
            << QByteArray("[Archive]\nBackend=postgresql\nSslMode=sometimes\nSqliteFile=%DATA%/local.sqlite\n")
            << QByteArray("3 records wait for the archive database");
        QTest::newRow("archive file cannot be made")
            << QByteArray("[Archive]\nSqliteFile=%FILE%/archive.sqlite\n")
            << QByteArray("3 records saved but not archived yet: Cannot open the archive file %FILE%/archive.sqlite");
    }
    void archiveTroubleNeverFailsFetch()
    {
        QFETCH(QByteArray, archiveSection);
        QFETCH(QByteArray, warning);
        IsolatedHome home;
        const QByteArray plainFile = QFile::encodeName(home.dataDir() + QStringLiteral("plain"));
        WriteBytes(QString::fromUtf8(plainFile), "not a folder");
        archiveSection.replace("%FILE%", plainFile);
        archiveSection.replace("%DATA%", QFile::encodeName(home.dataDir()));
        warning.replace("%FILE%", plainFile);
        home.writeIni(kNoPacing + archiveSection);
        const QList<SpliceRecord> recs = SimpleRecords(3);
        Simulator sim({}, SimulatorScript(recs));
        QTemporaryDir out;
        const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", out.path()});
        QVERIFY2(r.status == 0 && r.err.contains(warning), Said(r));
        QCOMPARE(r.out.count('\n'), 3);
        for (const SpliceRecord &rec : recs)
            QCOMPARE(ReadFile(out.path() + QLatin1Char('/') + rec.fileName), RecordFileBytes(rec));
    }

    // A folder imported twice (the second time all already archived), a
    // second folder bringing a conflict and a file that is no record; the
    // status counts them; the archive's report is the folder's report, row
    // for row, under every filter.
    void importStatusAndExport_data() { backends(); }
    void importStatusAndExport()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        QTemporaryDir a;
        WriteRecord(a.path(), "A1", "2024/01/10 10:00:00");
        WriteRecord(a.path(), "B2", "2024/01/11 08:30:00", {{"EstimationLoss", "0.30"}});
        WriteRecord(a.path(), "C3", "2024/02/01 12:00:00", {{"FiberType", "MM"}});
        WriteRecord(a.path(), "D4", "2024/02/20 12:00:00", {{"FiberType", "MM"}, {"LeftFiberCleaveAngle", "2.5"}});

        CliResult r = RunCli({"archive", "import", a.path()});
        QVERIFY2(r.status == 0 && r.out == "4 files: 4 stored, 0 already archived, 0 conflicts\n", Said(r));
        r = RunCli({"archive", "import", a.path()});
        QVERIFY2(r.status == 0 && r.out == "4 files: 0 stored, 4 already archived, 0 conflicts\n", Said(r));

        struct Filter
        {
            QStringList options;
            int rows;
        };
        const QList<Filter> filters{{{}, 4},
                                    {{"--only-failing"}, 2},
                                    {{"--from", "2024-01-11", "--to", "2024-02-01"}, 2},
                                    {{"--fiber-type", "MM", "--only-failing"}, 1}};
        for (const Filter &f : filters) {
            const CliResult archived = RunCli(QStringList{"archive", "export", "--format", "csv"} + f.options);
            const CliResult folder = RunCli(QStringList{"export", "--format", "csv"} + f.options + QStringList{a.path()});
            QVERIFY2(archived.status == 0 && folder.status == 0, Said(archived) + Said(folder));
            QCOMPARE(archived.out, folder.out);
            QVERIFY2(archived.out.count('\n') == 1 + f.rows, archived.out.constData());
        }
        const CliResult pdf = RunCli({"archive", "export", "--format", "pdf"});
        QVERIFY2(pdf.status == 0 && pdf.out.startsWith("%PDF-"), Said(pdf).left(300));

        QTemporaryDir b;
        WriteRecord(b.path(), "A1", "2024/01/10 10:00:00", {{"Arc1Strength", "99"}});
        const QString big = QStringLiteral("Big_2024-01-01 00-00-00.txt");
        WriteBytes(b.path() + QLatin1Char('/') + big, QByteArray(1100 * 1024, 'x'));
        r = RunCli({"archive", "import", b.path()});
        QVERIFY2(r.status == 1 && r.out == "2 files: 0 stored, 0 already archived, 1 conflict\n"
                     && r.err.contains(big.toUtf8()) && r.err.contains("1 file could not be read"),
                 Said(r));

        r = RunCli({"archive", "status"});
        QVERIFY2(r.status == 0 && r.out.contains("\nRecords: 5\n") && r.out.contains("\nConflicts: 1\n")
                     && r.out.contains("Schema version: "),
                 Said(r));
    }

    // Ctrl+C between batches: exit status 1, whole batches stored, the rest
    // not; on a terminal the progress line counts the files.
    void importStopsOnCtrlC()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        settings.sqliteFile = home.dataDir() + QStringLiteral("archive.sqlite");
        settings.Save();
        QTemporaryDir dir;
        constexpr int kFiles = 8000; // 1,000 a batch
        for (int i = 0; i < kFiles; ++i)
            WriteBytes(dir.filePath(QStringLiteral("R%1_2024-01-01 00-00-00.txt").arg(i)),
                       RecordBytes("R" + QByteArray::number(i), "2024/01/01 00:00:00"));
        Pty terminal;
        const QByteArray slave = QFile::encodeName(terminal.slavePath());
        QProcess process;
        process.setChildProcessModifier([slave] {
            const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
            if (fd >= 0)
                ::dup2(fd, STDERR_FILENO);
        });
        StartCli(process, {"archive", "import", dir.path()});
        const QByteArray shown = terminal.read(30000, " of 8,000 files");
        QVERIFY2(shown.contains("\r\x1b[K1,000 of 8,000 files"), shown.constData());
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        const CliResult r = FinishCli(process);
        const QByteArray said = shown + terminal.read(1000);
        QVERIFY2(r.status == 1 && said.contains("import stopped after"), Said(r) + said);
        const qint64 stored = TArchive(settings).Count({});
        QVERIFY2(stored >= 1000 && stored < kFiles && stored % 1000 == 0, QByteArray::number(stored));
    }

    // Usage errors (exit 2, pointing at help), help (exit 0), and failures
    // (exit 1) naming the folder, the setting or the server at fault.
    void usageAndFailures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("said"); // on standard output for 0, else on standard error
        const QByteArray unreachable = "[Archive]\nBackend=postgresql\nHost=127.0.0.1\nPort=1\nDatabase=splices\n";
        QTest::newRow("no sub-command") << QStringList{"archive"} << QByteArray() << 2
                                        << QByteArray("no sub-command given");
        QTest::newRow("unknown sub-command") << QStringList{"archive", "frob"} << QByteArray() << 2
                                             << QByteArray("unknown sub-command \"frob\"");
        QTest::newRow("import of two folders") << QStringList{"archive", "import", "/tmp", "/var"} << QByteArray()
                                               << 2 << QByteArray("unexpected argument \"/var\"");
        QTest::newRow("export without a format") << QStringList{"archive", "export"} << QByteArray() << 2
                                                 << QByteArray("--format is missing");
        QTest::newRow("a day that is not") << QStringList{"archive", "export", "--format", "csv", "--from", "2024-02-30"}
                                           << QByteArray() << 2 << QByteArray("--from: \"2024-02-30\"");
        QTest::newRow("a range backwards")
            << QStringList{"archive", "export", "--format", "csv", "--from", "2024-03-02", "--to", "2024-03-01"}
            << QByteArray() << 2 << QByteArray("--to: 2024-03-01 is before");
        QTest::newRow("status with an option") << QStringList{"archive", "status", "--verbose"} << QByteArray() << 2
                                               << QByteArray("'verbose'");
        QTest::newRow("help") << QStringList{"archive", "--help"} << QByteArray() << 0 << QByteArray("status\n");
        QTest::newRow("export's help") << QStringList{"archive", "export", "--help"} << QByteArray() << 0
                                       << QByteArray("--fiber-type");
        QTest::newRow("import of a missing folder") << QStringList{"archive", "import", "/nonexistent/Rec"}
                                                    << QByteArray() << 1 << QByteArray("/nonexistent/Rec");
        QTest::newRow("settings do not read") << QStringList{"archive", "status"}
                                              << QByteArray("[Archive]\nBackend=oracle\n") << 1
                                              << QByteArray("Backend=oracle");
        QTest::newRow("status, server unreachable") << QStringList{"archive", "status"} << unreachable << 1
                                                    << QByteArray("127.0.0.1:1");
        QTest::newRow("import, server unreachable") << QStringList{"archive", "import", "%TMP%"} << unreachable << 1
                                                    << QByteArray("127.0.0.1:1");
        QTest::newRow("export, server unreachable") << QStringList{"archive", "export", "--format", "csv"}
                                                    << unreachable << 1 << QByteArray("127.0.0.1:1");
    }
    void usageAndFailures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, settings);
        QFETCH(int, status);
        QFETCH(QByteArray, said);
        IsolatedHome home;
        home.writeIni(settings);
        QTemporaryDir folder;
        arguments.replaceInStrings(QStringLiteral("%TMP%"), folder.path());
        const CliResult r = RunCli(arguments);
        QCOMPARE(r.status, status);
        QVERIFY2((status == 0 ? r.out : r.err).contains(said), Said(r));
        if (status == 2)
            QVERIFY2(r.err.contains("--help"), "a usage error says where help is");
        if (status == 2)
            QCOMPARE(r.out, QByteArray());
        // Nothing was made by a command that did not run.
        QVERIFY(!QFileInfo::exists(DefaultArchiveFile()));
    }
};

QTEST_MAIN(TstCliArchive)
#include "tst_cliarchive.moc"
