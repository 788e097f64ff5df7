// Whole "Get data" runs of 200 records from the simulator at 115200 baud,
// with the real window (shown, offscreen) and a "Rec" folder already holding
// 10,000 record files, under the pacing settings of the "Transfer set"
// dialog. Each run measures the wall time from the click to "Get data
// complete" and this process's own CPU time (the simulator's is not counted),
// and compares the wall time with its floor, measured in the same run from
// the bytes that crossed the line:
//
//   fast      gap 0, pause 0: the wire time of every byte sent and received
//             (limits: wall <= 1.10 x floor, CPU <= 15 % of wall)
//   skip      the same records again with "Skip records already saved", gap 0,
//             pause 0: the wire time of the requests and answers, info only
//             (limits: 1.10 x floor)
//   skip-paced  the same with the default pacing: 0.5 s + 400 ms per record
//             + that wire time (limit 1.03 x floor)
//   default   the default settings: 0.5 s + 400 ms before each of the 400
//             record requests + the wire time (limits: 1.03 x floor, CPU <= 2 %)
//
// Run: build/bench/bench_transfer [runs, comma-separated; default all] [records]
// (BENCH_HIDDEN=1 keeps the window unshown, to see what painting costs).
#include "TestSupport.h"
#include "UMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kBaud = 115200;
constexpr int kFilesBefore = 10000;

void FillRecFolder(const QString &dir, int files)
{
    QDir().mkpath(dir);
    const QByteArray content = "Name=S\r\nDateTime=2013/01/01 00:00:00\r\nEND\r\nFiberType=SM\r\nEND\r\n";
    for (int i = 0; i < files; ++i) {
        QFile file(dir + QStringLiteral("S%1_2013-01-01 00-00-00.txt").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot fill %s", qPrintable(dir));
    }
}

struct Run
{
    const char *name;
    TTransferSettings settings;
    double wallLimit;  // wall / floor at most
    double cpuLimit;   // CPU / wall at most; 0: not judged
    double gapsPerRecord; // request gaps in the floor, per record
};

struct Result
{
    double wallS = 0;
    double cpuS = 0;
    qint64 received = 0;
    qint64 sent = 0;
    int requests = 0;
    bool ok = false;
};

// One "Get data" to its end; the window's own transfer settings are set
// first.
Result Fetch(TFrmMain &window, Simulator &sim, const TTransferSettings &settings, int records, ErrorRecorder &errors)
{
    window.Transfer.SetSettings(settings);
    Result result;
    const int requestsBefore = static_cast<int>(sim.requests().size());
    QMetaObject::Connection counting = QObject::connect(
        window.SPComm1, &TComm::OnReceiveData, [&](const QByteArray &chunk) { result.received += chunk.size(); });
    QEventLoop loop;
    QMetaObject::Connection ending = QObject::connect(window.MemoTmp, &QPlainTextEdit::textChanged, [&] {
        if (window.MemoTmp->toPlainText().contains(QStringLiteral("Get data complete")))
            loop.quit();
    });
    bool timedOut = false;
    QTimer::singleShot(records * 2000 + 30000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    const qint64 cpuBefore = ProcessCpuMs();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(0, window.BitBtnUpload, &QPushButton::click);
    loop.exec();
    result.wallS = wall.nsecsElapsed() / 1e9;
    result.cpuS = (ProcessCpuMs() - cpuBefore) / 1e3;
    QObject::disconnect(counting);
    QObject::disconnect(ending);
    // Let the last request reach the simulator's log.
    WaitUntil([] { return false; }, 100);
    const auto requests = sim.requests();
    for (int i = requestsBefore; i < requests.size(); ++i)
        result.sent += requests[i].second.size() + 2; // CR LF
    result.requests = static_cast<int>(requests.size()) - requestsBefore;
    result.ok = !timedOut && errors.messages.isEmpty();
    if (!result.ok)
        std::fprintf(stderr, "transfer did not complete%s%s\n", errors.messages.isEmpty() ? "" : ": ",
                     qPrintable(errors.messages.join(QStringLiteral("; "))));
    return result;
}

TTransferSettings Settings(int gap, int pause, bool skip)
{
    TTransferSettings s;
    s.RequestGapMs = gap;
    s.OpenPauseMs = pause;
    s.SkipSaved = skip;
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList wanted = argc > 1 ? QString::fromLocal8Bit(argv[1]).split(QLatin1Char(','))
                                        : QStringList{"fast", "skip", "skip-paced", "default"};
    const int records = argc > 2 ? QByteArray(argv[2]).toInt() : 200;

    const QList<Run> runs{
        {"fast", Settings(0, 0, false), 1.10, 0.15, 0},
        {"skip", Settings(0, 0, true), 1.10, 0, 0},
        {"skip-paced", Settings(400, 500, true), 1.03, 0, 1},
        {"default", Settings(400, 500, false), 1.03, 0.02, 2},
    };

    IsolatedHome home;
    ErrorRecorder errors;
    FillRecFolder(home.recDir(), kFilesBefore);
    Simulator sim({QStringLiteral("--count"), QString::number(records), QStringLiteral("--baud"),
                   QString::number(kBaud)});
    home.writeIni("[Comm]\nCommDev=" + sim.device().toLocal8Bit() + "\nBaud=" + QByteArray::number(kBaud) + "\n");
    TFrmMain window(home.folders());
    if (!qEnvironmentVariableIsSet("BENCH_HIDDEN"))
        window.show();
    WaitUntil([] { return false; }, 200); // let start-up settle

    std::printf("%d records at %d baud, %d files in Rec before\n", records, kBaud, kFilesBefore);
    bool allOk = true;
    bool fetchedOnce = false;
    for (const Run &run : runs) {
        if (!wanted.contains(QLatin1String(run.name)))
            continue;
        // Skipping needs the records on disk: fetch them once first.
        if (run.settings.SkipSaved && !fetchedOnce && !Fetch(window, sim, Settings(0, 0, false), records, errors).ok)
            return 2;
        const Result r = Fetch(window, sim, run.settings, records, errors);
        if (!r.ok)
            return 2;
        fetchedOnce = fetchedOnce || !run.settings.SkipSaved;
        const double wireS = double(r.received + r.sent) * 10.0 / kBaud;
        const double floorS = run.settings.OpenPauseMs / 1e3 + records * run.gapsPerRecord * run.settings.RequestGapMs / 1e3
            + wireS;
        const double ratio = r.wallS / floorS;
        const double cpuShare = r.cpuS / r.wallS;
        const bool ok = ratio <= run.wallLimit && (run.cpuLimit == 0 || cpuShare <= run.cpuLimit);
        allOk = allOk && ok;
        std::printf("%-10s requests %d, bytes received %lld, sent %lld (wire %.3f s)\n", run.name, r.requests,
                    static_cast<long long>(r.received), static_cast<long long>(r.sent), wireS);
        std::printf("%-10s wall %.3f s, floor %.3f s, wall/floor = %.3f (limit %.2f); cpu %.3f s = %.2f %% of wall%s; %s\n",
                    run.name, r.wallS, floorS, ratio, run.wallLimit, r.cpuS, cpuShare * 100,
                    run.cpuLimit > 0 ? qPrintable(QStringLiteral(" (limit %1 %)").arg(run.cpuLimit * 100)) : "",
                    ok ? "within limits" : "OUT OF LIMITS");
    }
    return allOk ? 0 : 1;
}
