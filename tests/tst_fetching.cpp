// Fetching beyond the plain sequence, end to end through the simulator on a
// pseudo-terminal with the real window: the transfer settings and their
// dialog, the request gap, skipping records already saved, an answer that
// does not come, "Stop" at each step, and bounds on what the splicer sends.
#include "TestSupport.h"
#include "TransferSettings.h"
#include "UMain.h"
#include "UTransferSet.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

using Lines = QList<QByteArray>;
using SpliceRec = SpliceRecord;

// Milliseconds between each request and the one before it.
QList<qint64> Gaps(const Simulator &sim)
{
    QList<qint64> gaps;
    const auto requests = sim.requests();
    for (int i = 1; i < requests.size(); ++i)
        gaps.append(requests[i].first - requests[i - 1].first);
    return gaps;
}

qint64 ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Runs `step` on the transfer settings dialog once it shows; a dialog still
// open seconds later is closed without OK, so a failed step ends the test.
void OnTransferDialog(std::function<void(TFrmTransferSet &)> step)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [step, poll] {
        auto *dialog = qobject_cast<TFrmTransferSet *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, *poll);
            return;
        }
        *poll = nullptr;
        QTimer::singleShot(5000, dialog, [dialog] { dialog->reject(); });
        step(*dialog);
    };
    QTimer::singleShot(0, *poll);
}

} // namespace

class TstFetching : public QObject
{
    Q_OBJECT
private slots:
    // What the settings file holds, read back: a value missing, out of
    // range or not a number stands for its default.
    void settingsRead_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("pause");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("skip");
        QTest::newRow("no section") << QByteArray() << 400 << 500 << 10 << false;
        QTest::newRow("all set") << QByteArray("RequestGapMs=0\nOpenPauseMs=5000\nAnswerTimeoutS=120\nSkipSaved=1")
                                 << 0 << 5000 << 120 << true;
        QTest::newRow("out of range") << QByteArray("RequestGapMs=5001\nOpenPauseMs=-1\nAnswerTimeoutS=0\nSkipSaved=2")
                                      << 400 << 500 << 10 << false;
        QTest::newRow("not numbers") << QByteArray("RequestGapMs=fast\nOpenPauseMs=1e3\nAnswerTimeoutS= \nSkipSaved=yes")
                                     << 400 << 500 << 10 << false;
        QTest::newRow("blanks around") << QByteArray("RequestGapMs= 25 \nSkipSaved=true") << 25 << 500 << 10 << true;
    }
    void settingsRead()
    {
        QFETCH(QByteArray, section);
        QFETCH(int, gap);
        QFETCH(int, pause);
        QFETCH(int, timeout);
        QFETCH(bool, skip);
        IsolatedHome home;
        home.writeIni("[Comm]\nCommDev=COM3\n[Transfer]\n" + section + "\n");
        const TTransferSettings s = TTransferSettings::Read();
        QCOMPARE(s.RequestGapMs, gap);
        QCOMPARE(s.OpenPauseMs, pause);
        QCOMPARE(s.AnswerTimeoutS, timeout);
        QCOMPARE(s.SkipSaved, skip);
    }

    // Writing keeps every other section, key and comment.
    void settingsWritten()
    {
        IsolatedHome home;
        home.writeIni("; port\n[Comm]\nCommDev=COM3\nBaud=57600\n[Transfer]\nOther=kept\nRequestGapMs=9\n[Mine]\nx=1\n");
        TTransferSettings s;
        s.RequestGapMs = 0;
        s.OpenPauseMs = 50;
        s.AnswerTimeoutS = 3;
        s.SkipSaved = true;
        s.Write();
        QVERIFY(TTransferSettings::Read() == s);
        const QByteArray ini = home.readIni();
        for (const char *kept : {"; port", "CommDev=COM3", "Baud=57600", "Other=kept", "[Mine]", "x=1"})
            QVERIFY2(ini.contains(kept), ini.constData());
        QVERIFY2(ini.contains("RequestGapMs=0") && !ini.contains("RequestGapMs=9"), ini.constData());
    }

    // The dialog shows what the file holds (a bad value as its default);
    // OK stores the boxes and the next transfer uses them; closing it any
    // other way changes nothing.
    void dialog_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK") << true;
        QTest::newRow("closed without OK") << false;
    }
    void dialog()
    {
        QFETCH(bool, ok);
        WindowFixture f;
        const QByteArray stored = "[Comm]\nCommDev=COM1\n[Transfer]\nRequestGapMs=oops\nOpenPauseMs=20\n";
        f.home.writeIni(stored);
        TFrmMain window(f.folders());
        bool shown = false;
        OnTransferDialog([&](TFrmTransferSet &dialog) {
            shown = true;
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Transfer set"));
            QCOMPARE(dialog.SpnBxRequestGap->value(), 400);
            QCOMPARE(dialog.SpnBxOpenPause->value(), 20);
            QCOMPARE(dialog.SpnBxAnswerTimeout->value(), 10);
            QVERIFY(!dialog.ChkBxSkipSaved->isChecked());
            QVERIFY(dialog.BitBtnClose->isDefault());
            dialog.SpnBxRequestGap->setValue(0);
            dialog.SpnBxAnswerTimeout->setValue(2);
            dialog.ChkBxSkipSaved->setChecked(true);
            if (ok)
                dialog.BitBtnClose->click();
            else
                dialog.reject();
        });
        window.MISetTransfer->trigger();
        QVERIFY(shown);
        TTransferSettings expected;
        expected.OpenPauseMs = 20;
        if (ok) {
            expected.RequestGapMs = 0;
            expected.AnswerTimeoutS = 2;
            expected.SkipSaved = true;
            QVERIFY(TTransferSettings::Read() == expected);
        } else {
            QCOMPARE(f.home.readIni(), stored);
        }
        QVERIFY(window.Transfer.Settings() == expected);
        QCOMPARE(f.errors.messages, QStringList());
    }

    // No request goes out sooner than the gap after an answer's "END": a
    // splicer that ignores anything sooner than 90 ms after its answer is
    // served without a miss at a gap of 100 ms.
    void gapHonoured()
    {
        WindowFixture f;
        const QList<SpliceRec> recs = SimpleRecords(3);
        Simulator sim({"--min-gap", "90"}, SimulatorScript(recs));
        f.UseDevice(sim.device(), PacingSettings(100, 0, 10));
        TFrmMain window(f.folders());
        QVERIFY(FetchAll(window));
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FD,1 FI,2 FD,2 FI,3 FD,3"));
        for (qint64 gap : Gaps(sim))
            QVERIFY2(gap >= 100 && gap < 400, qPrintable(QString::number(gap)));
        for (const SpliceRec &rec : recs)
            QCOMPARE(ReadFile(f.RecPath(rec)), RecordFileBytes(rec));
    }

    // With "Skip records already saved" a record whose complete file is there
    // is not fetched; a torn or missing one is. The status box ends with the
    // completion and how many were skipped; the progress counts them all.
    void skipSaved()
    {
        WindowFixture f;
        const QList<SpliceRec> recs = SimpleRecords(3);
        QVERIFY(QDir().mkpath(f.home.recDir()));
        const QByteArray kept = "Name=R1\r\nEND\r\nFiberType=OLD\r\nEND\r\n";
        WriteBytes(f.RecPath(recs[0]), kept);
        WriteBytes(f.RecPath(recs[1]), RecordFileBytes(recs[1]).chopped(3)); // torn in its last line
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device(), PacingSettings(0, 0, 10, true));
        TFrmMain window(f.folders());
        QVERIFY(FetchAll(window));
        QCOMPARE(sim.requestTexts(), QByteArray("FN FI,1 FI,2 FD,2 FI,3 FD,3"));
        QCOMPARE(StatusLines(window), (QStringList{"Record count:3", "Please wait...", "Get data complete",
                                                   "Skipped 1 already saved"}));
        QCOMPARE(ReadFile(f.RecPath(recs[0])), kept);
        QCOMPARE(ReadFile(f.RecPath(recs[1])), RecordFileBytes(recs[1]));
        QCOMPARE(ReadFile(f.RecPath(recs[2])), RecordFileBytes(recs[2]));
        QCOMPARE(window.ProgressBar1->value(), 3);
        QCOMPARE(window.ProgressBar1->format(), QStringLiteral("3 / 3"));

        // Fetched again: every file is whole now, so only the info requests go.
        QVERIFY(FetchAll(window));
        QCOMPARE(sim.requestTexts().split(' ').mid(6).join(' '), QByteArray("FN FI,1 FI,2 FI,3"));
        QCOMPARE(StatusLines(window).last(), QStringLiteral("Skipped 3 already saved"));
        QCOMPARE(f.errors.messages, QStringList());
    }

    // A request the splicer misses is sent once more after the answer
    // timeout and the transfer goes on; a splicer that stays silent stops the
    // transfer with a line naming the request, and what was saved stays.
    void noAnswer_data()
    {
        QTest::addColumn<QStringList>("silence");
        QTest::addColumn<QByteArray>("requests");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("saved");
        QTest::newRow("FI,2 missed once") << QStringList{"--silent-at", "4"}
                                          << QByteArray("FN FI,1 FD,1 FI,2 FI,2 FD,2") << "Get data complete" << 2;
        QTest::newRow("FD,1 missed once") << QStringList{"--silent-at", "3"}
                                          << QByteArray("FN FI,1 FD,1 FD,1 FI,2 FD,2") << "Get data complete" << 2;
        QTest::newRow("silent from FI,2 on") << QStringList{"--silent-from", "4"}
                                             << QByteArray("FN FI,1 FD,1 FI,2 FI,2") << "No answer to FI,2" << 1;
        QTest::newRow("too slow for no gap") << QStringList{"--min-gap", "150"}
                                             << QByteArray("FN FI,1 FI,1 FD,1 FD,1 FI,2 FI,2 FD,2 FD,2")
                                             << "Get data complete" << 2;
    }
    void noAnswer()
    {
        QFETCH(QStringList, silence);
        QFETCH(QByteArray, requests);
        QFETCH(QString, last);
        QFETCH(int, saved);
        WindowFixture f;
        const QList<SpliceRec> recs = SimpleRecords(2);
        Simulator sim(silence, SimulatorScript(recs));
        f.UseDevice(sim.device(), PacingSettings(0, 0, 1));
        TFrmMain window(f.folders());
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return StatusLines(window).contains(last); }, 10000));
        Settle(300);
        QCOMPARE(sim.requestTexts(), requests);
        QCOMPARE(StatusLines(window).last(), last);
        QCOMPARE(FolderEntries(f.home.recDir()).size(), saved);
        for (int i = 0; i < saved; ++i)
            QCOMPARE(ReadFile(f.RecPath(recs[i])), RecordFileBytes(recs[i]));
        QVERIFY(!window.Transfer.IsRunning() && !window.TmrInfo->isActive() && !window.TmrData->isActive());
        QCOMPARE(f.errors.messages, QStringList());
    }

    // "Stop" (the menu or Esc) at each step: nothing more is sent, the
    // record being received is not saved, what was saved stays, the status
    // box says so; the next "Get data" starts afresh and fetches everything.
    void stop_data()
    {
        QTest::addColumn<int>("afterRequests"); // stop once this many requests went out
        QTest::addColumn<bool>("escape");
        QTest::addColumn<int>("saved");
        QTest::newRow("during the pause") << 0 << false << 0;
        QTest::newRow("waiting for the count") << 1 << true << 0;
        QTest::newRow("waiting for record 2's info") << 4 << false << 1;
        QTest::newRow("waiting for record 2's data") << 5 << true << 1;
    }
    void stop()
    {
        QFETCH(int, afterRequests);
        QFETCH(bool, escape);
        QFETCH(int, saved);
        WindowFixture f;
        const QList<SpliceRec> recs = SimpleRecords(2);
        Simulator sim({"--delay", "300"}, SimulatorScript(recs));
        f.UseDevice(sim.device(), PacingSettings(0, 300, 10));
        TFrmMain window(f.folders());
        window.show();
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return sim.requests().size() == afterRequests; }, 10000));
        if (escape) {
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QTest::keyClick(&window, Qt::Key_Escape);
        } else {
            window.MIStop->trigger();
        }
        Settle(700);
        QCOMPARE(sim.requests().size(), afterRequests);
        QCOMPARE(StatusLines(window).last(), QStringLiteral("Get data stopped"));
        QCOMPARE(FolderEntries(f.home.recDir()).size(), saved);
        for (int i = 0; i < saved; ++i)
            QCOMPARE(ReadFile(f.RecPath(recs[i])), RecordFileBytes(recs[i]));
        QVERIFY(!window.Transfer.IsRunning());

        QVERIFY(FetchAll(window));
        QCOMPARE(StatusLines(window), (QStringList{"Record count:2", "Please wait...", "Get data complete"}));
        QCOMPARE(FolderEntries(f.home.recDir()).size(), 2);
        QCOMPARE(f.errors.messages, QStringList());
    }

    // A line longer than 64 KiB, or one answer longer than 1 MiB, stops the
    // transfer with an error naming the request; nothing of that answer is
    // saved, the earlier file stays whole, and what the splicer still sends
    // is not kept in memory.
    void sizeBounds_data()
    {
        QTest::addColumn<Lines>("data");
        QTest::addColumn<QString>("what");
        QTest::newRow("a line over 64 KiB") << Lines{"FiberType=SM", QByteArray(70000, 'x'), "END"}
                                            << QStringLiteral("A line of the answer to FD,2 is longer than 64 KiB");
        QTest::newRow("an answer over 1 MiB") << Lines(20, QByteArray(60000, 'y')) + Lines{"END"}
                                              << QStringLiteral("The answer to FD,2 is longer than 1 MiB");
        QTest::newRow("a line without end, 8 MiB") << Lines{QByteArray(8 << 20, 'z')}
                                                   << QStringLiteral("A line of the answer to FD,2 is longer than 64 KiB");
    }
    void sizeBounds()
    {
        QFETCH(Lines, data);
        QFETCH(QString, what);
        WindowFixture f;
        QList<SpliceRec> recs = SimpleRecords(2);
        recs[1].data = data;
        Simulator sim({}, SimulatorScript(recs));
        f.UseDevice(sim.device(), PacingSettings(0, 0, 10));
        TFrmMain window(f.folders());
        const qint64 before = ResidentKiB();
        window.BitBtnUpload->click();
        QVERIFY(WaitUntil([&] { return !f.errors.messages.isEmpty(); }, 20000));
        Settle(500);
        QCOMPARE(f.errors.messages.size(), 1);
        QVERIFY2(f.errors.messages[0].startsWith(what), qPrintable(f.errors.messages[0]));
        QCOMPARE(FolderEntries(f.home.recDir()), QStringList{QString::fromLatin1(recs[0].fileName)});
        QCOMPARE(ReadFile(f.RecPath(recs[0])), RecordFileBytes(recs[0]));
        QVERIFY(!window.Transfer.IsRunning());
        // AddressSanitizer holds freed memory back for a while, so resident
        // memory says nothing about what is kept there.
#ifndef __SANITIZE_ADDRESS__
        const qint64 grown = ResidentKiB() - before;
        QVERIFY2(grown < 6 * 1024, qPrintable(QStringLiteral("%1 KiB more resident memory").arg(grown)));
#else
        Q_UNUSED(before);
#endif
    }

    // The bar counts the records and, once a few are in, the time left.
    void progressShowsTimeLeft()
    {
        WindowFixture f;
        Simulator sim({}, SimulatorScript(SimpleRecords(5)));
        f.UseDevice(sim.device(), PacingSettings(50, 0, 10));
        TFrmMain window(f.folders());
        QStringList shown;
        connect(window.ProgressBar1, &QProgressBar::valueChanged, this,
                [&] { shown.append(window.ProgressBar1->format()); });
        QVERIFY(FetchAll(window));
        QCOMPARE(shown.size(), 5);
        QCOMPARE(shown[0], QStringLiteral("1 / 5"));
        QVERIFY2(QRegularExpression(QStringLiteral("^3 / 5, 0:0[0-9] left$")).match(shown[2]).hasMatch(),
                 qPrintable(shown[2]));
        QCOMPARE(shown[4], QStringLiteral("5 / 5"));
    }
};

QTEST_MAIN(TstFetching)
#include "tst_fetching.moc"
