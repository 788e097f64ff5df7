// The web view's speed, for the job of the jobs benchmark (BenchJob.h: 100
// closures x 288 positions) with 50,000 placed records, in an SQLite
// archive and on a PostgreSQL server started for the run, served over real
// HTTP on the loopback:
//  - a closure page (target <= 50 ms) and a job page (target <= 150 ms),
//    each asked by a client on this machine, so the time is the server's
//    and the loopback's;
//  - 100 clients (on PostgreSQL of one signed-in session) each asking
//    /changes every 5 s on a connection it keeps, for 30 s: the 99th percentile of their answers (target <= 200 ms);
// each against a floor measured in the same run: the live script (a
// static file) served by the same server, and a bare SELECT 1 on an open
// connection.
//
//   bench_serve [placed] [seconds] [runs] [changes]   (defaults 50000, 30, 20; pages too)
#include "Archive.h"
#include "ArchiveConnection.h"
#include "ArchiveSupport.h"
#include "BenchFigures.h"
#include "BenchJob.h"
#include "PgServer.h"
#include "WebChanges.h"
#include "WebServerSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

namespace {

constexpr double kClosureTargetMs = 50;
constexpr double kJobTargetMs = 150;
constexpr double kChangesTargetMs = 200;
constexpr int kClients = 100;
constexpr int kAskEverySeconds = 5;

std::string JobQuery()
{
    return "job=" + QUrl::toPercentEncoding(kBenchJob).toStdString();
}

double Percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    return values[at];
}

// The time of `runs` asks for `path` on one kept connection, each answer
// checked to be 200; empty when the server does not serve the path.
std::vector<double> Asked(const TRunningWebServer &server, const std::string &path, int runs)
{
    httplib::Client client = server.Client();
    client.set_keep_alive(true);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        const httplib::Result result = client.Get(path, server.Headers());
        const double ms = Ms(clock);
        if (!result || result->status != 200) {
            std::printf("    %s: %s\n", path.c_str(),
                        result ? ("status " + std::to_string(result->status)).c_str() : "no answer");
            return {};
        }
        times.push_back(ms);
    }
    return times;
}

void PrintPage(const char *backend, const char *what, const std::vector<double> &times, double targetMs,
               double floorMs)
{
    if (times.empty()) {
        std::printf("  %s: %s not served\n", backend, what);
        return;
    }
    const double median = Median(times);
    std::printf("  %s: %s median %.1f ms, max %.1f ms (target %.0f ms: %.2f of it; %.1f x the static file's "
                "%.2f ms)  %s\n",
                backend, what, median, *std::max_element(times.begin(), times.end()), targetMs, median / targetMs,
                median / floorMs, floorMs, median <= targetMs ? "ok" : "OVER");
}

// kClients clients on threads of their own, each asking /changes every
// kAskEverySeconds on a connection it keeps, starting at a random moment of
// the first period, for `seconds`. Returns every answer's time; failed
// answers counted in `failed`.
std::vector<double> ChangesUnderLoad(const TRunningWebServer &server, int seconds, int &failed)
{
    std::mutex lock;
    std::vector<double> times;
    std::atomic<int> failures{0};
    const std::string path = "/changes?" + JobQuery() + "&since=0";
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            httplib::Client client = server.Client();
            client.set_keep_alive(true);
            std::mt19937 random(c);
            auto next = start + std::chrono::milliseconds(random() % (kAskEverySeconds * 1000));
            std::vector<double> own;
            while (next < end) {
                std::this_thread::sleep_until(next);
                QElapsedTimer clock;
                clock.start();
                const httplib::Result result = client.Get(path, server.Headers());
                own.push_back(Ms(clock));
                if (!result || result->status != 200)
                    ++failures;
                next += std::chrono::seconds(kAskEverySeconds);
            }
            const std::lock_guard<std::mutex> guard(lock);
            times.insert(times.end(), own.begin(), own.end());
        });
    for (std::thread &client : clients)
        client.join();
    failed = failures;
    return times;
}

void Measure(const TArchiveSettings &settings, PgServer *pg, const char *backend, int seconds, int runs,
             bool changesOnly)
{
    TRunningWebServer server(settings, pg);
    if (!server.Error().isEmpty())
        qFatal("%s", qPrintable(server.Error()));
    // The floors: a static file through the same server, and a bare round
    // trip to the archive.
    const std::vector<double> script = Asked(server, "/static/live.js", runs * 5);
    const double scriptMs = Median(script);
    std::vector<double> selects, cursors;
    {
        TArchiveConnection connection(settings);
        for (int run = 0; run < runs * 5; ++run) {
            QElapsedTimer clock;
            clock.start();
            connection.Scalar(QStringLiteral("SELECT 1"));
            selects.push_back(Ms(clock));
            clock.restart();
            JobChangeCursor(connection, kBenchJob);
            cursors.push_back(Ms(clock));
        }
    }
    std::printf("  %s: floors: the live script (a static file) through the server median %.2f ms; SELECT 1 on an "
                "open connection median %.3f ms (the job's change cursor on it %.3f ms)\n",
                backend, scriptMs, Median(selects), Median(cursors));

    if (!changesOnly) {
    std::vector<double> closures;
    for (int run = 0; run < runs; ++run) {
        const std::vector<double> one = Asked(
            server, "/closure?" + JobQuery() + "&closure=C" + std::to_string(2 + run * 37 % (kBenchClosures - 1)), 1);
        if (one.empty()) {
            closures.clear();
            break;
        }
        closures.push_back(one.front());
    }
    PrintPage(backend, "a closure page (288 positions)", closures, kClosureTargetMs, scriptMs);
    PrintPage(backend, "the job page", Asked(server, "/job?" + JobQuery(), std::max(1, runs / 2)), kJobTargetMs,
              scriptMs);
    }

    const std::vector<double> alone = Asked(server, "/changes?" + JobQuery() + "&since=0", runs * 5);
    int failed = 0;
    const std::vector<double> loaded = ChangesUnderLoad(server, seconds, failed);
    const double p99 = Percentile(loaded, 0.99);
    std::printf("  %s: /changes alone median %.2f ms; %d clients each every %d s for %d s: %lld answers, %d failed, "
                "median %.2f ms, 99th percentile %.2f ms, max %.2f ms (target %.0f ms: %.3f of it; %.1f x the "
                "static file)  %s\n",
                backend, Median(alone), kClients, kAskEverySeconds, seconds, static_cast<long long>(loaded.size()),
                failed, Median(loaded), p99, *std::max_element(loaded.begin(), loaded.end()), kChangesTargetMs,
                p99 / kChangesTargetMs, p99 / scriptMs, p99 <= kChangesTargetMs && failed == 0 ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int placed = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    // The changes alone, for a quicker run while working on them.
    const bool changesOnly = argc > 4 && QByteArray(argv[4]) == "changes";
    QTemporaryDir scratch;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("config"))));
    PgServer server(/*durable=*/true);
    if (!server.ok())
        qFatal("PostgreSQL: %s", qPrintable(server.error()));
    server.createDatabase(QStringLiteral("bench"));
    TArchiveSettings sqlite;
    sqlite.sqliteFile = scratch.filePath(QStringLiteral("archive.sqlite"));
    const TArchiveSettings postgres =
        ServerArchiveSettings(server, QStringLiteral("bench"), scratch.filePath(QStringLiteral("queue.sqlite")));

    std::printf("A job of %d closures x %d positions with %d placed records, served on the loopback\n", kBenchClosures,
                kBenchTrays * kBenchSlots, placed);
    for (const auto &[settings, pg, name] :
         {std::tuple{sqlite, (PgServer *)nullptr, "SQLite"}, std::tuple{postgres, &server, "PostgreSQL"}}) {
        {
            TArchive archive(settings);
            MakeBenchJob(archive, placed);
        }
        Measure(settings, pg, name, seconds, runs, changesOnly);
    }
    return 0;
}
