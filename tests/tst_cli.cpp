// The command-line tool end to end, as a real process: fetching from the
// simulator on a pseudo-terminal (the same bytes as the window, skipping,
// Ctrl+C, failures), listing and showing record files, exit statuses and
// usage errors, the record folder when the program's folder cannot be
// written, and the progress line on a terminal.
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Lines = QList<QByteArray>;

const QStringList kThreeNames{"7_2014-03-07 10-22-31.txt", "A1_2014-03-07 11-05-02.txt",
                              "Splice-03_2014-03-09 08-47-15.txt"};

// The paths the tool names on standard output for the files of a folder.
QByteArray SavedPaths(const QString &dir, const QStringList &names)
{
    QByteArray out;
    for (const QString &name : names)
        out += QFile::encodeName(dir + QLatin1Char('/') + name) + '\n';
    return out;
}

// Whether the process holds the device open.
bool HoldsOpen(qint64 pid, const QString &device)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot))
        if (QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget() == device)
            return true;
    return false;
}

// A folder made read-only for root as well: bound onto itself, then
// remounted read-only; undone on destruction.
class ReadOnlyMount
{
public:
    explicit ReadOnlyMount(const QString &dir) : m_dir(dir)
    {
        m_bound = QProcess::execute(QStringLiteral("mount"), {"--bind", dir, dir}) == 0;
        m_ok = m_bound && QProcess::execute(QStringLiteral("mount"), {"-o", "remount,bind,ro", dir}) == 0;
    }
    ~ReadOnlyMount()
    {
        if (m_bound)
            QProcess::execute(QStringLiteral("umount"), {m_dir});
    }
    bool ok() const { return m_ok; }

private:
    QString m_dir;
    bool m_bound = false;
    bool m_ok = false;
};

// Where a run's standard output goes when it cannot take what is written.
enum class BrokenOutput { DevFull, ClosedPipe };

// Starts the tool with its standard output into /dev/full, or into a pipe
// whose reading end is closed, SIGPIPE ignored or at its default (as a shell
// leaves it) in the tool.
void StartIntoBrokenOutput(QProcess &process, const QStringList &arguments, BrokenOutput output,
                           bool ignorePipeSignal)
{
    int pipeEnds[2] = {-1, -1};
    if (output == BrokenOutput::DevFull) {
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    } else {
        QVERIFY(::pipe2(pipeEnds, O_CLOEXEC) == 0);
        ::close(pipeEnds[0]); // no reader, ever
    }
    const int writeEnd = pipeEnds[1];
    process.setChildProcessModifier([writeEnd, ignorePipeSignal] {
        ::signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
        if (writeEnd >= 0)
            ::dup2(writeEnd, STDOUT_FILENO);
    });
    StartCli(process, arguments);
    if (writeEnd >= 0)
        ::close(writeEnd);
}

} // namespace

Q_DECLARE_METATYPE(BrokenOutput)

class TstCli : public QObject
{
    Q_OBJECT
private slots:
    // The window fetches, then the tool fetches the same records: the same
    // requests, the same file names, the same bytes; the port comes from the
    // settings file, each saved file is named on standard output, and
    // nothing is said on standard error when it is not a terminal.
    void fetchWritesWhatTheWindowWrites()
    {
        WindowFixture f;
        const QList<SpliceRecord> recs = ThreeRecords();
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device(), kNoPacing);
        {
            TFrmMain window(f.folders());
            QVERIFY(FetchAll(window));
        }
        QTemporaryDir out;
        const CliResult r = RunCli({"fetch", "--out", out.path()});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(r.out, SavedPaths(out.path(), kThreeNames));
        const QByteArray once = "FN FI,1 FD,1 FI,2 FD,2 FI,3 FD,3";
        QCOMPARE(sim.requestTexts(), once + ' ' + once);
        QCOMPARE(FolderEntries(out.path()), kThreeNames);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(ReadFile(out.path() + QLatin1Char('/') + kThreeNames[i]), RecordFileBytes(recs[i]));
            QCOMPARE(ReadFile(out.path() + QLatin1Char('/') + kThreeNames[i]), ReadFile(f.RecPath(kThreeNames[i].toUtf8())));
        }
        QVERIFY(f.errors.messages.isEmpty());
    }

    // Options win over the settings file: the port, and the pacing (a gap
    // of 300 ms where the file says none).
    void optionsWinOverSettings()
    {
        IsolatedHome home;
        home.writeIni("[Comm]\nCommDev=/nonexistent/tty\n" + kNoPacing);
        Simulator sim({}, SimulatorScript(SimpleRecords(1)));
        QTemporaryDir out;
        const CliResult r = RunCli({"fetch", "--port", sim.device(), "--gap", "300", "--out", out.path()});
        QCOMPARE(r.status, 0);
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FD,1"));
        const auto requests = sim.requests();
        for (int i = 1; i < requests.size(); ++i)
            QVERIFY2(requests[i].first - requests[i - 1].first >= 299, requests[i].second.constData());
    }

    // A record whose complete file is there is not fetched, a torn one is;
    // only the files written are named.
    void skipSaved_data()
    {
        QTest::addColumn<QStringList>("option");
        QTest::addColumn<bool>("inSettings");
        QTest::newRow("--skip-saved") << QStringList{"--skip-saved"} << false;
        QTest::newRow("SkipSaved=1 in the settings file") << QStringList{} << true;
    }
    void skipSaved()
    {
        QFETCH(QStringList, option);
        QFETCH(bool, inSettings);
        IsolatedHome home;
        home.writeIni(PacingSettings(0, 0, 10, inSettings));
        const QList<SpliceRecord> recs = SimpleRecords(3);
        QTemporaryDir out;
        const QString dir = out.path() + QLatin1Char('/');
        const QByteArray kept = "Name=R1\r\nEND\r\nFiberType=OLD\r\nEND\r\n";
        WriteBytes(dir + recs[0].fileName, kept);
        WriteBytes(dir + recs[1].fileName, RecordFileBytes(recs[1]).chopped(3));
        Simulator sim({}, SimulatorScript(recs));
        const CliResult r = RunCli(QStringList{"fetch", "--port", sim.device(), "--out", out.path()} + option);
        QCOMPARE(r.status, 0);
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FI,2 FD,2 FI,3 FD,3"));
        QCOMPARE(r.out, SavedPaths(out.path(), {recs[1].fileName, recs[2].fileName}));
        QCOMPARE(ReadFile(dir + recs[0].fileName), kept);
        QCOMPARE(ReadFile(dir + recs[1].fileName), RecordFileBytes(recs[1]));
        QCOMPARE(ReadFile(dir + recs[2].fileName), RecordFileBytes(recs[2]));
    }

    // Ctrl+C stops as "Stop" does: nothing more is asked, the record being
    // received is not saved, the ones before stay whole; exit status 1 with
    // a message saying it was stopped.
    void ctrlCStops_data()
    {
        QTest::addColumn<int>("afterRequests"); // 0: once the port is open, in the pause before "FN"
        QTest::addColumn<int>("saved");
        QTest::newRow("in the pause after opening") << 0 << 0;
        QTest::newRow("record 2's data half in") << 5 << 1;
    }
    void ctrlCStops()
    {
        QFETCH(int, afterRequests);
        QFETCH(int, saved);
        IsolatedHome home;
        home.writeIni(PacingSettings(0, afterRequests == 0 ? 5000 : 0, 60));
        QList<SpliceRecord> recs = SimpleRecords(2);
        recs[1].data.removeLast(); // its "END" never comes
        Simulator sim({}, SimulatorScript(recs));
        QTemporaryDir out;
        QProcess process;
        StartCli(process, {"fetch", "--port", sim.device(), "--out", out.path()});
        QVERIFY(WaitUntil([&] { return HoldsOpen(process.processId(), sim.device()); }));
        QVERIFY(WaitUntil([&] { return sim.requests().size() == afterRequests; }));
        Settle(200); // the data lines that do come are in
        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        const CliResult r = FinishCli(process, 5000);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("stopped"), r.err.constData());
        Settle(200);
        QCOMPARE(sim.requests().size(), afterRequests);
        QCOMPARE(FolderEntries(out.path()).size(), saved);
        if (saved)
            QCOMPARE(ReadFile(out.path() + QLatin1Char('/') + recs[0].fileName), RecordFileBytes(recs[0]));
        QCOMPARE(r.out, saved ? SavedPaths(out.path(), {recs[0].fileName}) : QByteArray());
    }

    // A splicer that holds no records: nothing to fetch is no failure.
    void emptySplicer()
    {
        IsolatedHome home;
        home.writeIni(kNoPacing);
        Simulator sim({}, SimulatorScript({}, {"FileNum=0", "END"}));
        QTemporaryDir out;
        const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", out.path()});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, QByteArray());
        QCOMPARE(sim.requestTexts(), QByteArray("FN"));
    }

    // A transfer that fails: exit status 1, a message naming the request,
    // value, file or device at fault; what was saved before stays.
    void fetchFails_data()
    {
        QTest::addColumn<QStringList>("wire");
        QTest::addColumn<QList<SpliceRecord>>("recs");
        QTest::addColumn<Lines>("countAnswer");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("saved");
        QList<SpliceRecord> longName = SimpleRecords(2);
        longName[1].info[0] = "Name=" + QByteArray(300, 'L');
        QTest::newRow("no answer") << QStringList{"--silent-from", "4"} << SimpleRecords(2) << Lines{}
                                   << QByteArray("No answer to FI,2 (%DEVICE%)") << 1;
        QTest::newRow("count not a number") << QStringList{} << SimpleRecords(1) << Lines{"FileNum=many", "END"}
                                            << QByteArray("many") << 0;
        QTest::newRow("name too long for a file") << QStringList{} << longName << Lines{}
                                                  << QByteArray("LLLLLLLL_2015-06-02 10-00-00.txt") << 1;
        QTest::newRow("splicer vanishes") << QStringList{"--vanish-after", "4"} << SimpleRecords(2) << Lines{}
                                          << QByteArray("The connection on %DEVICE% was lost") << 1;
    }
    void fetchFails()
    {
        QFETCH(QStringList, wire);
        QFETCH(QList<SpliceRecord>, recs);
        QFETCH(Lines, countAnswer);
        QFETCH(QByteArray, message);
        QFETCH(int, saved);
        IsolatedHome home;
        home.writeIni(PacingSettings(0, 0, 1));
        Simulator sim(wire, SimulatorScript(recs, countAnswer));
        QTemporaryDir out;
        const CliResult r = RunCli({"fetch", "--port", sim.device(), "--out", out.path()});
        QCOMPARE(r.status, 1);
        message.replace("%DEVICE%", QFile::encodeName(sim.device()));
        QVERIFY2(r.err.contains(message), r.err.constData());
        QCOMPARE(FolderEntries(out.path()).size(), saved);
        for (int i = 0; i < saved; ++i)
            QCOMPARE(ReadFile(out.path() + QLatin1Char('/') + recs[i].fileName), RecordFileBytes(recs[i]));
    }

    // Exit statuses: 0 done, 1 failed (naming what is at fault), 2 the
    // command line does not read (naming the option or argument).
    void exitStatus_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("said"); // on standard output for 0, else on standard error
        const QString self = QCoreApplication::applicationFilePath();
        const QByteArray port = "[Comm]\nCommDev=/nonexistent/tty\n";
        QTest::newRow("help") << QStringList{"--help"} << QByteArray() << 0 << QByteArray("fetch [--port DEV]");
        QTest::newRow("a command's help") << QStringList{"fetch", "--help"} << QByteArray() << 0
                                          << QByteArray("--skip-saved");
        QTest::newRow("version") << QStringList{"--version"} << QByteArray() << 0 << QByteArray("fusionsplicer 1.");
        QTest::newRow("ports") << QStringList{"ports"} << QByteArray() << 0 << QByteArray();
        QTest::newRow("no command") << QStringList{} << QByteArray() << 2 << QByteArray("no command given");
        QTest::newRow("unknown command") << QStringList{"fecth"} << QByteArray() << 2
                                         << QByteArray("unknown command \"fecth\"");
        QTest::newRow("unknown option") << QStringList{"fetch", "--fast"} << port << 2 << QByteArray("'fast'");
        QTest::newRow("gap not a number") << QStringList{"fetch", "--gap", "12x"} << port << 2
                                          << QByteArray("--gap: \"12x\" is not a whole number from 0 to 5000");
        QTest::newRow("timeout out of range") << QStringList{"fetch", "--timeout", "0"} << port << 2
                                              << QByteArray("--timeout: \"0\" is not a whole number from 1 to 120");
        QTest::newRow("baud 0") << QStringList{"fetch", "--baud", "0"} << port << 2 << QByteArray("--baud");
        QTest::newRow("no port anywhere") << QStringList{"fetch"} << QByteArray() << 2 << QByteArray("CommDev");
        QTest::newRow("show without a file") << QStringList{"show"} << QByteArray() << 2
                                             << QByteArray("an argument is missing");
        QTest::newRow("list of two folders") << QStringList{"list", "/tmp", "/var"} << QByteArray() << 2
                                             << QByteArray("unexpected argument \"/var\"");
        QTest::newRow("port missing") << QStringList{"fetch", "--out", "%TMP%"} << port << 1
                                      << QByteArray("Cannot open /nonexistent/tty");
        QTest::newRow("port not a serial device") << QStringList{"fetch", "--port", self, "--out", "%TMP%"}
                                                  << QByteArray() << 1 << QFile::encodeName("Cannot open " + self);
        QTest::newRow("baud in the settings file not a number") << QStringList{"fetch"} << port + "Baud=fast\n" << 1
                                                                << QByteArray("\"fast\" in ");
        QTest::newRow("out under a file") << QStringList{"fetch", "--out", self + "/Rec"} << port << 1
                                          << QFile::encodeName("Cannot make the folder " + self + "/Rec");
        QTest::newRow("show a missing file") << QStringList{"show", "/nonexistent/r.txt"} << QByteArray() << 1
                                             << QByteArray("/nonexistent/r.txt");
        QTest::newRow("export without a format") << QStringList{"export", "/tmp"} << QByteArray() << 2
                                                 << QByteArray("--format is missing");
        QTest::newRow("export to an unknown format") << QStringList{"export", "--format", "doc", "/tmp"} << QByteArray()
                                                     << 2 << QByteArray("--format: \"doc\" is not one of csv, xlsx, pdf");
        QTest::newRow("export a missing folder") << QStringList{"export", "--format", "csv", "/nonexistent/Rec"}
                                                 << QByteArray() << 1
                                                 << QByteArray("Cannot open directory \"/nonexistent/Rec\"");
        QTest::newRow("export to a file under a file") << QStringList{"export", "--format", "csv", "--out",
                                                                      self + "/r.csv", "%TMP%"}
                                                       << QByteArray() << 1 << QFile::encodeName(self + "/r.csv");
        QTest::newRow("list a missing folder") << QStringList{"list", "/nonexistent/Rec"} << QByteArray() << 1
                                               << QByteArray("/nonexistent/Rec");
    }
    void exitStatus()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, settings);
        QFETCH(int, status);
        QFETCH(QByteArray, said);
        IsolatedHome home;
        home.writeIni(settings);
        QTemporaryDir out;
        arguments.replaceInStrings(QStringLiteral("%TMP%"), out.path());
        const CliResult r = RunCli(arguments);
        QCOMPARE(r.status, status);
        const QByteArray &stream = status == 0 ? r.out : r.err;
        QVERIFY2(stream.contains(said), stream.constData());
        if (status == 2)
            QVERIFY2(r.err.contains("--help"), "a usage error says where help is");
        // Output is blamed only when it was output that failed.
        if (!arguments.contains(QStringLiteral("--out")))
            QVERIFY2(!r.err.contains("standard output"), r.err.constData());
        QCOMPARE(FolderEntries(out.path()), QStringList());
    }

    // Output that cannot be written is a failure, said on standard error,
    // for every command: into a full disk, or into a pipe whose reader has
    // gone (with SIGPIPE ignored, so the write itself fails).
    void outputNotWritten_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<BrokenOutput>("output");
        const QList<QPair<const char *, QStringList>> commands{
            {"list", {"list", "%DIR%"}},
            {"show", {"show", "%DIR%/A1_2014-03-07 11-05-02.txt"}},
            {"export", {"export", "--format", "csv", "%DIR%"}},
            {"archive status", {"archive", "status"}},
            {"--version", {"--version"}},
            {"help", {"--help"}},
        };
        for (const auto &[name, arguments] : commands) {
            QTest::addRow("%s into /dev/full", name) << arguments << BrokenOutput::DevFull;
            QTest::addRow("%s into a closed pipe", name) << arguments << BrokenOutput::ClosedPipe;
        }
    }
    void outputNotWritten()
    {
        QFETCH(QStringList, arguments);
        QFETCH(BrokenOutput, output);
        IsolatedHome home;
        QTemporaryDir dir;
        WriteBytes(dir.path() + QStringLiteral("/A1_2014-03-07 11-05-02.txt"), "Name=A1\r\nEND\r\n");
        arguments.replaceInStrings(QStringLiteral("%DIR%"), dir.path());
        QProcess process;
        StartIntoBrokenOutput(process, arguments, output, true);
        const CliResult r = FinishCli(process);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("could not be written"), r.err.constData());
        QVERIFY2(r.err.contains(output == BrokenOutput::DevFull ? std::strerror(ENOSPC) : std::strerror(EPIPE)),
                 r.err.constData());
    }

    // A fetch whose output closes (a script's "| head -1") or fills goes on:
    // every record is fetched, saved and archived, not killed by SIGPIPE;
    // then it fails, saying its output could not be written.
    void fetchOutlivesItsOutput_data()
    {
        QTest::addColumn<BrokenOutput>("output");
        QTest::newRow("into a closed pipe") << BrokenOutput::ClosedPipe;
        QTest::newRow("into /dev/full") << BrokenOutput::DevFull;
    }
    void fetchOutlivesItsOutput()
    {
        QFETCH(BrokenOutput, output);
        IsolatedHome home;
        home.writeIni(kNoPacing);
        const QList<SpliceRecord> recs = SimpleRecords(5);
        Simulator sim({}, SimulatorScript(recs));
        QTemporaryDir out;
        QProcess process;
        StartIntoBrokenOutput(process, {"fetch", "--port", sim.device(), "--out", out.path()}, output, false);
        const CliResult r = FinishCli(process);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("could not be written"), r.err.constData());
        QCOMPARE(sim.requests().size(), 1 + 2 * recs.size());
        QCOMPARE(FolderEntries(out.path()).size(), recs.size());
        const QMap<QByteArray, QByteArray> archived = ArchivedFiles(TArchiveSettings::Load());
        QCOMPARE(archived.size(), recs.size());
        for (const SpliceRecord &rec : recs)
            QCOMPARE(archived.value(rec.fileName), ReadFile(out.path() + QLatin1Char('/') + rec.fileName));
    }

    // A device this user may not open (not in the group that owns it) fails
    // with a message saying what to do about it.
    void deviceNotAllowed()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to run the tool as a user the device does not let in");
        IsolatedHome home;
        Simulator sim({}, SimulatorScript(SimpleRecords(1)));
        // A copy of the tool and a folder for records that the other user
        // reaches.
        QTemporaryDir open;
        QVERIFY(QFile::setPermissions(open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        | QFile::ReadOther | QFile::ExeOther));
        const QString copy = open.path() + QStringLiteral("/fusionsplicer");
        const QString out = open.path() + QStringLiteral("/Rec");
        QVERIFY(QFile::copy(CliProgram(), copy) && QDir().mkpath(out));
        GiveToUnprivileged(out);
        const CliResult r = RunCli({"--reuid=65534", "--regid=65534", "--clear-groups", copy, "fetch", "--port",
                                    sim.device(), "--out", out},
                                   {}, QStringLiteral("setpriv"));
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QFile::encodeName("Cannot open " + sim.device())), r.err.constData());
        QVERIFY2(r.err.contains("\"dialout\""), r.err.constData());
        QCOMPARE(sim.requestTexts(), QByteArray());
    }

    // "list" shows the folder as the window's list does, in its order, name
    // and date-time read back from the file name; "show" gives the 26 fields
    // as View reads them (a key twice: the last; a missing key: empty), text
    // as UTF-8 whatever the splicer's bytes.
    void listAndShow()
    {
        IsolatedHome home;
        QTemporaryDir dir;
        const QString d = dir.path() + QLatin1Char('/');
        const QByteArray record = "Name=A1\r\nDateTime=12/31 23:59\r\nEND\r\nFiberType=SM\r\nEstimationLoss=0.05\r\n"
                                  "FiberType=MM\r\nLossThreshold=\xb9\xe2\r\nEND\r\n";
        WriteBytes(d + "A1_12-31 23-59.txt", record);
        WriteBytes(d + "b_2014-01-02_10-00-00.TXT", "");
        WriteBytes(d + "noUnderscore.txt", "");
        // A GBK name: bytes that are not UTF-8 reach the disk as they are.
        const QByteArray gbkName = QFile::encodeName(d) + "\xb9\xe2_2015-01-01.txt";
        const int fd = ::open(gbkName.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        // Qt cannot name it to remove it with the folder.
        const auto removeGbk = qScopeGuard([&] { ::unlink(gbkName.constData()); });
        WriteBytes(d + ".hidden.txt", "");
        WriteBytes(d + "notes.log", "");
        QVERIFY(QDir().mkpath(d + "folder.txt"));

        const CliResult list = RunCli({"list", dir.path()});
        QCOMPARE(list.status, 0);
        QCOMPARE(QString::fromUtf8(list.out), QStringLiteral("A1\t12/31 23/59 \n"
                                                             "b\t2014/01/02 10:00:00\n"
                                                             "noUnderscore\t \n"
                                                             "光\t2015/01/01 \n"));

        const CliResult show = RunCli({"show", d + "A1_12-31 23-59.txt"});
        QCOMPARE(show.status, 0);
        QCOMPARE(QString::fromUtf8(show.out), QStringLiteral("Name=A1\nDateTime=12/31 23:59\nFiberType=MM\n"
                                                             "EstimationLoss=0.05\nLeftFiberCleaveAngle=\n"
                                                             "RightFiberCleaveAngle=\nCoreOffset=\nCladOffset=\n"
                                                             "CleaveAngleThreshold=\nLossThreshold=光\n"
                                                             "Arc1Strength=\nArc1Time=\nArc2Strength=\nArc2Time=\n"
                                                             "StretchFus=\nStretchArcStrength=\nStretchArcTime=\n"
                                                             "StretchNum=\nStretchWaitTime=\nPushNum=\n"
                                                             "ArcCompensationMode=\nArcCompensationValue=\n"
                                                             "FiberIntervalSet=\nFiberPreFusStrength=\n"
                                                             "FiberPreFusTime=\nStretchTest=\n"));
    }

    // "export" writes the records table's reports of a folder: CSV to
    // standard output (or a file, the same bytes), only the failing ones
    // when asked, and the Excel and PDF files, the PDF drawn without a
    // screen.
    void exportReports()
    {
        IsolatedHome home;
        QTemporaryDir dir;
        const QString d = dir.path() + QLatin1Char('/');
        const auto record = [](const QByteArray &name, const QByteArray &loss) {
            return "Name=" + name + "\r\nDateTime=2014/01/01 10:00:00\r\nEND\r\nFiberType=SM\r\nEstimationLoss=" + loss
                + "\r\nLeftFiberCleaveAngle=0.3\r\nRightFiberCleaveAngle=0.4\r\nCleaveAngleThreshold=1.5\r\n"
                  "LossThreshold=0.10\r\nEND\r\n";
        };
        WriteBytes(d + "Good01_2014-01-01 10-00-00.txt", record("Good01", "0.02"));
        WriteBytes(d + "Bad02_2014-01-01 10-00-00.txt", record("Bad02", "0.25"));

        const CliResult all = RunCli({"export", "--format", "csv", dir.path()});
        QCOMPARE(all.status, 0);
        const QList<QByteArray> lines = all.out.split('\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith("\xEF\xBB\xBF" "File,Datetime,Result,FiberType,EstimationLoss,"));
        QVERIFY2(lines[1].startsWith("Bad02,2014-01-01 10:00:00,Fail,SM,0.25,"), lines[1].constData());
        QVERIFY2(lines[2].startsWith("Good01,2014-01-01 10:00:00,Pass,SM,0.02,"), lines[2].constData());
        QCOMPARE(lines[3], QByteArray());

        const CliResult failing = RunCli({"export", "--format", "csv", "--only-failing", dir.path()});
        QCOMPARE(failing.status, 0);
        QCOMPARE(failing.out, lines[0] + '\n' + lines[1] + '\n');

        QTemporaryDir out;
        const QString csv = out.path() + QStringLiteral("/records.csv");
        const CliResult toFile = RunCli({"export", "--format", "csv", "--out", csv, dir.path()});
        QCOMPARE(toFile.status, 0);
        QCOMPARE(toFile.out, QByteArray());
        QCOMPARE(ReadFile(csv), all.out);

        const QString xlsx = out.path() + QStringLiteral("/records.xlsx");
        QCOMPARE(RunCli({"export", "--format", "xlsx", "--out", xlsx, dir.path()}).status, 0);
        QVERIFY(ReadFile(xlsx).startsWith("PK"));

        const CliResult pdf = RunCli({"export", "--format", "pdf", dir.path()});
        QCOMPARE(pdf.status, 0);
        QVERIFY(pdf.out.startsWith("%PDF-"));
        const QString pdfPath = out.path() + QStringLiteral("/report.pdf");
        WriteBytes(pdfPath, pdf.out);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdfPath, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        const QByteArray shown = text.readAllStandardOutput();
        QVERIFY2(shown.contains("Good01") && shown.contains("Bad02"), shown.constData());
    }

    // With no folder given, records go where the window keeps them: "Rec"
    // beside the program when its folder may be written, else "Rec" in the
    // user's data folder; "list" reads the same folder.
    void recordFolderRule_data()
    {
        QTest::addColumn<bool>("programFolderWritable");
        QTest::newRow("program folder writable") << true;
        QTest::newRow("program folder read-only") << false;
    }
    void recordFolderRule()
    {
        QFETCH(bool, programFolderWritable);
        IsolatedHome home;
        home.writeIni(kNoPacing);
        QTemporaryDir root;
        const QString program = root.path() + QStringLiteral("/bin");
        const QString data = root.path() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(program) && QDir().mkpath(data));
        const QString copy = program + QStringLiteral("/fusionsplicer");
        QVERIFY(QFile::copy(CliProgram(), copy));
        std::unique_ptr<ReadOnlyMount> mount;
        if (!programFolderWritable) {
            if (::geteuid() == 0) {
                // Root writes through permissions; only a read-only mount stops it.
                mount = std::make_unique<ReadOnlyMount>(program);
                if (!mount->ok())
                    QSKIP("a read-only bind mount is refused here");
            } else {
                QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            }
        }
        Simulator sim({}, SimulatorScript(ThreeRecords()));
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        const CliResult fetched = RunCli({"fetch", "--port", sim.device()}, env, copy);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(fetched.status, 0);
        const QString beside = program + QStringLiteral("/Rec");
        const QString inData = data + QStringLiteral("/FusionSplicer/Rec");
        const QString used = programFolderWritable ? beside : inData;
        QCOMPARE(FolderEntries(used), kThreeNames);
        QVERIFY(!QFileInfo::exists(programFolderWritable ? inData : beside));
        QCOMPARE(fetched.out, SavedPaths(used, kThreeNames));

        const CliResult listed = RunCli({"list"}, env, copy);
        QCOMPARE(listed.status, 0);
        QCOMPARE(listed.out.count('\n'), 3);
        QVERIFY(listed.out.startsWith("7\t2014/03/07 10/22/31 \n"));
    }

    // On a terminal, standard error shows the status lines and a progress
    // line with the records done and the total; the end says where the
    // records went.
    void progressOnTerminal()
    {
        IsolatedHome home;
        home.writeIni(kNoPacing);
        Simulator sim({}, SimulatorScript(ThreeRecords()));
        QTemporaryDir out;
        Pty terminal;
        const QByteArray slave = QFile::encodeName(terminal.slavePath());
        QProcess process;
        process.setChildProcessModifier([slave] {
            const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
            if (fd >= 0)
                ::dup2(fd, STDERR_FILENO);
        });
        StartCli(process, {"fetch", "--port", sim.device(), "--out", out.path()});
        const QByteArray shown = terminal.read(10000, "saved in");
        QCOMPARE(FinishCli(process).status, 0);
        for (const QByteArray &part : {QByteArray("Record count:3\n"), QByteArray("\r\x1b[K1/3 records"),
                                       QByteArray("\r\x1b[K3/3 records"), QByteArray("Get data complete\n"),
                                       QFile::encodeName("3 record(s) saved in " + out.path())})
            QVERIFY2(shown.contains(part), shown.constData());
    }
};

QTEST_MAIN(TstCli)
#include "tst_cli.moc"
