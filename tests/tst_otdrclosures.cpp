// Each closure's splice found on traces taken from both ends of a cable (made
// and written by our writer, read back by our reader), its loss in each
// direction, the two-way average judged against the limit, and the window
// within which an event counts as a closure's.
#include "ClosureLosses.h"
#include "OtdrTestSupport.h"
#include "SorReader.h"
#include "SorWriter.h"

#include <QtTest>

namespace {

constexpr double kLengthM = 10000;

TTraceEvents WrittenAndRead(const QList<TMadeEvent> &events, TTraceDirection direction, int wavelengthNm = 1310)
{
    const TSorTrace made = MadeTrace(2, events, kLengthM, 1.0, wavelengthNm);
    return TraceEventsOf(ReadSor(WriteSor(made), QStringLiteral("made.sor")), direction);
}

// From A: splices at 2010, 3000, 5000 (a gainer) and 8000 m.
TTraceEvents FromA(int wavelengthNm = 1310)
{
    return WrittenAndRead({{2010, 0.05}, {3000, 0.07}, {5000, -0.03}, {8000, 0.20}, {kLengthM, 0, -14, true}},
                          TTraceDirection::AToB, wavelengthNm);
}

// From B: the splices at 8000, 5000 and 2000 m from A; the one at 3000 m is
// hidden in the dead zone of the one before it.
TTraceEvents FromB()
{
    return WrittenAndRead({{2000, 0.10}, {5000, 0.13}, {7995, 0.11}, {kLengthM, 0, -14, true}},
                          TTraceDirection::BToA);
}

const QList<TClosure> kClosures{{QStringLiteral("C0"), 30},   {QStringLiteral("C1"), 2000},
                                {QStringLiteral("C2"), 3000}, {QStringLiteral("C3"), 5000},
                                {QStringLiteral("C4"), 8000}, {QStringLiteral("C5"), 9000}};

QString Loss(const std::optional<TSpliceSighting> &sighting)
{
    return sighting ? QString::number(sighting->lossDb, 'f', 3) : QStringLiteral("-");
}

QString Average(const TClosureLoss &loss)
{
    return loss.averageDb ? QString::number(*loss.averageDb, 'f', 3) : QStringLiteral("-");
}

} // namespace

class TestOtdrClosures : public QObject
{
    Q_OBJECT

private slots:
    void bothDirectionsAreAveraged_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("fromA");
        QTest::addColumn<QString>("fromB");
        QTest::addColumn<QString>("average");
        QTest::addColumn<QString>("verdict");
        // The launch connector is no splice.
        QTest::newRow("C0 at the launch") << 0 << "-" << "-" << "-" << "Not found";
        QTest::newRow("C1") << 1 << "0.050" << "0.110" << "0.080" << "Pass";
        // B's trace was taken but shows nothing there: not "only".
        QTest::newRow("C2 not found from B") << 2 << "0.070" << "-" << "-" << "B to A not found";
        // The gainer seen from A is a loss seen from B.
        QTest::newRow("C3 gainer") << 3 << "-0.030" << "0.130" << "0.050" << "Pass";
        QTest::newRow("C4 over the limit") << 4 << "0.200" << "0.100" << "0.150" << "Fail";
        // Near the far end's event, which is no splice either.
        QTest::newRow("C5 no event") << 5 << "-" << "-" << "-" << "Not found";
    }

    void bothDirectionsAreAveraged()
    {
        QFETCH(int, row);
        TMatchSettings settings;
        settings.limitDb = 0.1;
        const QList<TClosureLoss> losses = MatchClosures({FromA(), FromB()}, kClosures, settings);
        QCOMPARE(losses.size(), kClosures.size());
        const TClosureLoss &loss = losses.at(row);
        QCOMPARE(loss.closure, kClosures.at(row).name);
        QCOMPARE(loss.wavelengthNm, 1310);
        QTEST(Loss(loss.aToB), "fromA");
        QTEST(Loss(loss.bToA), "fromB");
        QTEST(Average(loss), "average");
        QTEST(VerdictText(loss), "verdict");
    }

    // Each trace's event numbers and distances are its own: from B the
    // splice at 8000 m from A is the second event, 2000 m out.
    void sightingsKeepTheirTracesView()
    {
        const QList<TClosureLoss> losses = MatchClosures({FromA(), FromB()}, kClosures, TMatchSettings{});
        const TClosureLoss &c4 = losses.at(4);
        QCOMPARE(c4.aToB->eventNumber, 5);
        QCOMPARE(qRound(c4.aToB->eventDistanceM), 8000);
        QCOMPARE(c4.bToA->eventNumber, 2);
        QCOMPARE(qRound(c4.bToA->eventDistanceM), 2000);
    }

    // Every wavelength on its own: a 1550 nm trace from A alone averages
    // nothing, even with 1310 nm traces from both ends beside it.
    void wavelengthsAreKeptApart()
    {
        const QList<TClosureLoss> losses = MatchClosures({FromA(), FromB(), FromA(1550)}, kClosures, TMatchSettings{});
        QCOMPARE(losses.size(), 2 * kClosures.size());
        const TClosureLoss &c1At1550 = losses.at(kClosures.size() + 1);
        QCOMPARE(c1At1550.wavelengthNm, 1550);
        QCOMPARE(VerdictText(c1At1550), QStringLiteral("A to B only"));
        QVERIFY(!c1At1550.averageDb);
        QCOMPARE(VerdictText(losses.at(1)), QStringLiteral("Pass"));
    }

    // 2 % of the distance the trace measured, at least 50 m; the nearest
    // event within it.
    void toleranceWindow_data()
    {
        QTest::addColumn<TTraceDirection>("direction");
        QTest::addColumn<double>("eventM");
        QTest::addColumn<double>("closureM");
        QTest::addColumn<bool>("matched");
        QTest::newRow("49 m off at 2 km") << TTraceDirection::AToB << 2049.0 << 2000.0 << true;
        QTest::newRow("51 m off at 2 km") << TTraceDirection::AToB << 2051.0 << 2000.0 << false;
        QTest::newRow("99 m off at 5 km") << TTraceDirection::AToB << 5099.0 << 5000.0 << true;
        QTest::newRow("101 m off at 5 km") << TTraceDirection::AToB << 4899.0 << 5000.0 << false;
        // From B a closure 1 km from A is 9 km out: 180 m of window.
        QTest::newRow("from B, 170 m off at 9 km") << TTraceDirection::BToA << 9170.0 << 1000.0 << true;
        QTest::newRow("from B, 190 m off at 9 km") << TTraceDirection::BToA << 9190.0 << 1000.0 << false;
    }

    void toleranceWindow()
    {
        QFETCH(TTraceDirection, direction);
        QFETCH(double, eventM);
        QFETCH(double, closureM);
        QFETCH(bool, matched);
        TTraceEvents trace;
        trace.direction = direction;
        trace.wavelengthNm = 1310;
        trace.lengthM = kLengthM;
        trace.events = {{1, 0, 0.3, TEventKind::Reflective}, {2, eventM, 0.05, TEventKind::NonReflective},
                        {3, kLengthM, 0, TEventKind::End}};
        const QList<TClosureLoss> losses = MatchClosures({trace}, {{QStringLiteral("C"), closureM}}, TMatchSettings{});
        const std::optional<TSpliceSighting> &sighting =
            direction == TTraceDirection::AToB ? losses.first().aToB : losses.first().bToA;
        QCOMPARE(sighting.has_value(), matched);
    }

    void nearestEventWins()
    {
        TTraceEvents trace;
        trace.wavelengthNm = 1310;
        trace.lengthM = kLengthM;
        trace.events = {{1, 0, 0.3, TEventKind::Reflective}, {2, 4930, 0.05, TEventKind::NonReflective},
                        {3, 5020, 0.09, TEventKind::NonReflective}, {4, kLengthM, 0, TEventKind::End}};
        const QList<TClosureLoss> losses = MatchClosures({trace}, {{QStringLiteral("C"), 5000}}, TMatchSettings{});
        QCOMPARE(losses.first().aToB->eventNumber, 3);
    }
};

QTEST_GUILESS_MAIN(TestOtdrClosures)
#include "tst_otdrclosures.moc"
