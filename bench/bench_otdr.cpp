// OTDR traces: reading a 250 KB SOR file against reading its bytes;
// drawing a 60,000-point trace at several zooms, per frame, offscreen into
// an image, against drawing as many line segments as the plot has columns;
// importing 1,000 traces into a job (the shared instruments' files written
// anew with a cable and fibre id each) on SQLite and on a durable
// PostgreSQL server, against reading and parsing the same files alone.
//
//   bench_otdr [runs]      (default 200)
#include "BenchFigures.h"
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ByteFiles.h"
#include "JobStore.h"
#include "JobTraceStore.h"
#include "OtdrPositions.h"
#include "OtdrTestSupport.h"
#include "ArchiveSupport.h"
#include "PgServer.h"
#include "SorReader.h"
#include "SorWriter.h"
#include "TracePainter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

template <typename F>
double MedianMs(int runs, F &&work)
{
    std::vector<double> times;
    times.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(Ms(clock));
    }
    return Median(times);
}

QList<TMadeEvent> Splices(double lengthM)
{
    QList<TMadeEvent> events;
    for (double at = 1500; at < lengthM - 500; at += 2000)
        events.append({at, 0.05, int(at) % 3 == 0 ? -55.0 : 0.0});
    events.append({lengthM, 0, -14, true});
    return events;
}

void BenchReading(int runs)
{
    // 124,800 points half a metre apart: a 250 KB file.
    const TSorTrace made = MadeTrace(2, Splices(52000), 52000, 0.5);
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.sor"));
    WriteSorFile(path, made);
    const QByteArray nativePath = NativePath(path);
    const qint64 size = ReadWholeFile(nativePath).size();

    qint64 sink = 0;
    const double bytesMs = MedianMs(runs, [&] { sink += ReadWholeFile(nativePath).size(); });
    const double traceMs = MedianMs(runs, [&] { sink += ReadSorFile(path).PointCount(); });
    std::printf("reading a %.0f KB trace (%lld points): %.3f ms, its bytes alone %.3f ms: %.1fx (target <= 2 ms)\n",
                size / 1000.0, static_cast<long long>(made.PointCount()), traceMs, bytesMs, traceMs / bytesMs);
    if (sink == 0)
        std::printf("(nothing read)\n");
}

void BenchDrawing(int runs)
{
    const TSorTrace made = MadeTrace(2, Splices(50000), 50000, 1.0);
    const TTraceCurve curve = CurveOf(made);
    std::printf("drawing a %zu-point trace into a 1200x600 image:\n", curve.levelsDb.size());
    QImage image(1200, 600, QImage::Format_ARGB32_Premultiplied);
    TTraceScene scene;
    scene.curve = &curve;
    for (const TSorKeyEvent &event : made.keyEvents->events)
        scene.markers.append({event.number, made.EventDistanceM(event), event.Kind()});
    scene.view.SetBounds(curve.firstM, curve.LastM());

    // The floor: the same image cleared and one line, with the trace's pen,
    // through as many points as the decimated curve has (two per column),
    // falling across the plot with a few pixels of noise as a trace does.
    const QRectF plot = TracePlotArea(image.rect());
    QPolygonF zigzag;
    for (int x = 0; x < int(plot.width()); ++x)
        for (int noise : {-3, 3})
            zigzag.append(QPointF(plot.left() + x, plot.top() + x * plot.height() / plot.width() + noise));
    const double floorMs = MedianMs(runs, [&] {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        painter.setPen(TracePen());
        painter.drawPolyline(zigzag);
    });
    std::printf("  floor (clear, %lld-point line): %.3f ms\n", static_cast<long long>(zigzag.size()), floorMs);

    for (double zoom : {1.0, 4.0, 16.0, 64.0, 256.0, 4096.0}) {
        scene.view.Reset();
        scene.view.ZoomAt(curve.firstM + (curve.LastM() - curve.firstM) * 0.37, zoom);
        const double frameMs = MedianMs(runs, [&] {
            QPainter painter(&image);
            PaintTrace(painter, image.rect(), scene);
        });
        std::printf("  zoom x%-5.0f (%8.1f m shown): %.3f ms a frame, %.1fx the floor (target <= 16 ms)\n", zoom,
                    scene.view.Span(), frameMs, frameMs / floorMs);
    }
}

// 1,000 traces of ten cables of 100 fibres each, made from the shared
// files: each written anew with its own cable and fibre id and locations.
QStringList MakeJobTraces(const QTemporaryDir &dir)
{
    const QStringList samples = kDumpedSamples + kUndumpedSamples;
    QList<TSorTrace> read;
    for (const QString &sample : samples)
        read.append(ReadSorFile(OtdrSample(sample)));
    QStringList paths;
    for (int i = 0; i < 1000; ++i) {
        TSorTrace trace = read.at(i % read.size());
        TSorGeneral &g = trace.EditGeneral();
        g.cableId = "K" + QByteArray::number(1 + i % 10);
        g.fibreId = QByteArray::number(1 + i / 10);
        g.locationA = (i / 10) % 2 ? "C3" : "C1";
        g.locationB = (i / 10) % 2 ? "C1" : "C3";
        paths << dir.filePath(QStringLiteral("trace-%1.sor").arg(i, 4, 10, QLatin1Char('0')));
        WriteSorFile(paths.last(), trace);
    }
    return paths;
}

// A job of those ten cables spliced at three closures with known distances.
void MakeJob(const TArchiveSettings &settings)
{
    TArchive archive(settings);
    TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
    QList<TPlanRow> plan;
    for (int cable = 1; cable <= 10; ++cable)
        for (const QString &closure : {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")})
            for (int fibre = 1; fibre <= 100; ++fibre)
                plan.append({{closure, cable, fibre},
                             {QStringLiteral("K%1").arg(cable), fibre, QStringLiteral("L%1").arg(cable), fibre},
                             PlanType::Splice});
    TJobStore(archive.Connection()).ImportPlan(QStringLiteral("J"), plan);
    TJobTraceStore(archive.Connection())
        .SetClosureDistances(QStringLiteral("J"), {{QStringLiteral("C1"), 1000}, {QStringLiteral("C2"), 2500},
                                                   {QStringLiteral("C3"), 4000}});
}

void BenchJobImport()
{
    const QTemporaryDir dir;
    const QStringList paths = MakeJobTraces(dir);
    qint64 bytes = 0;
    qint64 sink = 0;
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : paths) {
        const QByteArray content = ReadWholeFile(NativePath(path));
        bytes += content.size();
        sink += ReadSor(content, path).PointCount();
    }
    const double floorMs = Ms(clock);
    std::printf("importing %lld traces (%.1f MB) into a job; floor (reading and parsing the files alone): %.0f ms\n",
                static_cast<long long>(paths.size()), bytes / 1e6, floorMs);

    const auto run = [&](const char *backend, const TArchiveSettings &settings) {
        MakeJob(settings);
        TArchive archive(settings);
        clock.restart();
        const QList<TTraceImported> imported = TJobTraceStore(archive.Connection()).Import(QStringLiteral("J"), paths);
        const double ms = Ms(clock);
        qint64 tied = 0;
        for (const TTraceImported &i : imported)
            tied += i.trace.tie.IsComplete() ? 1 : 0;
        std::printf("  %-10s %.0f ms, %.1fx the floor, %lld tied (target <= 10 s)\n", backend, ms, ms / floorMs,
                    static_cast<long long>(tied));
        // What the status view then reads and works out: the job's
        // definition (its floor) and every position's figures.
        clock.restart();
        const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J"));
        const double definitionMs = Ms(clock);
        clock.restart();
        const auto figures =
            OtdrLossesByPosition(job.plan, ReadJobOtdr(archive.Connection(), QStringLiteral("J")), TMatchSettings{});
        const double figuresMs = Ms(clock);
        std::printf("  %-10s the figures of its %lld positions (%lld measured): %.1f ms, reading its definition %.1f "
                    "ms: %.1fx\n",
                    backend, static_cast<long long>(job.plan.size()), static_cast<long long>(figures.size()),
                    figuresMs, definitionMs, figuresMs / definitionMs);
    };
    TArchiveSettings sqlite;
    sqlite.sqliteFile = dir.filePath(QStringLiteral("archive.sqlite"));
    run("SQLite", sqlite);

    PgServer server(/*durable=*/true);
    if (!server.ok() || !server.createDatabase(QStringLiteral("bench"))) {
        std::printf("  PostgreSQL: no server (%s)\n", qPrintable(server.error()));
        return;
    }
    run("PostgreSQL", ServerArchiveSettings(server, QStringLiteral("bench"), dir.filePath(QStringLiteral("local.sqlite"))));
    if (sink == 0)
        std::printf("(nothing read)\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    BenchReading(runs);
    BenchDrawing(runs);
    BenchJobImport();
    return 0;
}
