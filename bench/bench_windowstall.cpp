// How long the main window stalls while a transfer saves records with the
// records table open on the archive: the longest gap between ticks of a
// 1 ms timer on the window's thread during a whole transfer. The floor is
// the same transfer with the table closed; each figure says what the table
// on the archive adds to it, when the archive is an SQLite file, a server
// that answers, a server that has gone away, and a server whose table
// another session keeps locked.
//
//   bench_windowstall [archived] [records] [runs]   (defaults 200000, 40, 3)
//
// Each figure is the median over the runs of a transfer's longest stall.
//
// Target: a saved record with the table open on the archive adds <= 20 ms
// to the window's longest stall, with the server up, down or locked.
#include "Archive.h"
#include "ArchiveSupport.h"
#include "BenchFigures.h"
#include "PgServer.h"
#include "ReportMenu.h"
#include "TFrmRecordsTable.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>
#include <memory>

namespace {

// Brings the archive to `total` generated records; not measured.
void Fill(const TArchiveSettings &settings, int total)
{
    TArchive archive(settings);
    QRandomGenerator random(5);
    for (int start = 0; start < total; start += 5000) {
        QList<TArchiveInput> batch;
        for (int i = start; i < std::min(total, start + 5000); ++i) {
            const QByteArray name = "A" + QByteArray::number(i);
            const QByteArray dateTime = QDateTime(QDate(2022, 1, 1), QTime(8, 0), Qt::UTC)
                                            .addSecs(qint64(i) * 71)
                                            .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                                            .toLatin1();
            TArchiveInput input;
            input.fileBytes = RecordBytes(
                name, dateTime, Params({{"EstimationLoss", QByteArray::number(random.bounded(20) / 100.0, 'f', 2)}}));
            input.origin.fileName = RecordFileName(name, dateTime);
            input.origin.sourcePc = QStringLiteral("bench");
            batch.append(input);
        }
        archive.StoreBatch(batch);
        std::fprintf(stderr, "\r  filling: %d of %d", std::min(total, start + 5000), total);
    }
    std::fprintf(stderr, "\n");
}

// The longest gap between two ticks of a 1 ms timer while `work` runs the
// event loop.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, Ms(m_sinceTick));
            m_sinceTick.restart();
        });
    }
    void Start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    double Stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

enum class Server { None, Up, Down, Locked };

// One transfer of `records` records in a fresh window; the table open on
// the archive when asked. Returns the longest stall in ms.
double Transfer(const TArchiveSettings &settings, int records, bool tableOnArchive, Server server, PgServer *pg)
{
    WindowFixture f;
    Simulator sim({}, SimulatorScript(SimpleRecords(records)));
    f.UseDevice(sim.device(), kNoPacing);
    settings.Save();
    TFrmMain window(f.folders());
    window.show();
    if (tableOnArchive) {
        window.ReportMenu->ShowRecordsTable();
        window.ReportMenu->ShowSource(TableSource::Archive);
        TArchiveRecordSource *source = window.ReportMenu->ArchiveSource();
        if (!WaitUntil([&] { return !source->Asking(); }, 120000))
            qFatal("the table did not fill");
    }
    std::unique_ptr<HeldArchiveLock> lock;
    if (server == Server::Down)
        pg->stop();
    if (server == Server::Locked)
        lock = std::make_unique<HeldArchiveLock>(settings, pg);
    StallMeter meter;
    meter.Start();
    if (!FetchAll(window, 300000))
        qFatal("the transfer did not complete");
    // The table's refresh after the last record, and its answers.
    QTest::qWait(1500);
    const double stall = meter.Stop();
    lock.reset();
    if (server == Server::Down && !pg->start())
        qFatal("the server did not start again: %s", qPrintable(pg->error()));
    window.StopArchive();
    return stall;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int archived = args.size() > 1 ? args.at(1).toInt() : 200000;
    const int records = args.size() > 2 ? args.at(2).toInt() : 40;
    const int runs = args.size() > 3 ? args.at(3).toInt() : 3;
    const auto median = [&](const std::function<double()> &run) {
        std::vector<double> stalls;
        for (int i = 0; i < runs; ++i)
            stalls.push_back(run());
        return Median(stalls);
    };
    IsolatedHome home;
    ArchiveBackends backends;
    PgServer *pg = backends.Server();
    if (!pg)
        qFatal("PostgreSQL: %s", qPrintable(backends.ServerError()));

    TArchiveSettings lite, server;
    backends.Fresh(QStringLiteral("sqlite"), lite);
    backends.Fresh(QStringLiteral("postgresql"), server);
    std::printf("Filling both archives with %d records...\n", archived);
    Fill(lite, archived);
    Fill(server, archived);

    std::printf("Longest stall of the window during a transfer of %d records (table on an archive of %d):\n",
                records, archived);
    const double floor = median([&] { return Transfer(lite, records, false, Server::None, pg); });
    std::printf("  %-40s %8.1f ms\n", "floor: table closed, SQLite archive", floor);
    const struct
    {
        const char *name;
        const TArchiveSettings *settings;
        Server server;
    } cases[] = {{"table on the SQLite archive", &lite, Server::None},
                 {"table on the server, up", &server, Server::Up},
                 {"table on the server, down", &server, Server::Down},
                 {"table on the server, table locked", &server, Server::Locked}};
    for (const auto &c : cases) {
        const double stall = median([&] { return Transfer(*c.settings, records, true, c.server, pg); });
        std::printf("  %-40s %8.1f ms   adds %6.1f ms (target <= 20 ms), %.2f x the floor\n", c.name, stall,
                    stall - floor, stall / floor);
    }
    return 0;
}
