// One port, two programs: the window holds the port only while it gets data,
// so a nightly `fetch` can use it in between; when another program holds the
// port, the window and `fetch` name that program. The holder is a real
// `fetch` process on a pseudo-terminal, waiting for an answer that never
// comes.
#include "CommandLineSupport.h"
#include "PortHolder.h"
#include "TComm.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A `fetch` that takes the port and keeps it: the far end never answers,
// and it waits two minutes before it gives up. Ended by SIGTERM, as a
// script's run is stopped.
class HoldingFetch
{
public:
    explicit HoldingFetch(Pty &pty)
    {
        StartCli(m_process, {"fetch", "--port", pty.slavePath(), "--out", m_out.path(), "--pause", "0", "--timeout",
                             "120"});
        // Its first request is written once the port is its own.
        m_holds = pty.read(15000, "FN\r\n").contains("FN\r\n");
    }
    ~HoldingFetch() { release(); }
    bool holds() const { return m_holds; }
    qint64 pid() const { return m_process.processId(); }
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        FinishCli(m_process, 10000);
    }

private:
    QTemporaryDir m_out;
    QProcess m_process;
    bool m_holds = false;
};

QString PortPanel(const TFrmMain &window)
{
    return window.StatusPanelPort->text();
}

} // namespace

class TstPortSharing : public QObject
{
    Q_OBJECT
private slots:
    // The serial component and `fetch` name the holder of a port that
    // another program has: its process number and program name.
    void holderIsNamed()
    {
        IsolatedHome home;
        Pty pty;
        HoldingFetch holder(pty);
        QVERIFY(holder.holds());
        const QString named = QStringLiteral("held by process %1 (fusionsplicer)").arg(holder.pid());

        TComm comm;
        comm.CommName = pty.slavePath();
        try {
            comm.StartComm();
            QFAIL("the port held by another program opened");
        } catch (const ECommOpenError &error) {
            QCOMPARE(error.message(), QStringLiteral("Cannot open %1: %2").arg(pty.slavePath(), named));
            QCOMPARE(error.holder(), named.mid(QStringLiteral("held by ").size()));
        }
        QVERIFY(!comm.isOpen());

        QTemporaryDir out;
        const CliResult second = RunCli({"fetch", "--port", pty.slavePath(), "--out", out.path()});
        QCOMPARE(second.status, 1);
        QVERIFY2(second.err.contains(named.toUtf8()), second.err.constData());

        // Once it is gone, its stale lock file names no one and holds
        // nothing up.
        holder.release();
        QVERIFY(!FindPortHolder(pty.slavePath()));
        comm.StartComm();
        QVERIFY(comm.isOpen());
    }

    // A program that opened the device without a lock file is found among
    // the processes' open files (this test program, which has the device
    // open itself, is left out).
    void holderWithoutLockFile()
    {
        Pty pty;
        QVERIFY(!FindPortHolder(pty.slavePath()));
        QProcess sleeper;
        sleeper.setStandardInputFile(pty.slavePath());
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        const auto found = FindPortHolder(pty.slavePath());
        QVERIFY(found);
        QCOMPARE(found->pid, sleeper.processId());
        QCOMPARE(found->Text(), QStringLiteral("process %1 (sleep)").arg(sleeper.processId()));
        sleeper.kill();
        sleeper.waitForFinished();
    }

    // The window checks the port at start and lets it go; `fetch` uses it
    // while the window is idle; the window's next "Get data" takes it, and
    // lets it go again once done.
    void portIsFreeBetweenTransfers()
    {
        WindowFixture f;
        const QList<SpliceRecord> recs = SimpleRecords(2);
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device(), kNoPacing);
        TFrmMain window(f.folders());
        QVERIFY(!window.SPComm1->isOpen());
        QCOMPARE(PortPanel(window), QStringLiteral("Port %1: free").arg(sim.device()));

        QTemporaryDir out;
        const CliResult script = RunCli({"fetch", "--port", sim.device(), "--out", out.path()});
        QCOMPARE(script.status, 0);
        QCOMPARE(FolderEntries(out.path()).size(), 2);

        QVERIFY(FetchAll(window));
        QCOMPARE(ReadFile(f.RecPath(recs[1])), RecordFileBytes(recs[1]));
        QVERIFY(WaitUntil([&] { return !window.SPComm1->isOpen(); }));
        QCOMPARE(PortPanel(window), QStringLiteral("Port %1: free").arg(sim.device()));
        QVERIFY(f.errors.messages.isEmpty());

        // Free again: a second script run gets everything once more.
        const CliResult again = RunCli({"fetch", "--port", sim.device(), "--out", out.path()});
        QCOMPARE(again.status, 0);
    }

    // "Get data" while a script holds the port: the status box and the
    // status bar name the holder; once it is done, "Get data" takes the
    // port and the bar says it is in use.
    void windowNamesHolder()
    {
        WindowFixture f;
        Pty pty;
        f.UseDevice(pty.slavePath(), kNoPacing);
        TFrmMain window(f.folders());
        QCOMPARE(PortPanel(window), QStringLiteral("Port %1: free").arg(pty.slavePath()));
        HoldingFetch holder(pty);
        QVERIFY(holder.holds());
        const QString named = QStringLiteral("held by process %1 (fusionsplicer)").arg(holder.pid());

        window.BitBtnUpload->click();
        QCOMPARE(StatusLines(window),
                 (QStringList{"Can not open com", QStringLiteral("%1 is %2").arg(pty.slavePath(), named)}));
        QCOMPARE(PortPanel(window), QStringLiteral("Port %1: %2").arg(pty.slavePath(), named));
        QVERIFY(!window.Transfer.IsRunning());

        holder.release();
        window.BitBtnUpload->click();
        QCOMPARE(pty.read(5000, "FN\r\n"), QByteArrayLiteral("FN\r\n"));
        QVERIFY(window.SPComm1->isOpen());
        QCOMPARE(PortPanel(window), QStringLiteral("Port %1: in use").arg(pty.slavePath()));

        // "Stop" ends the transfer and lets the port go.
        window.MIStop->trigger();
        QVERIFY(WaitUntil([&] { return !window.SPComm1->isOpen(); }));
        QCOMPARE(PortPanel(window), QStringLiteral("Port %1: free").arg(pty.slavePath()));
        QVERIFY(f.errors.messages.isEmpty());
    }
};

QTEST_MAIN(TstPortSharing)
#include "tst_portsharing.moc"
