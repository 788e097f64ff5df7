// OTDR traces: reading a 250 KB SOR file against reading its bytes, and
// drawing a 60,000-point trace at several zooms, per frame, offscreen into
// an image, against drawing as many line segments as the plot has columns.
//
//   bench_otdr [runs]      (default 200)
#include "BenchFigures.h"
#include "ByteFiles.h"
#include "OtdrTestSupport.h"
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    BenchReading(runs);
    BenchDrawing(runs);
    return 0;
}
