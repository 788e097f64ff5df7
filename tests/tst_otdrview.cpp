// The trace view's logic without a widget: the range shown (zoom about a
// point, pan, bounds, reset), 60,000 points reduced to the columns of a plot
// without losing a one-point reflection, and the axes' ticks in m or km.
#include "TraceAxis.h"
#include "TraceDecimator.h"
#include "TraceViewport.h"

#include <QtTest>

#include <algorithm>

namespace {

// 60,000 points a metre apart falling 0.35 dB/km, one point 20 dB up.
TTraceCurve Curve(size_t spikeAt = 30000)
{
    // Index i lies at i - 20 metres, so the default spike at 30000 sits at 29980 m. The level
    // falls from -5 to about -26 dB and the spike adds 20, so a spike tops the whole trace only up
    // to an index of about 57,140. spikeAt must be below 60000.
    TTraceCurve curve;
    curve.firstM = -20;
    curve.stepM = 1;
    curve.levelsDb.resize(60000);
    for (size_t i = 0; i < curve.levelsDb.size(); ++i)
        curve.levelsDb[i] = float(-5 - 0.00035 * double(i));
    curve.levelsDb[spikeAt] += 20;
    return curve;
}

} // namespace

class TestOtdrView : public QObject
{
    Q_OBJECT

private slots:
    void zoomKeepsTheAnchorInPlace()
    {
        TTraceViewport view;
        view.SetBounds(0, 10000);
        QVERIFY(view.IsWhole());
        view.ZoomAt(2500, 2);
        // The anchor 2500 is a quarter of the way along 0 to 10000, so once the span is halved to
        // 5000, a quarter of that, 1250, must still lie to its left.
        QCOMPARE(view.From(), 1250.0);
        QCOMPARE(view.To(), 6250.0);
        // 1250 is now the left edge, so From has to hold while the span shrinks to its minimum.
        view.ZoomAt(1250, 1e9); // no closer than a few metres
        QCOMPARE(view.Span(), view.MinSpan());
        QCOMPARE(view.From(), 1250.0);
        view.ZoomAt(1250, 1e-9); // no farther than the whole
        QVERIFY(view.IsWhole());
    }

    void panStaysInsideTheBounds()
    {
        TTraceViewport view;
        view.SetBounds(-50, 10000);
        view.ZoomIn();
        const double span = view.Span();
        const double before = view.From();
        view.PanByShare(0.1);
        QCOMPARE(view.From(), before + 0.1 * span);
        view.PanBy(1e9);
        QCOMPARE(view.To(), 10000.0);
        // The bound slides the range back at its old width; cutting it off there would change the
        // zoom as well.
        QCOMPARE(view.Span(), span);
        view.PanBy(-1e9);
        QCOMPARE(view.From(), -50.0);
        // Exact centring at 5000 needs half the span to be at most 5000, and the stop at 9000
        // needs it to be at least 1000, so both checks depend on how far ZoomIn goes.
        view.CentreOn(5000);
        QCOMPARE((view.From() + view.To()) / 2, 5000.0);
        view.CentreOn(9000); // as near as the end allows
        QCOMPARE(view.To(), 10000.0);
        view.Reset();
        QVERIFY(view.IsWhole());
    }

    void decimationKeepsPeaks_data()
    {
        QTest::addColumn<int>("spikeAt");
        QTest::addColumn<double>("fromM");
        QTest::addColumn<double>("toM");
        QTest::newRow("whole trace") << 30000 << -20.0 << 59979.0;
        QTest::newRow("spike at the start") << 0 << -20.0 << 59979.0;
        QTest::newRow("zoomed to 5 km") << 30000 << 27000.0 << 32000.0;
    }

    void decimationKeepsPeaks()
    {
        QFETCH(int, spikeAt);
        QFETCH(double, fromM);
        QFETCH(double, toM);
        const TTraceCurve curve = Curve(size_t(spikeAt));
        const int columns = 800;
        const QVector<QPointF> points = DecimateCurve(curve, fromM, toM, columns);
        // The whole trace has 75 points to a column and the 5 km zoom about 6, so taking one
        // sample per column could miss the spike. Two points a column is the ceiling.
        QVERIFY(points.size() <= 2 * columns);
        QVERIFY(points.size() >= columns);
        const auto highest = std::max_element(points.begin(), points.end(),
                                              [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
        QCOMPARE(highest->x(), curve.XAt(size_t(spikeAt)));
        QCOMPARE(float(highest->y()), curve.levelsDb[size_t(spikeAt)]);
        QVERIFY(std::is_sorted(points.begin(), points.end(),
                               [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
        // The line reaches both edges.
        QVERIFY(points.first().x() <= std::max(fromM, curve.firstM));
        QVERIFY(points.last().x() >= std::min(toM, curve.LastM()));
    }

    // Fewer points than columns: every one of them, with one beyond each end.
    void fewPointsPassThrough()
    {
        const TTraceCurve curve = Curve();
        const QVector<QPointF> points = DecimateCurve(curve, 100.5, 199.5, 800);
        // The points at 101 to 199 m lie inside, 99 of them, and the neighbours at 100 and 200
        // make 101. Point 10 is at 110 m, index 130, because the curve starts at -20.
        QCOMPARE(points.size(), 101);
        QCOMPARE(points.first().x(), 100.0);
        QCOMPARE(points.last().x(), 200.0);
        QCOMPARE(float(points[10].y()), curve.levelsDb[130]);
    }

    void distanceTicks_data()
    {
        QTest::addColumn<double>("fromM");
        QTest::addColumn<double>("toM");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("60 km") << 0.0 << 60000.0 << "km" << QStringList{"0", "10", "20", "30", "40", "50", "60"};
        QTest::newRow("a zoomed 2.5 km") << 11900.0 << 14400.0 << "km" << QStringList{"12.0", "12.5", "13.0", "13.5", "14.0"};
        QTest::newRow("below 2 km: metres") << -20.0 << 480.0 << "m" << QStringList{"0", "100", "200", "300", "400"};
        QTest::newRow("a few metres") << 100.0 << 103.0 << "m" << QStringList{"100.0", "100.5", "101.0", "101.5", "102.0", "102.5", "103.0"};
    }

    void distanceTicks()
    {
        QFETCH(double, fromM);
        QFETCH(double, toM);
        QFETCH(QString, unit);
        QFETCH(QStringList, labels);
        const TAxisTicks ticks = DistanceTicks(fromM, toM, 7);
        QCOMPARE(ticks.unit, unit);
        QStringList shown;
        for (double value : ticks.values)
            shown << ticks.Label(value);
        QCOMPARE(shown, labels);
    }

    void niceSteps()
    {
        // Steps are rounded up to 1, 2 or 5 times a power of ten, and a value already on such a
        // step, like 1000, stays.
        QCOMPARE(NiceStep(3.2), 5.0);
        QCOMPARE(NiceStep(0.7), 1.0);
        QCOMPARE(NiceStep(12), 20.0);
        QCOMPARE(NiceStep(1000), 1000.0);
        const TAxisTicks levels = LevelTicks(-31.3, -4.6, 6);
        // Ticks are the multiples of the step inside the range: with a step of 5, -31.3 starts at
        // -30 and -4.6 ends at -5.
        QCOMPARE(levels.values.first(), -30.0);
        QCOMPARE(levels.Label(levels.values.last()), QStringLiteral("-5"));
    }
};

QTEST_GUILESS_MAIN(TestOtdrView)
#include "tst_otdrview.moc"
