// Bounded waits on a PostgreSQL server that stops answering in the middle
// of a statement: its processes stopped (SIGSTOP), its connections open, the
// kernel still acknowledging, so neither the server's statement_timeout nor
// TCP's timeouts can fire. The commands run as real processes, each held at a
// statement by a table lock until the server is stopped: the reads end
// within the client's bound naming the server and the wait; "archive send"
// says why its records still wait; Ctrl+C or SIGTERM ends a command at once;
// once the server is back, what was saved before goes in.
#include "ArchiveConnection.h"
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

// How long a command may take once the server stopped: the client's bound
// on one statement, and a generous margin for a loaded machine.
constexpr int kEndsWithinMs = kArchiveAnswerLimitMs + 15000;

} // namespace

class TstArchiveWaits : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

private slots:
    void initTestCase() { QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError())); }

    void hungServer()
    {
        PgServer *server = m_backends.Server();
        IsolatedHome home;
        home.writeIni(kNoPacing);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        settings.Save();
        QCOMPARE(RunCli({"job", "new", "J"}).status, 0);

        // Records saved while the server was away wait in the local queue.
        QTemporaryDir records;
        server->stop();
        {
            Simulator sim({}, SimulatorScript(SimpleRecords(3)));
            const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", records.path()});
            QVERIFY2(r.status == 0 && r.err.contains("3 records wait for"), Said(r));
        }
        QVERIFY2(server->start(), qPrintable(server->error()));

        // Every command below stops at its first read of the archive.
        QProcess lock;
        server->startSession(lock, settings.database);
        QVERIFY(lock.waitForStarted(10000));
        const auto cleanup = qScopeGuard([&] {
            server->resume();
            lock.write("COMMIT;\n");
            lock.closeWriteChannel();
            if (!lock.waitForFinished(10000))
                lock.kill();
        });
        lock.write("BEGIN;\nLOCK TABLE archive_meta, records IN ACCESS EXCLUSIVE MODE;\nSELECT 'held';\n");
        QByteArray held;
        while (!held.contains("held") && lock.waitForReadyRead(10000))
            held += lock.readAllStandardOutput();
        QVERIFY2(held.contains("held"), held + lock.readAllStandardError());

        struct Run
        {
            QStringList arguments;
            int stopSignal; // 0: waits for its bound
            QByteArray says;
            std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        };
        const QByteArray late = "did not answer within " + QByteArray::number(kArchiveAnswerLimitMs / 1000) + " s";
        const QByteArray where = settings.Describe().toUtf8();
        Run runs[] = {
            {{"job", "status", "J"}, 0, late},
            {{"archive", "status"}, 0, late},
            {{"archive", "send"}, 0, "0 records sent, 3 records still wait for " + where + ": " + where + " " + late},
            {{"archive", "import", records.path()}, SIGINT, "Stopped waiting for " + where},
            {{"archive", "import", records.path()}, SIGTERM, "Stopped waiting for " + where},
        };
        for (Run &run : runs)
            StartCli(*run.process, run.arguments);
        const auto waitingOnTheLock = [&] {
            return server->psql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                               "'FusionSplicer' AND wait_event_type = 'Lock'"))
                   == QString::number(std::size(runs));
        };
        QTRY_VERIFY_WITH_TIMEOUT(waitingOnTheLock(), 30000);

        QVERIFY(server->suspend());
        QElapsedTimer sinceHung;
        sinceHung.start();
        for (Run &run : runs) {
            if (run.stopSignal == 0)
                continue;
            QElapsedTimer sinceStop;
            sinceStop.start();
            ::kill(static_cast<pid_t>(run.process->processId()), run.stopSignal);
            const CliResult r = FinishCli(*run.process, 10000);
            qInfo("%s ended %lld ms after signal %d", qPrintable(run.arguments.join(' ')),
                  static_cast<long long>(sinceStop.elapsed()), run.stopSignal);
            QVERIFY2(sinceStop.elapsed() < 5000 && r.status == 1 && r.err.contains(run.says), Said(r));
        }
        for (Run &run : runs) {
            if (run.stopSignal != 0)
                continue;
            const CliResult r = FinishCli(*run.process, kEndsWithinMs);
            qInfo("%s ended %lld ms after the server stopped", qPrintable(run.arguments.join(' ')),
                  static_cast<long long>(sinceHung.elapsed()));
            QVERIFY2(r.status == 1 && r.err.contains(run.says) && r.err.contains(where), Said(r));
        }

        // Back again: the queued records go in, each once.
        server->resume();
        lock.write("COMMIT;\nSELECT 'freed';\n");
        QByteArray freed;
        while (!freed.contains("freed") && lock.waitForReadyRead(10000))
            freed += lock.readAllStandardOutput();
        QVERIFY2(freed.contains("freed"), freed + lock.readAllStandardError());
        const CliResult sent = RunCli({"archive", "send"});
        QVERIFY2(sent.status == 0 && sent.out.contains("3 records sent"), Said(sent));
        QCOMPARE(ArchivedFiles(settings).size(), 3);
    }
};

QTEST_MAIN(TstArchiveWaits)
#include "tst_archivewaits.moc"
