// A whole "Get data" of 200 records from the simulator at 115200 baud, with
// the real window (offscreen) and a "Rec" folder already holding 10,000
// record files. Measures the wall time from the click to "Get data complete"
// and this process's own CPU time (the simulator's is not counted), and
// compares the wall time with the protocol's floor: the 500 ms pause, 400 ms
// before each of the 400 record requests, and the bytes on the wire.
//
// Run: build/bench/bench_transfer [records] [files already in Rec]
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

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBaud = 115200;

int ArgOr(int argc, char **argv, int index, int fallback)
{
    return argc > index ? QByteArray(argv[index]).toInt() : fallback;
}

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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = ArgOr(argc, argv, 1, 200);
    const int existing = ArgOr(argc, argv, 2, 10000);

    IsolatedHome home;
    ErrorRecorder errors;
    FillRecFolder(home.recDir(), existing);
    Simulator sim({QStringLiteral("--count"), QString::number(records), QStringLiteral("--baud"),
                   QString::number(kBaud)});
    home.writeIni("[Comm]\nCommDev=" + sim.device().toLocal8Bit() + "\nBaud=" + QByteArray::number(kBaud) + "\n");

    TFrmMain window(home.folders());
    if (!qEnvironmentVariableIsSet("BENCH_HIDDEN"))
        window.show();
    qint64 received = 0;
    QElapsedTimer clock;
    clock.start();
    // Times (ns) at which a request left and at which a chunk had been handled.
    QList<qint64> writes, handled;
    QList<int> handledSizes;
    QObject::connect(window.SPComm1, &TComm::OnReceiveData, [&](const QByteArray &chunk) {
        received += chunk.size();
        handled.append(clock.nsecsElapsed());
        handledSizes.append(static_cast<int>(chunk.size()));
    });
    QObject::connect(&window.SPComm1->port(), &QSerialPort::bytesWritten,
                     [&](qint64) { writes.append(clock.nsecsElapsed()); });

    QEventLoop loop;
    QObject::connect(window.MemoTmp, &QPlainTextEdit::textChanged, [&] {
        if (window.MemoTmp->toPlainText().contains(QStringLiteral("Get data complete")))
            loop.quit();
    });
    bool timedOut = false;
    QTimer::singleShot(records * 2000 + 30000, [&] {
        timedOut = true;
        loop.quit();
    });
    // Let start-up settle before the clock starts.
    QTimer::singleShot(200, &loop, [&] { loop.quit(); });
    loop.exec();

    const qint64 cpuBefore = ProcessCpuMs();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(0, window.BitBtnUpload, &QPushButton::click);
    loop.exec();
    const double wallS = wall.nsecsElapsed() / 1e9;
    const double cpuS = (ProcessCpuMs() - cpuBefore) / 1e3;

    if (timedOut || !errors.messages.isEmpty()) {
        std::fprintf(stderr, "transfer did not complete%s%s\n", errors.messages.isEmpty() ? "" : ": ",
                     qPrintable(errors.messages.join(QStringLiteral("; "))));
        return 2;
    }
    qint64 sent = 0;
    const auto requests = sim.requests();
    for (const auto &request : requests)
        sent += request.second.size() + 2; // CR LF
    const int saved = static_cast<int>(QDir(home.recDir()).entryList(QDir::Files).size()) - existing;

    const double wireS = double(received + sent) * 10.0 / kBaud;
    const double floorS = 0.5 + records * 0.8 + wireS;
    const double overWall = wallS / floorS - 1.0;
    const double cpuShare = cpuS / wallS;
    std::printf("records %d (saved %d, requests %lld), files in Rec before %d\n", records, saved,
                static_cast<long long>(requests.size()), existing);
    std::printf("bytes received %lld, sent %lld, on the wire %.3f s at %d baud\n", static_cast<long long>(received),
                static_cast<long long>(sent), wireS, kBaud);
    std::printf("wall %.3f s, floor %.3f s, wall/floor - 1 = %.2f %% (limit 3 %%), %.1f ms over the floor per record\n",
                wallS, floorS, overWall * 100, (wallS - floorS) * 1000 / qMax(records, 1));
    std::printf("cpu %.3f s, cpu/wall = %.2f %% (limit 2 %%), %.1f ms per record\n", cpuS, cpuShare * 100,
                cpuS * 1000 / qMax(records, 1));
    // Where the time over the floor goes, per request after "FN": from the
    // handled end of the previous answer to the request (400 ms and the
    // timer's lateness), and from the request to the first chunk handled.
    double late = 0, firstChunk = 0;
    int counted = 0;
    for (int i = 1; i < writes.size(); ++i) {
        const auto before = std::lower_bound(handled.begin(), handled.end(), writes[i]);
        if (before == handled.begin() || before == handled.end())
            continue;
        late += (writes[i] - *(before - 1)) / 1e6 - 400.0;
        firstChunk += (*before - writes[i]) / 1e6;
        ++counted;
    }
    if (counted > 0)
        std::printf("per request: %.2f ms late after the previous answer, %.2f ms to the first chunk; %lld chunks\n",
                    late / counted, firstChunk / counted, static_cast<long long>(handled.size()));
    const bool ok = saved == records && overWall <= 0.03 && cpuShare < 0.02;
    std::printf("%s\n", ok ? "within limits" : "OUT OF LIMITS");
    return ok ? 0 : 1;
}
