// OTDR figures that do not mislead: a splice seen from one end only says
// whether the other end was measured at all ("A to B only") or measured
// and showed nothing there ("B to A not found"), and a one-way figure above
// the limit is suspect; a trace's direction is decided by its cable's A
// end, named by its location, and marked guessed where only the closures'
// distances decided it; the A end on both back ends, from the command line
// and its table, kept by an upgrade; the trace window marks the job's
// closures where the trace meets them.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSchema.h"
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "JobDescriptionStore.h"
#include "JobStatusModel.h"
#include "JobStore.h"
#include "JobTraceStore.h"
#include "OtdrPositions.h"
#include "OtdrStatusReport.h"
#include "OtdrTestSupport.h"
#include "JobTracesModel.h"
#include "TFrmJobTraces.h"
#include "TFrmOtdrTrace.h"
#include "TraceView.h"

#include <QImage>
#include <QPainter>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr double kLengthM = 5000;
// Closures along K1 from its A end; C1's location is the depot.
const QHash<QString, double> kDistances{{QStringLiteral("C1"), 1000}, {QStringLiteral("C2"), 2500},
                                        {QStringLiteral("C3"), 4000}};

// A trace of K1 fibre 1 from one end, made by our writer and read back as
// matching reads it: an event at C2 (2500 m from A) when `seesC2`, and one
// at C1 in any case, so that a trace that misses C2 is no empty trace.
TTraceEvents Made(TTraceDirection direction, bool seesC2, double lossDb)
{
    const auto onTrace = [&](double fromA) { return direction == TTraceDirection::AToB ? fromA : kLengthM - fromA; };
    QList<TMadeEvent> events{{onTrace(1000) + 6, 0.02, 0}};
    if (seesC2)
        events.append({onTrace(2500) - 4, lossDb, 0});
    std::sort(events.begin(), events.end(), [](const TMadeEvent &a, const TMadeEvent &b) { return a.distanceM < b.distanceM; });
    events.append({kLengthM, 0, -14, true});
    return TraceEventsOf(MadeTrace(2, events, kLengthM, 2.0), direction);
}

TJobTrace Tied(qint64 id, TTraceDirection direction, bool seesC2, double lossDb)
{
    TJobTrace t;
    t.id = id;
    t.wavelengthNm = 1310;
    t.tie = {QStringLiteral("K1"), 1, direction};
    t.events = Made(direction, seesC2, lossDb);
    t.events.wavelengthNm = 1310;
    return t;
}

QList<TPlanRow> Plan()
{
    QList<TPlanRow> rows;
    for (const QString &closure : {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")})
        rows.append({{closure, 1, 1}, {QStringLiteral("K1"), 1, QStringLiteral("K2"), 1}, PlanType::Splice});
    return rows;
}

// A trace file of K1 fibre 1 taken at `locationA` looking towards `locationB`.
QString WriteTrace(const QTemporaryDir &dir, const QString &name, const QByteArray &locationA,
                   const QByteArray &locationB)
{
    TSorTrace trace = MadeTrace(2, {{1006, 0.02, 0}, {2496, 0.05, 0}, {kLengthM, 0, -14, true}}, kLengthM, 2.0);
    TSorGeneral &g = trace.EditGeneral();
    g.cableId = "K1";
    g.fibreId = "1";
    g.locationA = locationA;
    g.locationB = locationB;
    const QString path = dir.filePath(name);
    WriteSorFile(path, trace);
    return path;
}

QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

} // namespace

class TstOtdrEnds : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

private slots:
    void initTestCase() { QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError())); }

    // Seen from one end: "only" where nobody measured from the other end,
    // "not found" where the other end's trace shows no event there; above
    // the limit either is suspect, and says so in the cell and the CSV.
    void oneWayVerdicts_data()
    {
        QTest::addColumn<int>("fromA"); // 0: no trace from A, 1: a trace missing C2, 2: one showing it
        QTest::addColumn<int>("fromB");
        QTest::addColumn<double>("lossDb");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("suspect");
        QTest::newRow("A to B only") << 2 << 0 << 0.05 << "A to B only" << false;
        QTest::newRow("B to A only") << 0 << 2 << 0.05 << "B to A only" << false;
        QTest::newRow("B to A not found") << 2 << 1 << 0.05 << "B to A not found" << false;
        QTest::newRow("A to B not found") << 1 << 2 << 0.05 << "A to B not found" << false;
        QTest::newRow("A to B only, above the limit") << 2 << 0 << 0.25 << "A to B only" << true;
        QTest::newRow("B to A not found, above the limit") << 2 << 1 << 0.25 << "B to A not found" << true;
        QTest::newRow("A to B not found, above the limit") << 1 << 2 << 0.25 << "A to B not found" << true;
        QTest::newRow("both ends see it") << 2 << 2 << 0.05 << "pass" << false;
        QTest::newRow("neither end sees it") << 1 << 1 << 0.05 << "not found" << false;
    }
    void oneWayVerdicts()
    {
        QFETCH(int, fromA);
        QFETCH(int, fromB);
        QFETCH(double, lossDb);
        QFETCH(QString, verdict);
        QFETCH(bool, suspect);
        TJobOtdr otdr;
        otdr.limitDb = 0.1;
        otdr.closureDistanceM = kDistances;
        if (fromA > 0)
            otdr.traces.append(Tied(1, TTraceDirection::AToB, fromA == 2, lossDb));
        if (fromB > 0)
            otdr.traces.append(Tied(2, TTraceDirection::BToA, fromB == 2, lossDb));
        const TJobPosition c2{QStringLiteral("C2"), 1, 1};
        const auto figures = OtdrLossesByPosition(Plan(), otdr, TMatchSettings{});
        QCOMPARE(figures.value(c2).size(), 1);
        const TPositionOtdr f = figures.value(c2).first();
        QCOMPARE(OtdrVerdictText(f.verdict), verdict);
        QCOMPARE(f.Suspect(), suspect);
        QCOMPARE(OtdrCellText(f).endsWith(QLatin1String(", suspect")), suspect);
        const QByteArray csv = OtdrStatusCsv({c2}, figures);
        const QByteArray words = (suspect ? verdict + QStringLiteral(", suspect") : verdict).toUtf8();
        QVERIFY2(csv.contains("," + words + "\r\n") || csv.contains(",\"" + words + "\"\r\n"), csv.constData());
    }

    // In the status view a suspect figure's cell is amber, with its word;
    // a fail keeps the fail's red text and no amber.
    void suspectIsAmberInTheStatusView()
    {
        TJobOtdr otdr;
        otdr.limitDb = 0.1;
        otdr.closureDistanceM = kDistances;
        otdr.traces = {Tied(1, TTraceDirection::AToB, true, 0.25), Tied(2, TTraceDirection::BToA, false, 0.25)};
        const TJobPosition c1{QStringLiteral("C1"), 1, 1}, c2{QStringLiteral("C2"), 1, 1};
        const auto figures = OtdrLossesByPosition(Plan(), otdr, TMatchSettings{});
        QVERIFY(figures.value(c2).first().Suspect());
        QVERIFY(!figures.value(c1).first().Suspect()); // both ends see C1: 0.02, a pass
        TJobStatusModel model;
        QList<TPositionState> states;
        for (const TJobPosition &p : {c1, c2}) {
            TPositionState state;
            state.position = p;
            state.fibres = {QStringLiteral("K1"), 1, QStringLiteral("K2"), 1};
            states.append(state);
        }
        model.SetStates(states);
        model.SetOtdr(figures);
        const int column = model.OtdrColumn(1310);
        QVERIFY(column > 0);
        const QModelIndex suspect = model.index(1, column), pass = model.index(0, column);
        QCOMPARE(suspect.data().toString(), QStringLiteral("0.250 / - B to A not found, suspect"));
        QCOMPARE(suspect.data(Qt::BackgroundRole).value<QColor>(), QColor(QRgb(kSuspectRgb)));
        QVERIFY(!pass.data(Qt::BackgroundRole).isValid());
        // A direction the distances guessed shows in the tooltip.
        QVERIFY(!suspect.data(Qt::ToolTipRole).toString().contains(QLatin1String("guessed")));
        otdr.traces[0].tie.guessed = true;
        const TPositionOtdr guessed = OtdrLossesByPosition(Plan(), otdr, TMatchSettings{}).value(c2).first();
        QVERIFY2(OtdrDetailText(guessed).contains(QLatin1String("direction of a trace is guessed")),
                 qPrintable(OtdrDetailText(guessed)));
    }

    // The A end decides, whatever the distances say; without it (or where
    // the trace's locations do not name it) the distances guess, and say
    // so; a direction given by hand is never guessed.
    void directionByAEnd_data()
    {
        QTest::addColumn<QString>("cable");
        QTest::addColumn<QByteArray>("locationA");
        QTest::addColumn<QByteArray>("locationB");
        QTest::addColumn<QString>("tie");
        // K1's A end is the exchange, which no closure names.
        QTest::newRow("taken at the A end") << "K1" << QByteArray("exchange") << QByteArray("C3") << "K1 fibre 1, A to B";
        QTest::newRow("looking at the A end") << "K1" << QByteArray("C3") << QByteArray(" Exchange")
                                              << "K1 fibre 1, B to A";
        QTest::newRow("A end not named by the trace") << "K1" << QByteArray("C1") << QByteArray("C3")
                                                      << "K1 fibre 1, A to B (guessed)";
        // K2's A end is C3, the far end by the distances: the A end wins.
        QTest::newRow("A end against the distances") << "K2" << QByteArray("C3") << QByteArray("C1")
                                                     << "K2 fibre 1, A to B";
        // K3's A end is the depot, C1's location: a trace naming C1 is
        // taken there.
        QTest::newRow("A end by a closure's location") << "K3" << QByteArray("c1") << QByteArray("")
                                                       << "K3 fibre 1, A to B";
        QTest::newRow("no A end") << "K4" << QByteArray("C3") << QByteArray("C1") << "K4 fibre 1, B to A (guessed)";
        QTest::newRow("no A end, nothing known") << "K4" << QByteArray("Mast") << QByteArray("") << "K4 fibre 1";
    }
    void directionByAEnd()
    {
        QFETCH(QString, cable);
        QFETCH(QByteArray, locationA);
        QFETCH(QByteArray, locationB);
        QFETCH(QString, tie);
        TJobDefinition job;
        job.name = QStringLiteral("J");
        for (const auto &[name, aEnd] : {std::pair{"K1", "Exchange"}, std::pair{"K2", "C3"}, std::pair{"K3", "Depot"},
                                          std::pair{"K4", ""}}) {
            TJobCable c{QLatin1String(name), 12, 12, ColourScheme::Tia598};
            c.aEnd = QLatin1String(aEnd);
            job.cables.append(c);
        }
        job.closures = {TJobClosure{QStringLiteral("C1"), QStringLiteral("Depot"), {}},
                        TJobClosure{QStringLiteral("C3"), QString(), {}}};
        const TTraceTie made =
            TieFromLabels({cable.toUtf8(), "1", locationA, locationB}, kLengthM, job, kDistances);
        QCOMPARE(made.Text(), tie);
        if (made.direction) {
            const TTraceTie hand = WithHandTie(made, {{}, 0, made.direction});
            QCOMPARE(hand.Text(), tie.remove(QStringLiteral(" (guessed)")));
        }
    }

    // On both back ends: a trace imported before its cable's A end is
    // named is guessed; naming the A end (the command, or its table)
    // decides it, the other way here, and forgetting it guesses again; a
    // trace tied by hand keeps its direction.
    void aEndStoredAndDecides_data() { ArchiveBackends::AddRows(); }
    void aEndStoredAndDecides()
    {
        QFETCH(QString, backend);
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.FreshSaved(home, backend, settings));
        QTemporaryDir dir;
        {
            TArchive archive(settings);
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
            TJobStore(archive.Connection()).ImportPlan(QStringLiteral("J"), Plan());
            TJobTraceStore(archive.Connection()).SetClosureDistances(QStringLiteral("J"), kDistances);
            const QList<TTraceImported> imported = TJobTraceStore(archive.Connection())
                .Import(QStringLiteral("J"), {WriteTrace(dir, QStringLiteral("1.sor"), "Mast 9", "C3"),
                                              WriteTrace(dir, QStringLiteral("2.sor"), "C1", "Mast 9")});
            QCOMPARE(imported.size(), 2);
            // C3 lies near B: a trace looking at it is guessed A to B.
            QCOMPARE(imported.at(0).trace.tie.Text(), QStringLiteral("K1 fibre 1, A to B (guessed)"));
            TJobTraceStore(archive.Connection())
                .SetTie(QStringLiteral("J"), imported.at(1).trace.id, {QStringLiteral("K1"), 1, TTraceDirection::AToB});
        }
        const auto ties = [&] {
            TArchive archive(settings);
            QStringList texts;
            for (const TJobTrace &t : ReadJobOtdr(archive.Connection(), QStringLiteral("J")).traces)
                texts << t.tie.Text();
            return texts.join(QStringLiteral("; "));
        };
        QCOMPARE(ties(), QStringLiteral("K1 fibre 1, A to B (guessed); K1 fibre 1, A to B"));
        CliResult r = RunCli({"job", "traces", "J"});
        QVERIFY2(r.status == 0 && r.out.contains("A to B (guessed)"), Said(r).constData());

        // The A end is C3: the trace looking at it was taken from B.
        r = RunCli({"job", "cable", "J", "K1", "--a-end", "c3"});
        QVERIFY2(r.status == 0 && r.out.endsWith("\tA end at c3\n"), Said(r).constData());
        QCOMPARE(ties(), QStringLiteral("K1 fibre 1, B to A; K1 fibre 1, A to B"));
        {
            TArchive archive(settings);
            const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J"));
            QCOMPARE(job.cables.first().aEnd, QStringLiteral("c3"));
        }
        // A table's empty cell leaves it; the command's empty text forgets it.
        const QString table = dir.filePath(QStringLiteral("cables.csv"));
        WriteBytes(table, "cable,A end,maker\nK1,,Acme\nK2,Exchange,\n");
        r = RunCli({"job", "cables", "J", table});
        QVERIFY2(r.status == 0, Said(r).constData());
        r = RunCli({"job", "cable", "J", "K2"});
        QVERIFY2(r.out.endsWith("\tA end at Exchange\n"), Said(r).constData());
        QCOMPARE(ties(), QStringLiteral("K1 fibre 1, B to A; K1 fibre 1, A to B"));
        r = RunCli({"job", "cable", "J", "K1", "--a-end", ""});
        QVERIFY2(r.status == 0 && r.out.endsWith("\tA end not given\n"), Said(r).constData());
        QCOMPARE(ties(), QStringLiteral("K1 fibre 1, A to B (guessed); K1 fibre 1, A to B"));
    }

    // An archive of version 8 upgraded: its cables kept, with no A end; a
    // trace tied from its file's locations was guessed, one tied by hand
    // was not.
    void upgradeKeepsCables_data() { ArchiveBackends::AddRows(); }
    void upgradeKeepsCables()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        {
            TArchiveConnection c(settings);
            UpgradeArchiveSchema(c, 8);
            c.Exec(QStringLiteral("INSERT INTO jobs (name, limit_loss, limit_angle, created_by, created_pc, "
                                  "created_at_ms) VALUES ('J', 0.1, NULL, 'a', 'pc', 1)"));
            const QVariant job = c.Scalar(QStringLiteral("SELECT id FROM jobs WHERE name = 'J'"));
            c.Exec(QStringLiteral("INSERT INTO job_cables (job_id, name, fibre_count, fibres_per_tube, colour_scheme, "
                                  "maker) VALUES (?, 'K1', 48, 12, 'TIA-598', 'Acme')"),
                   {job});
            for (const auto &[digest, byHand] : {std::pair{"d1", 0}, std::pair{"d2", 1}})
                c.Exec(QStringLiteral("INSERT INTO job_traces (job_id, digest, file_name, cable_id, fibre_id, location_a, "
                                      "location_b, wavelength_nm, length_m, events, cable, fibre, direction, "
                                      "tied_by_hand, imported_by, imported_pc, imported_at_ms, file_bytes) VALUES (?, ?, "
                                      "'t.sor', '', '', '', '', 1310, 5000, '', 'K1', 1, 'b-a', ?, 'a', 'pc', 1, '')"),
                       {job, QByteArray(digest), byHand});
        }
        TArchive archive(settings);
        QCOMPARE(archive.Status().schemaVersion, kArchiveSchemaVersion);
        const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J"));
        QCOMPARE(job.cables.size(), 1);
        QCOMPARE(job.cables.first().fibreCount, 48);
        QCOMPARE(job.cables.first().maker, QStringLiteral("Acme"));
        QCOMPARE(job.cables.first().aEnd, QString());
        const TJobOtdr otdr = ReadJobOtdr(archive.Connection(), QStringLiteral("J"));
        QCOMPARE(otdr.traces.size(), 2);
        QCOMPARE(otdr.traces.at(0).tie.Text(), QStringLiteral("K1 fibre 1, B to A (guessed)"));
        QCOMPARE(otdr.traces.at(1).tie.Text(), QStringLiteral("K1 fibre 1, B to A"));
    }

    // Where a trace meets the job's closures: from A at their distances,
    // from B at its length less them; one beyond its end is marked nowhere.
    void closureMarks_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("marks");
        QTest::newRow("A to B") << int(TTraceDirection::AToB) << "C1 1000, C2 2500, C3 4000";
        QTest::newRow("B to A") << int(TTraceDirection::BToA) << "C3 1000, C2 2500, C1 4000";
    }
    void closureMarks()
    {
        QFETCH(int, direction);
        QFETCH(QString, marks);
        const TTraceEvents trace = Made(TTraceDirection(direction), true, 0.05);
        QVERIFY(qAbs(trace.lengthM - kLengthM) < 1);
        QList<TClosure> closures{{QStringLiteral("C1"), 1000}, {QStringLiteral("C2"), 2500},
                                 {QStringLiteral("C3"), 4000}, {QStringLiteral("C9"), 6000}};
        QStringList shown;
        for (const TClosureMark &mark : ClosureMarks(trace, closures))
            shown << QStringLiteral("%1 %2").arg(mark.closure).arg(qRound(mark.distanceM));
        QCOMPARE(shown.join(QStringLiteral(", ")), marks);
    }

    // The job's traces window opens a B-to-A trace with its cable's
    // closures marked where that trace meets them, and drawn there.
    void traceWindowMarksClosures()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        QTemporaryDir dir;
        {
            TArchive archive(settings);
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
            TJobStore(archive.Connection()).ImportPlan(QStringLiteral("J"), Plan());
            TJobTraceStore(archive.Connection()).SetClosureDistances(QStringLiteral("J"), kDistances);
            TJobTraceStore(archive.Connection())
                .Import(QStringLiteral("J"), {WriteTrace(dir, QStringLiteral("ba.sor"), "C3", "C1")});
        }
        TFrmJobTraces window;
        window.Show(settings, QStringLiteral("J"));
        QCOMPARE(window.Model()->rowCount(), 1);
        window.TblTraces->selectRow(0);
        window.OpenSelected();
        QVERIFY(window.TraceWindow());
        const TTraceView *view = window.TraceWindow()->ViewTrace;
        QStringList shown;
        for (const TClosureMark &mark : view->Scene().closures)
            shown << QStringLiteral("%1 %2").arg(mark.closure).arg(qRound(mark.distanceM));
        QCOMPARE(shown.join(QStringLiteral(", ")), QStringLiteral("C3 1000, C2 2500, C1 4000"));

        // Drawn: the closures' colour at C3 (under the event's mark there)
        // and C1, and not between marks.
        QImage image(900, 420, QImage::Format_RGB32);
        QPainter painter(&image);
        PaintTrace(painter, image.rect(), view->Scene());
        painter.end();
        const QRectF plot = TracePlotArea(image.rect());
        const auto closureColoured = [&](double metres) {
            const int x = qRound(XAtMetres(view->Scene(), plot, metres));
            for (int dx = -14; dx <= 1; ++dx) // its line, or its name written up beside it
                for (int y = int(plot.top()) + 1; y < int(plot.bottom()); ++y)
                    if (image.pixel(x + dx, y) == qRgb(130, 60, 160))
                        return true;
            return false;
        };
        QVERIFY(closureColoured(1000));
        QVERIFY(closureColoured(4000));
        QVERIFY(!closureColoured(1700));
    }
};

QTEST_MAIN(TstOtdrEnds)
#include "tst_otdrends.moc"
