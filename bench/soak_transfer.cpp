// Soak run (a program, not a test): one "Get data" of 2,000 records from the
// simulator through the real window (offscreen), the answers sent in pieces
// of random size with random pauses between them. Afterwards every saved
// record file must hold exactly the bytes of its two answers. The process's
// resident memory (RSS, from /proc/self/statm) is sampled every 100 saved
// records; the samples and the growth from record 200 to the last are
// printed. About 0.8 s per record (the protocol's 400 ms before each request).
//
// Run: build/bench/soak_transfer [records=2000] [seed=1] [chunk=64] [pause ms=3]
// Exit status 0 when the transfer completed and every file is byte-exact.
#include "TestSupport.h"
#include "UMain.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <map>
#include <random>
#include <unistd.h>

namespace {

int ArgOr(int argc, char **argv, int index, int fallback)
{
    return argc > index ? QByteArray(argv[index]).toInt() : fallback;
}

long RssKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
}

using Rec = SpliceRecord;

// Records with the 24 parameters and values that vary from record to record;
// the same seed gives the same records.
QList<Rec> MakeRecords(int count, unsigned seed)
{
    static const char *const keys[] = {
        "FiberType", "EstimationLoss", "LeftFiberCleaveAngle", "RightFiberCleaveAngle", "CoreOffset",
        "CladOffset", "CleaveAngleThreshold", "LossThreshold", "Arc1Strength", "Arc1Time", "Arc2Strength",
        "Arc2Time", "StretchFus", "StretchArcStrength", "StretchArcTime", "StretchNum", "StretchWaitTime",
        "PushNum", "ArcCompensationMode", "ArcCompensationValue", "FiberIntervalSet", "FiberPreFusStrength",
        "FiberPreFusTime", "StretchTest"};
    std::mt19937 random(seed);
    QList<Rec> recs;
    QDateTime when(QDate(2014, 3, 7), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        when = when.addSecs(180 + static_cast<int>(random() % 540));
        const QByteArray name = "S" + QByteArray::number(i + 1).rightJustified(4, '0');
        const QByteArray dateTime = when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1();
        Rec rec;
        rec.fileName = name + '_' + QByteArray(dateTime).replace('/', '-').replace(':', '-') + ".txt";
        rec.info = {"Name=" + name, "DateTime=" + dateTime, "END"};
        for (const char *key : keys)
            rec.data.append(QByteArray(key) + '=' + QByteArray::number(static_cast<int>(random() % 2000) / 10.0));
        rec.data.append("END");
        recs.append(rec);
    }
    return recs;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = ArgOr(argc, argv, 1, 2000);
    const int seed = ArgOr(argc, argv, 2, 1);
    const int chunk = ArgOr(argc, argv, 3, 64);
    const int pause = ArgOr(argc, argv, 4, 3);

    IsolatedHome home;
    ErrorRecorder errors;
    const QList<Rec> recs = MakeRecords(count, static_cast<unsigned>(seed));
    Simulator sim({QStringLiteral("--random-chunks"), QString::number(seed), QStringLiteral("--chunk"),
                   QString::number(chunk), QStringLiteral("--pause"), QString::number(pause)},
                  SimulatorScript(recs));
    home.writeIni("[Comm]\nCommDev=" + QFile::encodeName(sim.device()) + "\nBaud=115200\n");

    TFrmMain window(home.folders());
    window.show();
    std::map<int, long> rss{{0, RssKiB()}};
    QElapsedTimer clock;
    QObject::connect(window.ProgressBar1, &QProgressBar::valueChanged, [&](int saved) {
        if (saved > 0 && saved % 100 == 0 && !rss.count(saved)) {
            rss[saved] = RssKiB();
            std::printf("%5d records  RSS %6ld KiB  %6.1f s\n", saved, rss[saved], clock.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    });
    std::printf("soak: %d records, random pieces of 1..%d bytes, pauses 0..%d ms, seed %d\n", count, chunk, pause,
                seed);
    std::printf("%5d records  RSS %6ld KiB\n", 0, rss[0]);
    std::fflush(stdout);

    clock.start();
    const qint64 cpuBefore = ProcessCpuMs();
    window.BitBtnUpload->click();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!errors.messages.isEmpty() || window.MemoTmp->toPlainText().endsWith(QLatin1String("Get data complete"))
            || clock.elapsed() > count * 2000LL + 60000)
            loop.quit();
    });
    poll.start(100);
    loop.exec();
    const double seconds = clock.elapsed() / 1000.0;
    const qint64 cpu = ProcessCpuMs() - cpuBefore;
    const bool complete = window.MemoTmp->toPlainText().endsWith(QLatin1String("Get data complete"));

    int exact = 0;
    int wrong = 0;
    for (const Rec &rec : recs) {
        QFile file(home.recDir() + QFile::decodeName(rec.fileName));
        if (file.open(QIODevice::ReadOnly) && file.readAll() == RecordFileBytes(rec)) {
            ++exact;
        } else if (wrong++ < 5) {
            std::printf("NOT EXACT: %s\n", rec.fileName.constData());
        }
    }
    const int inFolder =
        QDir(home.recDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size();

    std::printf("\n%s after %.1f s (%.3f s per record), CPU %.1f s (%.1f%% of wall)\n",
                complete ? "Get data complete" : "NOT COMPLETE", seconds, seconds / qMax(count, 1), cpu / 1000.0,
                100.0 * cpu / 1000.0 / qMax(seconds, 0.001));
    std::printf("files byte-exact: %d of %d; entries in Rec: %d; errors shown: %lld\n", exact, count, inFolder,
                static_cast<long long>(errors.messages.size()));
    for (const QString &message : errors.messages)
        std::printf("error: %s\n", qPrintable(message));
    const int from = qMin(200, count);
    if (rss.count(from) && rss.count(count)) {
        const long growth = rss[count] - rss[from];
        std::printf("RSS growth from record %d to %d: %+ld KiB (%+.2f KiB per 100 records)\n", from, count, growth,
                    count > from ? growth * 100.0 / (count - from) : 0.0);
    }
    return complete && exact == count && inFolder == count && errors.messages.isEmpty() ? 0 : 1;
}
