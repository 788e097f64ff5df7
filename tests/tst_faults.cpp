// Faults made for real, with the real window, the real serial port and the
// splicer simulator: the far end of the line vanishing at every step of a
// transfer, a save into a folder with no room left (a child process under a
// small file size limit), the download folder removed while the program
// runs, and a listed folder removed before a re-read. Each must end in a
// clear error naming the device, file or folder, with no crash, no busy
// loop, the earlier record files whole, nothing half-written left behind,
// and the next "Get data" working.
#include "TestSupport.h"
#include "UAddrDef.h"
#include "UMain.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>

namespace {

using Lines = QList<QByteArray>;

using SpliceRec = SpliceRecord;

// Two records, each answer ended by "END", as the splicer sends them.
const QList<SpliceRec> &TwoRecords()
{
    static const QList<SpliceRec> recs{
        {{"Name=7", "DateTime=2014/03/07 10:22:31", "END"},
         {"FiberType=SM", "EstimationLoss=0.02", "LeftFiberCleaveAngle=0.3", "RightFiberCleaveAngle=0.4",
          "CoreOffset=0.1", "CladOffset=0.2", "Arc1Strength=20", "Arc1Time=300", "Arc2Strength=120",
          "Arc2Time=2000", "ArcCompensationMode=AUTO", "END"},
         "7_2014-03-07 10-22-31.txt"},
        {{"Name=A1", "DateTime=2014/03/07 11:05:02", "END"},
         {"FiberType=MM", "EstimationLoss=0.05", "CoreOffset=0.3", "ArcCompensationValue=-3", "END"},
         "A1_2014-03-07 11-05-02.txt"},
    };
    return recs;
}

const QByteArray kAllRequests = "FN FI,1 FD,1 FI,2 FD,2";

void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(), qPrintable(path));
}

// Runs the event loop, and nothing else, for the time given; returns the
// processor time the process used meanwhile.
qint64 CpuWhileIdle(int ms)
{
    const qint64 before = ProcessCpuMs();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return ProcessCpuMs() - before;
}

QStringList Rows(const TFrmMain &window)
{
    QStringList rows;
    const QAbstractItemModel *model = window.LstVwFile->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows.append(model->index(r, 0).data().toString());
    return rows;
}

// ---- The child process that saves under a file size limit -----------------

const char kFileSizeHelper[] = "--fetch-under-file-size-limit";

// Runs the window in this (child) process with writes to files limited to
// `limit` bytes, as on a disk with no room left, clicks "Get data", and
// prints every error the window showed, one per line. The settings (the
// simulator's device) come from the parent's isolated home.
int FetchUnderFileSizeLimit(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const QString exeDir = QString::fromLocal8Bit(argv[2]);
    const rlim_t limit = std::strtoul(argv[3], nullptr, 10);
    QApplication app(argc, argv);
    ErrorRecorder errors;
    TFrmMain window(TProgramFolders{exeDir, exeDir + QStringLiteral("/data")});
    // A write past the limit fails with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
        return 2;
    window.BitBtnUpload->click();
    const bool ended = WaitUntil([&] { return !errors.messages.isEmpty() || StatusEndsComplete(window); }, 15000);
    // Long enough for a next request to go out, were the transfer to go on.
    CpuWhileIdle(1000);
    for (const QString &message : errors.messages)
        std::printf("%s\n", qPrintable(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return ended ? 0 : 3;
}

} // namespace

class TstFaults : public QObject
{
    Q_OBJECT
private slots:
    // The splicer vanishes (the far end of the line closes, as when a cable
    // is pulled) on each request of a two-record transfer in turn.
    void splicerVanishes_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("savedBefore");
        QTest::newRow("on FN") << 1 << 0;
        QTest::newRow("on FI,1") << 2 << 0;
        QTest::newRow("on FD,1") << 3 << 0;
        QTest::newRow("on FI,2") << 4 << 1;
        QTest::newRow("on FD,2") << 5 << 1;
    }
    void splicerVanishes()
    {
        QFETCH(int, k);
        QFETCH(int, savedBefore);
        WindowFixture f;
        const QList<SpliceRec> &recs = TwoRecords();
        QTemporaryDir linkDir;
        const QString link = linkDir.path() + QStringLiteral("/splicer");
        auto first = std::make_unique<Simulator>(QStringList{"--link", link, "--vanish-after", QString::number(k)},
                                                 SimulatorScript(recs));
        f.UseDevice(link);
        TFrmMain window(f.folders());
        QVERIFY(!window.SPComm1->isOpen()); // free until "Get data"
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return !f.errors.messages.isEmpty(); }, 10000));
        QCOMPARE(first->requestTexts(), kAllRequests.split(' ').mid(0, k).join(' '));

        // One clear error naming the device; the port closed; the program
        // idle rather than spinning on a dead line.
        QVERIFY2(f.errors.messages[0].contains(link), qPrintable(f.errors.messages[0]));
        QVERIFY(!window.SPComm1->isOpen());
        const qint64 cpu = CpuWhileIdle(1000);
        QVERIFY2(cpu < 200, qPrintable(QStringLiteral("%1 ms of CPU in 1 s after the loss").arg(cpu)));
        QCOMPARE(f.errors.messages.size(), 1);

        // The records saved before are whole; nothing else, half-written or
        // temporary, is in the folder.
        QStringList saved;
        for (int i = 0; i < savedBefore; ++i) {
            saved.append(QString::fromUtf8(recs[i].fileName));
            QCOMPARE(ReadFile(f.RecPath(recs[i])), RecordFileBytes(recs[i]));
        }
        QCOMPARE(FolderEntries(f.home.recDir()), saved);
        QCOMPARE(Rows(window).size(), savedBefore);
        first.reset();

        // The splicer back on the same path: the next "Get data" fetches
        // everything.
        Simulator second({"--link", link}, SimulatorScript(recs));
        QVERIFY(FetchAll(window));
        QCOMPARE(second.requestTexts(), kAllRequests);
        QCOMPARE(FolderEntries(f.home.recDir()), (QStringList{QString::fromUtf8(recs[0].fileName), QString::fromUtf8(recs[1].fileName)}));
        for (const SpliceRec &rec : recs)
            QCOMPARE(ReadFile(f.RecPath(rec)), RecordFileBytes(rec));
        QCOMPARE(f.errors.messages.size(), 1);
    }

    // A count line that lowers the count below the records already saved:
    // the bar's position keeps to the new range, at its end, instead of
    // losing its place; a count of 0 shows an empty bar.
    void smallerCountMidTransfer()
    {
        WindowFixture f;
        QList<SpliceRec> recs = TwoRecords();
        recs.append({{"Name=C", "DateTime=2014/03/08 09:00:00", "END"}, {"FileNum=1", "FileNum=0", "END"}, {}});
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device(), kNoPacing);
        TFrmMain window(f.folders());
        QList<int> positions;
        connect(window.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) { positions.append(value); });
        QVERIFY(FetchAll(window));
        QCOMPARE(positions, (QList<int>{1, 2, 1, 0}));
        QCOMPARE(window.ProgressBar1->maximum(), 1);
        QCOMPARE(f.errors.messages, QStringList());
    }

    // No room left: the new version of record 1 cannot be written past a
    // small file size limit. The earlier file stays whole, the error names
    // it and the reason, no temporary file is left, the transfer stops
    // there; with room again, the next "Get data" fetches everything.
    void noRoomLeft()
    {
        WindowFixture f;
        const QList<SpliceRec> &recs = TwoRecords();
        const QByteArray earlier = "Name=7\r\nDateTime=2014/03/07 10:22:31\r\nEND\r\nFiberType=DS\r\nEND\r\n";
        QVERIFY(QDir().mkpath(f.home.recDir()));
        WriteFile(f.RecPath(recs[0]), earlier);
        const int limit = 100;
        QVERIFY(RecordFileBytes(recs[0]).size() > limit);
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device());

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(kFileSizeHelper), f.home.exeDir(), QString::number(limit)});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QStringList errors =
            QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(f.RecPath(recs[0])) && errors[0].contains(QLatin1String("File too large")),
                 qPrintable(errors[0]));
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FD,1"));
        QCOMPARE(FolderEntries(f.home.recDir()), QStringList{QString::fromUtf8(recs[0].fileName)});
        QCOMPARE(ReadFile(f.RecPath(recs[0])), earlier);

        TFrmMain window(f.folders());
        QVERIFY(FetchAll(window));
        QCOMPARE(FolderEntries(f.home.recDir()), (QStringList{QString::fromUtf8(recs[0].fileName), QString::fromUtf8(recs[1].fileName)}));
        for (const SpliceRec &rec : recs)
            QCOMPARE(ReadFile(f.RecPath(rec)), RecordFileBytes(rec));
        QCOMPARE(f.errors.messages, QStringList());
    }

    // The download folder removed while the program runs: the save is a
    // clear error naming the file, the folder is not made again behind the
    // user's back, the transfer stops; once the folder is back, the next
    // "Get data" works and the list shows the records.
    void downloadFolderRemoved()
    {
        WindowFixture f;
        const QList<SpliceRec> &recs = TwoRecords();
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());
        QVERIFY(QDir(f.home.recDir()).removeRecursively());
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return !f.errors.messages.isEmpty(); }, 10000));
        QVERIFY2(f.errors.messages[0].contains(f.RecPath(recs[0]))
                     && f.errors.messages[0].contains(QLatin1String("No such file or directory")),
                 qPrintable(f.errors.messages[0]));
        CpuWhileIdle(600);
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FD,1"));
        QCOMPARE(f.errors.messages.size(), 1);
        QVERIFY(!QFileInfo::exists(f.home.recDir()));

        QVERIFY(QDir().mkdir(f.home.recDir()));
        QVERIFY(FetchAll(window));
        for (const SpliceRec &rec : recs)
            QCOMPARE(ReadFile(f.RecPath(rec)), RecordFileBytes(rec));
        QCOMPARE(Rows(window), (QStringList{"7", "A1"}));
        QCOMPARE(f.errors.messages.size(), 1);
    }

    // A folder chosen with OpenDir is removed; the next re-read (Del) is an
    // error naming it, and the list keeps what it showed. Once the folder is
    // back the list reads it again, and "Get data" works.
    void listedFolderRemoved()
    {
        WindowFixture f;
        const QList<SpliceRec> &recs = TwoRecords();
        const QString other = f.home.exeDir() + QStringLiteral("other");
        QVERIFY(QDir().mkpath(other));
        WriteFile(other + QStringLiteral("/x_1.txt"), "x\r\n");
        WriteFile(other + QStringLiteral("/y_2.txt"), "y\r\n");
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());

        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            answer.stop();
            dialog->setDirectory(other);
            dialog->selectFile(other);
            static_cast<QDialog *>(dialog)->accept();
        });
        answer.start(5);
        window.BitBtnOpenDir->click();
        QCOMPARE(Rows(window), (QStringList{"x", "y"}));

        QVERIFY(QDir(other).removeRecursively());
        window.BitBtnDel->click();
        QCOMPARE(f.errors.messages.size(), 1);
        QVERIFY2(f.errors.messages[0].contains(other)
                     && f.errors.messages[0].contains(QLatin1String("No such file or directory")),
                 qPrintable(f.errors.messages[0]));
        QCOMPARE(Rows(window), (QStringList{"x", "y"}));

        QVERIFY(QDir().mkpath(other));
        window.BitBtnDel->click();
        QCOMPARE(Rows(window), QStringList());
        QVERIFY(FetchAll(window));
        for (const SpliceRec &rec : recs)
            QCOMPARE(ReadFile(f.RecPath(rec)), RecordFileBytes(rec));
        QCOMPARE(Rows(window), QStringList());
        QCOMPARE(f.errors.messages.size(), 1);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kFileSizeHelper) == 0)
        return FetchUnderFileSizeLimit(argc, argv);
    QApplication app(argc, argv);
    TstFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults.moc"
