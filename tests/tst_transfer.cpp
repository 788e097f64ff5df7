// "Get data" end to end: the real window (offscreen) and the real serial port
// against the splicer simulator on a pseudo-terminal. Each transfer costs
// 0.5 s for the pause after opening plus 0.8 s per record, so the cases use
// one to three records.
#include "TestSupport.h"
#include "CdtInfo.h"
#include "UAddrDef.h"
#include "UMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(QList<SpliceRecord>)

namespace {

using Lines = QList<QByteArray>;

using SpliceRec = SpliceRecord;

QString FieldText(const TFrmMain &window, const char *field)
{
    return window.findChild<QLineEdit *>(QLatin1String("Edt") + QLatin1String(field))->text();
}

const QStringList kDone{QStringLiteral("Record count:3"), QStringLiteral("Please wait..."),
                        QStringLiteral("Get data complete")};

} // namespace

class TstTransfer : public QObject
{
    Q_OBJECT
private slots:
    // Three records: files byte for byte, requests one at a time in order and
    // 400 ms apart, status box, progress, list and fields.
    void fetchesEveryRecord()
    {
        WindowFixture f;
        const QList<SpliceRec> recs = ThreeRecords();
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());
        int progressSteps = 0;
        connect(window.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
            if (value > 0)
                ++progressSteps;
        });

        QElapsedTimer click;
        click.start();
        window.BitBtnUpload->click();
        QVERIFY2(click.elapsed() < 200, "the pause after opening leaves the window usable");
        Settle(450 - int(click.elapsed()));
        QCOMPARE(sim.requestTexts(), QByteArray()); // "FN" waits 500 ms after the open
        QVERIFY(WaitUntil([&] { return StatusSaysComplete(window); }, 10000));

        QCOMPARE(StatusLines(window), kDone);
        QCOMPARE(window.ProgressBar1->value(), 3);
        QCOMPARE(window.ProgressBar1->maximum(), 3);
        QCOMPARE(progressSteps, 3);
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FD,1 FI,2 FD,2 FI,3 FD,3"));
        const auto requests = sim.requests();
        for (int i = 1; i < requests.size(); ++i) {
            const qint64 gap = requests[i].first - requests[i - 1].first;
            QVERIFY2(gap >= 399 && gap < 700, qPrintable(QStringLiteral("gap before %1: %2 ms")
                                                             .arg(QString::fromLatin1(requests[i].second))
                                                             .arg(gap)));
        }

        const QStringList names{QStringLiteral("7_2014-03-07 10-22-31.txt"), QStringLiteral("A1_2014-03-07 11-05-02.txt"),
                                QStringLiteral("Splice-03_2014-03-09 08-47-15.txt")};
        QCOMPARE(FolderEntries(f.home.recDir()), names);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(ReadFile(f.home.recDir() + names[i]), RecordFileBytes(recs[i]));

        const QAbstractItemModel *rows = window.LstVwFile->model();
        QCOMPARE(rows->rowCount(), 3);
        QCOMPARE(rows->index(1, 0).data().toString(), QStringLiteral("A1"));
        // The date-time reads back from the file name: the blank-separated
        // time keeps its "-", shown as "/".
        QCOMPARE(rows->index(1, 1).data().toString(), QStringLiteral("2014/03/07 11/05/02 "));
        QCOMPARE(FieldText(window, "FiberType"), QStringLiteral("MM"));
        QCOMPARE(FieldText(window, "FiberPreFusTime"), QStringLiteral("180"));
        QCOMPARE(FieldText(window, "CladOffset"), QString()); // cleared before record 3's info request
        QVERIFY(f.errors.messages.isEmpty());
    }

    // Answers cut into pieces with pauses longer than a read interval: lines
    // torn between chunks arrive whole.
    void answersInPieces_data()
    {
        QTest::addColumn<QStringList>("wire");
        QTest::newRow("13-byte pieces, 60 ms apart") << QStringList{"--chunk", "13", "--pause", "60"};
        QTest::newRow("random pieces and pauses") << QStringList{"--random-chunks", "5", "--chunk", "24", "--pause", "120"};
    }

    void answersInPieces()
    {
        QFETCH(QStringList, wire);
        WindowFixture f;
        const QList<SpliceRec> recs = ThreeRecords().mid(1, 1);
        Simulator sim(wire, SimulatorScript(recs));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return StatusSaysComplete(window); }, 15000));
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FD,1"));
        QCOMPARE(FolderEntries(f.home.recDir()), QStringList{"A1_2014-03-07 11-05-02.txt"});
        QCOMPARE(ReadFile(f.RecPath("A1_2014-03-07 11-05-02.txt")), RecordFileBytes(recs[0]));
        QVERIFY(f.errors.messages.isEmpty());
    }

    // "FileNum=0" then "END": the info timer ticks once and sends nothing.
    void emptySplicer()
    {
        WindowFixture f;
        Simulator sim({}, SimulatorScript({}, {"FileNum=0", "END"}));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return CommStep == 1; }));
        Settle(200);
        QCOMPARE(sim.requestTexts(), QByteArray("FN"));
        QCOMPARE(StatusLines(window), (QStringList{"Record count:0", "Please wait..."}));
        QVERIFY(!window.TmrInfo->isActive());
        QVERIFY(!window.TmrData->isActive());
        QCOMPARE(window.ProgressBar1->value(), 0);
        QVERIFY(f.errors.messages.isEmpty());
    }

    // A second count during the transfer raises the count; the index goes on.
    void secondCountDuringTransfer()
    {
        WindowFixture f;
        QList<SpliceRec> recs = ThreeRecords().mid(0, 2);
        recs[0].data.insert(recs[0].data.size() - 1, "FileNum=2");
        Simulator sim({}, SimulatorScript(recs, {"FileNum=1", "END"}));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return StatusSaysComplete(window); }, 10000));
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FD,1 FI,2 FD,2"));
        QCOMPARE(StatusLines(window), (QStringList{"Record count:1", "Please wait...", "Record count:2", "Please wait...",
                                              "Get data complete"}));
        QCOMPARE(window.ProgressBar1->maximum(), 2);
        QCOMPARE(window.ProgressBar1->value(), 2);
        QCOMPARE(ReadFile(f.RecPath("7_2014-03-07 10-22-31.txt")), RecordFileBytes(recs[0]));
        QCOMPARE(ReadFile(f.RecPath("A1_2014-03-07 11-05-02.txt")), RecordFileBytes(recs[1]));
    }

    // A value holding "END" ends the data answer: the record is saved there.
    void valueHoldingEndEndsTheAnswer()
    {
        WindowFixture f;
        const SpliceRec rec{{"Name=B", "DateTime=2014/05/01 09:00:00", "END"}, {"FiberType=BEND"}};
        Simulator sim({}, SimulatorScript({rec}));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return StatusSaysComplete(window); }, 10000));
        QCOMPARE(ReadFile(f.RecPath("B_2014-05-01 09-00-00.txt")), RecordFileBytes(rec));
        QCOMPARE(FieldText(window, "FiberType"), QStringLiteral("BEND"));
        QCOMPARE(window.ProgressBar1->value(), 1);
    }

    // Answers that end, or count, in unusual ways: what is asked for, what
    // the status box says, and what is saved.
    void answerVariants_data()
    {
        QTest::addColumn<QList<SpliceRec>>("recs");
        QTest::addColumn<Lines>("countAnswer");
        QTest::addColumn<int>("earlierCount");
        QTest::addColumn<QByteArray>("requests");
        QTest::addColumn<QStringList>("status");
        QTest::addColumn<QList<SpliceRec>>("saved"); // with the bytes each file holds
        const SpliceRec a = SpliceRecordOf("A", "2014/05/01 09:00:00", {"FiberType=SM"});
        const SpliceRec b = SpliceRecordOf("B", "2014/05/02 09:00:00", {"FiberType=MM"});
        SpliceRec bend = a;
        bend.data = {"FiberType=BEND", "END"};
        SpliceRec savedAtBend = a;
        savedAtBend.data = {"FiberType=BEND"};
        const QString complete = QStringLiteral("Get data complete");
        QTest::newRow("END without a count, first transfer")
            << QList<SpliceRec>{a} << Lines{"END"} << 0 << QByteArray("FN") << QStringList() << QList<SpliceRec>();
        QTest::newRow("END without a count, earlier count kept")
            << QList<SpliceRec>{a} << Lines{"END"} << 1 << QByteArray("FN FI,1 FD,1") << QStringList{complete}
            << QList<SpliceRec>{a};
        QTest::newRow("count with blanks")
            << QList<SpliceRec>() << Lines{"FileNum= 7 ", "END"} << 0 << QByteArray("FN FI,1")
            << QStringList{"Record count:7", "Please wait..."} << QList<SpliceRec>();
        // The value ends the answer and the record is saved there; the real
        // "END" after it comes once the transfer is over, and changes nothing.
        QTest::newRow("value holding END, then END")
            << QList<SpliceRec>{bend} << Lines{"FileNum=1", "END"} << 0 << QByteArray("FN FI,1 FD,1")
            << QStringList{"Record count:1", "Please wait...", complete} << QList<SpliceRec>{savedAtBend};
        // Mid-transfer the real "END" is one more end: the record is saved
        // again, whole, and the next record still comes.
        QTest::newRow("value holding END, then END, then more records")
            << QList<SpliceRec>{bend, b} << Lines{"FileNum=2", "END"} << 0 << QByteArray("FN FI,1 FD,1 FI,2 FD,2")
            << QStringList{"Record count:2", "Please wait...", complete, complete} << QList<SpliceRec>{bend, b};
    }

    void answerVariants()
    {
        QFETCH(QList<SpliceRec>, recs);
        QFETCH(Lines, countAnswer);
        QFETCH(int, earlierCount);
        QFETCH(QByteArray, requests);
        QFETCH(QStringList, status);
        QFETCH(QList<SpliceRec>, saved);
        WindowFixture f;
        Simulator sim({}, SimulatorScript(recs, countAnswer));
        f.UseDevice(sim.device(), kNoPacing);
        TFrmMain window(f.folders());
        FileCount = earlierCount;
        window.BitBtnUpload->click();
        QVERIFY2(WaitUntil([&] { return sim.requestTexts() == requests; }), sim.requestTexts().constData());
        Settle(300);
        QCOMPARE(sim.requestTexts(), requests);
        QCOMPARE(StatusLines(window), status);
        QStringList names;
        for (const SpliceRec &rec : saved) {
            const QByteArray name = GetKeyValue(rec.info[0]) + '_' + QByteArray(GetKeyValue(rec.info[1])).replace('/', '-').replace(':', '-') + ".txt";
            names.append(QString::fromLatin1(name));
            QCOMPARE(ReadFile(f.RecPath(name)), RecordFileBytes(rec));
        }
        QCOMPARE(FolderEntries(f.home.recDir()), names);
        QVERIFY(f.errors.messages.isEmpty());
    }

    // Lines that come after the transfer completed, in the same piece as
    // the last "END" or a moment later, are not collected, and their "END"
    // saves nothing.
    void linesAfterCompletion_data()
    {
        QTest::addColumn<QStringList>("wire");
        QTest::newRow("in the same piece") << QStringList();
        QTest::newRow("a moment later") << QStringList{"--chunk", "19", "--pause", "300"};
    }

    void linesAfterCompletion()
    {
        QFETCH(QStringList, wire);
        WindowFixture f;
        const SpliceRec rec = SpliceRecordOf("A1", "2014/03/07 11:05:02", {"FiberType=SM"}); // data answer: 19 bytes
        SpliceRec sent = rec;
        sent.data += Lines{"FiberType=XX", "Name=Stray", "END"};
        Simulator sim(wire, SimulatorScript({sent}));
        f.UseDevice(sim.device(), kNoPacing);
        TFrmMain window(f.folders());
        QVERIFY(FetchAll(window));
        Settle(wire.isEmpty() ? 200 : 900);
        QCOMPARE(ReadFile(f.RecPath("A1_2014-03-07 11-05-02.txt")), RecordFileBytes(rec));
        QCOMPARE(FolderEntries(f.home.recDir()), QStringList{"A1_2014-03-07 11-05-02.txt"});
        QCOMPARE(window.Transfer.MemoRecv().Lines(), rec.info + rec.data);
        QCOMPARE(StatusLines(window), (QStringList{"Record count:1", "Please wait...", "Get data complete"}));
        QCOMPARE(FieldText(window, "FiberType"), QStringLiteral("SM"));
        QVERIFY(f.errors.messages.isEmpty());
    }

    // Two "END" lines in one info answer, 200 ms apart: the data timer runs
    // from the first and is not restarted by the second, so one "FD" goes
    // out 400 ms after the first.
    void secondEndKeepsTheTimer()
    {
        WindowFixture f;
        SpliceRec rec = SpliceRecordOf("X", "2014/01/01 00:00:00", {"FiberType=SM"});
        rec.info.append("END"); // the info answer's first 43 bytes end with its first "END"
        Simulator sim({"--chunk", "43", "--pause", "200"}, SimulatorScript({rec}));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());
        QVERIFY(FetchAll(window));
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FD,1"));
        const auto requests = sim.requests();
        const qint64 gap = requests[2].first - requests[1].first;
        QVERIFY2(gap >= 399 && gap < 550, qPrintable(QStringLiteral("FD,1 came %1 ms after FI,1").arg(gap)));
    }

    // A name line in the data answer changes the record, not the name of
    // the file, which was fixed when the info answer ended.
    void nameInDataAnswerKeepsTheFileName()
    {
        WindowFixture f;
        const SpliceRec rec = SpliceRecordOf("X", "2014/01/01 00:00:00", {"Name=Other", "DateTime=2020/02/02 02:02:02", "FiberType=SM"});
        Simulator sim({}, SimulatorScript({rec}));
        f.UseDevice(sim.device(), kNoPacing);
        TFrmMain window(f.folders());
        QVERIFY(FetchAll(window));
        QCOMPARE(FolderEntries(f.home.recDir()), QStringList{"X_2014-01-01 00-00-00.txt"});
        QCOMPARE(ReadFile(f.RecPath("X_2014-01-01 00-00-00.txt")), RecordFileBytes(rec));
        QCOMPARE(CdtInfo.Name, QByteArray("Other"));
    }

    // A count that is not a whole number, or is negative: an error naming it,
    // nothing more of that chunk (its "END" included) handled; the next
    // transfer works.
    void badCount_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("fileCount");
        QTest::newRow("not a number") << QByteArray("abc") << 0;
        QTest::newRow("negative") << QByteArray("-2") << -2;
    }

    void badCount()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, fileCount);
        WindowFixture f;
        Simulator bad({}, SimulatorScript({}, {"FileNum=" + value, "END"}));
        f.UseDevice(bad.device());
        TFrmMain window(f.folders());
        const int maximum = window.ProgressBar1->maximum();
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return !f.errors.messages.isEmpty(); }));
        QCOMPARE(f.errors.messages.size(), 1);
        QVERIFY2(f.errors.messages[0].contains(QString::fromLatin1(value)), qPrintable(f.errors.messages[0]));
        QCOMPARE(FileCount, fileCount);
        QCOMPARE(window.ProgressBar1->maximum(), maximum);
        QCOMPARE(StatusLines(window), QStringList());
        QVERIFY2(!window.TmrInfo->isActive() && CommStep == 0, "the END after the bad count was not handled");
        QCOMPARE(window.Transfer.MemoRecv().Lines(), Lines{"FileNum=" + value});

        Simulator good({"--count", "1"});
        CommDev = good.device();
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return StatusSaysComplete(window); }, 10000));
        QCOMPARE(StatusLines(window), (QStringList{"Record count:1", "Please wait...", "Get data complete"}));
        QCOMPARE(window.ProgressBar1->value(), 1);
        QCOMPARE(FolderEntries(f.home.recDir()).size(), 1);
        QCOMPARE(f.errors.messages.size(), 1);
    }

    // A port that cannot be opened: the status box says so and nothing else
    // happens.
    void portFailsToOpen()
    {
        WindowFixture f;
        f.UseDevice(f.home.exeDir() + QStringLiteral("no-such-port"));
        TFrmMain window(f.folders());
        window.StatusAppend(QStringLiteral("earlier line"));
        window.ProgressBar1->setValue(1);
        window.BitBtnUpload->click();
        QCOMPARE(StatusLines(window), QStringList{"Can not open com"});
        QCOMPARE(window.ProgressBar1->value(), 0);
        QVERIFY(!window.TmrInfo->isActive() && !window.TmrData->isActive());
        QVERIFY(f.errors.messages.isEmpty());
    }

    // The splicer vanishes when asked for record 2's data: record 1 stays,
    // nothing half-written appears, the program idles; with the splicer back
    // on the same path the next "Get data" fetches everything.
    void splicerVanishes()
    {
        WindowFixture f;
        const QList<SpliceRec> recs = ThreeRecords();
        QTemporaryDir linkDir;
        const QString link = linkDir.path() + QStringLiteral("/splicer");
        auto first = std::make_unique<Simulator>(QStringList{"--link", link, "--vanish-after", "5"}, SimulatorScript(recs));
        f.UseDevice(link);
        TFrmMain window(f.folders());
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return !f.errors.messages.isEmpty(); }, 10000));
        QCOMPARE(first->requestTexts(), QByteArray("FN FI,1 FD,1 FI,2 FD,2"));
        QVERIFY(!window.SPComm1->isOpen());

        const qint64 cpuBefore = ProcessCpuMs();
        Settle(500);
        QVERIFY2(ProcessCpuMs() - cpuBefore < 150, "idle after the line was lost");
        QCOMPARE(FolderEntries(f.home.recDir()), QStringList{"7_2014-03-07 10-22-31.txt"});
        QCOMPARE(ReadFile(f.RecPath("7_2014-03-07 10-22-31.txt")), RecordFileBytes(recs[0]));
        QCOMPARE(f.errors.messages.size(), 1);
        first.reset();

        Simulator second({"--link", link}, SimulatorScript(recs));
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return StatusSaysComplete(window); }, 10000));
        QCOMPARE(StatusLines(window), kDone);
        QCOMPARE(second.requestTexts(), QByteArray("FN FI,1 FD,1 FI,2 FD,2 FI,3 FD,3"));
        QCOMPARE(FolderEntries(f.home.recDir()).size(), 3);
        QCOMPARE(ReadFile(f.RecPath("A1_2014-03-07 11-05-02.txt")), RecordFileBytes(recs[1]));
        QCOMPARE(ReadFile(f.RecPath("Splice-03_2014-03-09 08-47-15.txt")), RecordFileBytes(recs[2]));
        QCOMPARE(f.errors.messages.size(), 1);
    }

    // An info answer that never ends: the transfer stands still; a new
    // "Get data" starts over, whatever half line the port left behind.
    void answerWithoutEndThenStartOver()
    {
        WindowFixture f;
        Simulator stuck({}, SimulatorScript({}, {"FileNum=2", "END"}) + "[FI,1]\nName=X\nDateTime=2014/01/01 00:00:00\n");
        f.UseDevice(stuck.device());
        TFrmMain window(f.folders());
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return window.Transfer.MemoRecv().Count() == 2; }, 10000));
        QCOMPARE(stuck.requestTexts(), QByteArray("FN FI,1"));
        QVERIFY2(!window.TmrInfo->isActive() && !window.TmrData->isActive(), "nothing left to send a request");
        window.SPComm1ReceiveData("Name=torn");

        const QList<SpliceRec> recs = ThreeRecords().mid(2, 1);
        Simulator splicer({}, SimulatorScript(recs));
        CommDev = splicer.device();
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return StatusSaysComplete(window); }, 10000));
        QCOMPARE(StatusLines(window), (QStringList{"Record count:1", "Please wait...", "Get data complete"}));
        QCOMPARE(FolderEntries(f.home.recDir()), QStringList{"Splice-03_2014-03-09 08-47-15.txt"});
        QCOMPARE(ReadFile(f.RecPath("Splice-03_2014-03-09 08-47-15.txt")), RecordFileBytes(recs[0]));
        QVERIFY(f.errors.messages.isEmpty());
    }

    // Record 2's info answer lacks its name and date-time: record 1's file
    // is not overwritten.
    void infoWithoutNameKeepsEarlierFile()
    {
        WindowFixture f;
        QList<SpliceRec> recs = ThreeRecords().mid(0, 2);
        recs[1].info = {"END"};
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return StatusSaysComplete(window); }, 10000));
        QCOMPARE(FolderEntries(f.home.recDir()), (QStringList{"7_2014-03-07 10-22-31.txt", "_.txt"}));
        QCOMPARE(ReadFile(f.RecPath("7_2014-03-07 10-22-31.txt")), RecordFileBytes(recs[0]));
        QCOMPARE(ReadFile(f.RecPath("_.txt")), RecordFileBytes(recs[1]));
    }

    // View while a record is being received changes neither what is saved
    // nor where: once between the info answer's pieces (after its name, before
    // its END), once between the info and the data answer.
    void viewDuringTransfer()
    {
        WindowFixture f;
        const QByteArray old = "Name=Old\r\nDateTime=2014/01/01 00:00:00\r\nFiberType=XX\r\nEND\r\n";
        QDir().mkpath(f.home.recDir());
        const QString oldPath = f.RecPath("Old_2014-01-01 00-00-00.txt");
        {
            QFile file(oldPath);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        }
        // "Name=A1" CR LF "DateTime=2014/03/07 11:05:02" CR LF is 39 bytes:
        // each info answer comes as those two lines, a 300 ms pause, "END".
        const QList<SpliceRec> recs{SpliceRecordOf("A1", "2014/03/07 11:05:02", {"FiberType=SM"}),
                                    SpliceRecordOf("B2", "2014/03/08 12:00:00", {"FiberType=MM"})};
        Simulator sim({"--chunk", "39", "--pause", "300"}, SimulatorScript(recs));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());
        const auto viewOld = [&] {
            const int row = static_cast<int>(window.FLstBxRec->Items().indexOf("Old_2014-01-01 00-00-00.txt"));
            window.LstVwFile->selectRow(row);
            window.BitBtnView->click();
            return CdtInfo.Name == "Old" && FieldText(window, "FiberType") == QStringLiteral("XX");
        };

        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return FileIndex == 1 && CommStep == 1 && window.Transfer.MemoRecv().Count() == 2; },
                          10000));
        QVERIFY(viewOld());
        QVERIFY(WaitUntil([&] { return FileIndex == 2 && window.TmrData->isActive(); }, 10000));
        QVERIFY(viewOld());
        QVERIFY(WaitUntil([&] { return window.ProgressBar1->value() == 2; }, 10000));

        QCOMPARE(ReadFile(f.RecPath("A1_2014-03-07 11-05-02.txt")), RecordFileBytes(recs[0]));
        QCOMPARE(ReadFile(f.RecPath("B2_2014-03-08 12-00-00.txt")), RecordFileBytes(recs[1]));
        QCOMPARE(ReadFile(oldPath), old);
        QCOMPARE(FolderEntries(f.home.recDir()).size(), 3);
        QVERIFY(f.errors.messages.isEmpty());
    }

    // "Get data" while the info timer of the previous transfer runs: its tick
    // sends nothing into the new transfer.
    void leftoverTickSendsNothing()
    {
        WindowFixture f;
        const QList<SpliceRec> recs = ThreeRecords().mid(0, 2);
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device());
        TFrmMain window(f.folders());
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return window.ProgressBar1->value() == 1 && window.TmrInfo->isActive(); }, 10000));
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return StatusSaysComplete(window); }, 10000));
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FD,1 FN FI,1 FD,1 FI,2 FD,2"));
        QCOMPARE(StatusLines(window), (QStringList{"Record count:2", "Please wait...", "Get data complete"}));
        QCOMPARE(ReadFile(f.RecPath("A1_2014-03-07 11-05-02.txt")), RecordFileBytes(recs[1]));
    }
};

QTEST_MAIN(TstTransfer)
#include "tst_transfer.moc"
