// "fusionsplicer fetch" of 200 records from the simulator at 115200 baud at
// the default pacing (a pause of 500 ms after opening, 400 ms before each
// request), as a whole process. Measures the process's wall time against its
// floor (the pause, the 400 gaps and the wire time of every byte that
// crossed the line, all in this run) and its CPU time (user + system, from
// the operating system's accounting of the finished child) as a share of
// its wall time. Limits: CPU <= 1 % of wall; wall <= 1.03 x floor.
//
// Run: build/bench/bench_cli_fetch [records] [gapMs pauseMs]
#include "CommandLineSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kBaud = 115200;

double ChildrenCpuS()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 FolderBytes(const QString &dir)
{
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(dir).entryInfoList(QDir::Files))
        bytes += file.size();
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int gapMs = argc > 3 ? QByteArray(argv[2]).toInt() : 400;
    const int pauseMs = argc > 3 ? QByteArray(argv[3]).toInt() : 500;

    IsolatedHome home;
    Simulator sim({QStringLiteral("--count"), QString::number(records), QStringLiteral("--baud"), QString::number(kBaud)});
    QTemporaryDir out;
    const QStringList arguments{"fetch", "--port", sim.device(), "--baud", QString::number(kBaud), "--gap",
                                QString::number(gapMs), "--pause", QString::number(pauseMs), "--out", out.path()};

    const double cpuBefore = ChildrenCpuS();
    QElapsedTimer wall;
    wall.start();
    QProcess process;
    StartCli(process, arguments);
    const CliResult result = FinishCli(process, records * 3000 + 60000);
    const double wallS = wall.nsecsElapsed() / 1e9;
    const double cpuS = ChildrenCpuS() - cpuBefore;
    if (result.status != 0) {
        std::fprintf(stderr, "fetch failed with status %d\n", result.status);
        return 2;
    }

    // Every request ("FN", "FI,n", "FD,n" and CR LF) and every answer byte
    // (the saved files hold the answers, less the count's) at 10 bits a byte.
    qint64 sent = 0;
    for (const auto &request : sim.requests())
        sent += request.second.size() + 2;
    const qint64 received = FolderBytes(out.path());
    const double wireS = double(sent + received) * 10.0 / kBaud;
    const double floorS = pauseMs / 1e3 + 2.0 * records * gapMs / 1e3 + wireS;
    const double ratio = wallS / floorS;
    const double cpuShare = cpuS / wallS;
    const bool ok = ratio <= 1.03 && cpuShare <= 0.01;
    std::printf("%d records at %d baud, gap %d ms, pause %d ms: %lld bytes sent, %lld received (wire %.3f s)\n",
                records, kBaud, gapMs, pauseMs, static_cast<long long>(sent), static_cast<long long>(received), wireS);
    std::printf("wall %.3f s, floor %.3f s, wall/floor = %.4f (limit 1.03); cpu %.3f s = %.3f %% of wall "
                "(limit 1 %%); %s\n",
                wallS, floorS, ratio, cpuS, cpuShare * 100, ok ? "within limits" : "OUT OF LIMITS");
    return ok ? 0 : 1;
}
