// OTDR traces in a job, on both back ends (an SQLite file and a real
// PostgreSQL server started once for this program): traces made by our
// writer for both ends of a fibre, imported and tied by what their files
// say, give each splice its loss from each end, the two-way average and the
// verdict by the job's OTDR limit; the same file is kept once; a bad file
// is named and the rest go in; the plan's distance_m; the traces window and
// the status view's OTDR columns offscreen.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "ArchiveSchema.h"
#include "AsBuiltReads.h"
#include "CommandLineSupport.h"
#include "JobDescriptionStore.h"
#include "JobMenu.h"
#include "JobStatusModel.h"
#include "JobStore.h"
#include "JobTraceStore.h"
#include "JobTracesModel.h"
#include "OtdrPositions.h"
#include "OtdrTestSupport.h"
#include "PackageRecords.h"
#include "PackageWriter.h"
#include "PlanFile.h"
#include "SpliceMatrixModel.h"
#include "TFrmJobStatus.h"
#include "TFrmJobTraces.h"
#include "TFrmOtdrMeasuring.h"
#include "OtdrMatchSettings.h"
#include "TestSupport.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Three closures along a 5 km cable K1, fibres 1 to 4 spliced to K2 there.
const QHash<QString, double> kDistances{{QStringLiteral("C1"), 1000}, {QStringLiteral("C2"), 2500},
                                        {QStringLiteral("C3"), 4000}};
constexpr double kLengthM = 5000;

QList<TPlanRow> Plan()
{
    QList<TPlanRow> rows;
    for (const QString &closure : {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")})
        for (int fibre = 1; fibre <= 4; ++fibre)
            rows.append({{closure, 1, fibre}, {QStringLiteral("K1"), fibre, QStringLiteral("K2"), fibre},
                         fibre == 4 ? PlanType::Express : PlanType::Splice});
    return rows;
}

// A trace of fibre K1:`fibre` from one end, the splices' losses given in
// the order the trace meets them, its header naming where it was taken.
TSorTrace Trace(int fibre, TTraceDirection direction, const QList<double> &losses, int wavelengthNm = 1310)
{
    QList<TMadeEvent> events;
    const QList<double> fromA{1000, 2500, 4000};
    for (int i = 0; i < losses.size(); ++i) {
        const double at = direction == TTraceDirection::AToB ? fromA.at(i) : kLengthM - fromA.at(2 - i);
        // Off by a few metres, as a real trace is.
        events.append({at + 7, losses.at(i), 0});
    }
    events.append({kLengthM, 0, -14, true});
    TSorTrace trace = MadeTrace(2, events, kLengthM, 2.0, wavelengthNm);
    TSorGeneral &g = trace.EditGeneral();
    g.cableId = "k 1";
    g.fibreId = "F0" + QByteArray::number(fibre);
    g.locationA = direction == TTraceDirection::AToB ? "Exchange" : "c3";
    g.locationB = direction == TTraceDirection::AToB ? "C3" : "Exchange";
    return trace;
}

// A trace as Trace() makes it, taken at `measuredAtS` (its own date-time).
TSorTrace DatedTrace(TTraceDirection direction, const QList<double> &losses, quint32 measuredAtS)
{
    TSorTrace trace = Trace(1, direction, losses);
    trace.fixed.dateTime = measuredAtS;
    return trace;
}

QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

// The CSV row of one position of "job otdr-status", without its header.
QByteArray OtdrStatusRow(const QString &closure)
{
    const CliResult r = RunCli({"job", "otdr-status", "J", "--closure", closure, "--format", "csv"});
    const QList<QByteArray> rows = r.out.trimmed().split('\n');
    return r.status == 0 && rows.size() == 2 ? rows.at(1).trimmed() : Said(r);
}

// What a tool prints (pdftotext, unzip), or why it could not run.
QString Output(const QString &program, const QStringList &arguments)
{
    QProcess run;
    run.start(program, arguments);
    if (!run.waitForFinished(30000) || run.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromUtf8(run.readAllStandardError());
    return QString::fromUtf8(run.readAllStandardOutput());
}

QString Write(const QTemporaryDir &dir, const QString &name, const TSorTrace &trace)
{
    const QString path = dir.filePath(name);
    WriteSorFile(path, trace);
    return path;
}

const TPositionOtdr *At(const QHash<TJobPosition, QList<TPositionOtdr>> &figures, const QString &closure, int slot,
                        int wavelengthNm = 1310)
{
    // Into the hash's own list: value() would hand back a copy that dies
    // with this statement.
    const auto it = figures.constFind(TJobPosition{closure, 1, slot});
    if (it == figures.constEnd())
        return nullptr;
    for (const TPositionOtdr &f : *it)
        if (f.wavelengthNm == wavelengthNm)
            return &f;
    return nullptr;
}

} // namespace

class TstOtdrJobs : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    void backends() { ArchiveBackends::AddRows(); }
    // A job "J" with the plan, the closures' distances and an OTDR limit.
    bool freshJob(TArchiveSettings &settings, std::optional<double> limit = 0.1)
    {
        QFETCH(QString, backend);
        if (!m_backends.Fresh(backend, settings))
            return false;
        TArchive archive(settings);
        TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
        TJobStore(archive.Connection()).ImportPlan(QStringLiteral("J"), Plan());
        TJobTraceStore store(archive.Connection());
        store.SetClosureDistances(QStringLiteral("J"), kDistances);
        store.SetOtdrLimit(QStringLiteral("J"), limit);
        // The traces name the exchange, K1's A end: their directions are
        // decided, not guessed.
        TCableChange k1;
        k1.name = QStringLiteral("K1");
        k1.aEnd = QStringLiteral("Exchange");
        TJobDescriptionStore(archive.Connection()).DescribeCables(QStringLiteral("J"), {k1});
        return true;
    }

private slots:
    void initTestCase() { QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError())); }

    // What a file says ties it: the cable id by name (case and blanks
    // ignored), the fibre by its number, the direction by which end its
    // locations name.
    void tieFromLabels_data()
    {
        QTest::addColumn<QByteArray>("cableId");
        QTest::addColumn<QByteArray>("fibreId");
        QTest::addColumn<QByteArray>("locationA");
        QTest::addColumn<QByteArray>("locationB");
        QTest::addColumn<QString>("tie");
        QTest::addColumn<int>("untied");
        QTest::newRow("both ends named") << QByteArray("K1") << QByteArray("7") << QByteArray("C1") << QByteArray("C3")
                                         << "K1 fibre 7, A to B (guessed)" << 0;
        QTest::newRow("taken at B") << QByteArray(" k1 ") << QByteArray("K1-007") << QByteArray("Mast 9")
                                    << QByteArray("C1") << "K1 fibre 7, B to A (guessed)" << 0;
        QTest::newRow("only its start known, near A") << QByteArray("K1") << QByteArray("F12") << QByteArray("c1")
                                                      << QByteArray("Far away") << "K1 fibre 12, A to B (guessed)" << 0;
        QTest::newRow("only its start known, near B") << QByteArray("K1") << QByteArray("3") << QByteArray("C3")
                                                      << QByteArray("") << "K1 fibre 3, B to A (guessed)" << 0;
        QTest::newRow("a closure named by its location") << QByteArray("K1") << QByteArray("3")
                                                         << QByteArray("Depot") << QByteArray("") << "K1 fibre 3, A to B (guessed)"
                                                         << 0;
        QTest::newRow("no such cable, fibre past its count")
            << QByteArray("K9") << QByteArray("99") << QByteArray("C1") << QByteArray("C3") << "fibre 99, A to B (guessed)" << 1;
        QTest::newRow("nothing said") << QByteArray() << QByteArray("") << QByteArray() << QByteArray()
                                      << "not tied" << 3;
        QTest::newRow("beyond the cable") << QByteArray("K1") << QByteArray("13") << QByteArray("X")
                                          << QByteArray("Y") << "K1" << 2;
    }
    void tieFromLabels()
    {
        QFETCH(QByteArray, cableId);
        QFETCH(QByteArray, fibreId);
        QFETCH(QByteArray, locationA);
        QFETCH(QByteArray, locationB);
        QFETCH(QString, tie);
        QFETCH(int, untied);
        TJobDefinition job;
        job.name = QStringLiteral("J");
        job.cables = {TJobCable{QStringLiteral("K1"), 12, 12, ColourScheme::Tia598}};
        job.closures = {TJobClosure{QStringLiteral("C1"), QStringLiteral("Depot"), {}},
                        TJobClosure{QStringLiteral("C3"), QString(), {}}};
        TUntied why;
        const TTraceTie made = TieFromLabels({cableId, fibreId, locationA, locationB}, kLengthM, job,
                                             {{QStringLiteral("C1"), 300}, {QStringLiteral("C3"), 4600}}, &why);
        QCOMPARE(made.Text(), tie);
        QCOMPARE(why.For(made).size(), untied);
        // By hand, everything ties.
        const TTraceTie hand = WithHandTie(made, {QStringLiteral("K1"), 2, TTraceDirection::BToA});
        QVERIFY(hand.IsComplete());
        QCOMPARE(hand.Text(), QStringLiteral("K1 fibre 2, B to A"));
    }

    // Traces from both ends of K1:1 at 1310 nm and from A only at 1550 nm,
    // K1:2 from A only: each splice's losses, average and verdict. One end
    // sees a "gainer" at C2 that the average mends.
    void lossesFromBothEnds_data() { backends(); }
    void lossesFromBothEnds()
    {
        TArchiveSettings settings;
        QVERIFY(freshJob(settings));
        QTemporaryDir dir;
        const QStringList files{
            Write(dir, QStringLiteral("k1-1-ab.sor"), Trace(1, TTraceDirection::AToB, {0.05, -0.02, 0.10})),
            // From B the closures come in the other order: C3, C2, C1.
            Write(dir, QStringLiteral("k1-1-ba.sor"), Trace(1, TTraceDirection::BToA, {0.12, 0.08, 0.03})),
            Write(dir, QStringLiteral("k1-1-ab-1550.sor"), Trace(1, TTraceDirection::AToB, {0.04, 0.01, 0.2}, 1550)),
            Write(dir, QStringLiteral("k1-2-ab.sor"), Trace(2, TTraceDirection::AToB, {0.01, 0.02, 0.03})),
            // An express fibre is no splice, whatever its trace says.
            Write(dir, QStringLiteral("k1-4-ab.sor"), Trace(4, TTraceDirection::AToB, {0.3, 0.3, 0.3})),
        };
        TArchive archive(settings);
        const QList<TTraceImported> imported = TJobTraceStore(archive.Connection()).Import(QStringLiteral("J"), files);
        QCOMPARE(imported.size(), files.size());
        for (const TTraceImported &i : imported) {
            QVERIFY2(i.outcome == TraceImportOutcome::Stored, qPrintable(i.error));
            QVERIFY2(i.untied.isEmpty(), qPrintable(i.untied.join(QLatin1Char(';'))));
        }
        QCOMPARE(imported.at(0).trace.tie.Text(), QStringLiteral("K1 fibre 1, A to B"));
        QCOMPARE(imported.at(1).trace.tie.Text(), QStringLiteral("K1 fibre 1, B to A"));
        QCOMPARE(imported.at(2).trace.wavelengthNm, 1550);

        const TJobOtdr otdr = ReadJobOtdr(archive.Connection(), QStringLiteral("J"));
        QCOMPARE(otdr.traces.size(), files.size());
        QCOMPARE(otdr.limitDb, std::optional<double>(0.1));
        QCOMPARE(otdr.closureDistanceM, kDistances);
        const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J"));
        const auto figures = OtdrLossesByPosition(job.plan, otdr, TMatchSettings{});

        struct TExpected
        {
            const char *closure;
            int slot;
            int wavelength;
            std::optional<double> aToB, bToA, average;
            TOtdrVerdict verdict;
        };
        const QList<TExpected> expected{
            {"C1", 1, 1310, 0.05, 0.03, 0.04, TOtdrVerdict::Pass},
            {"C2", 1, 1310, -0.02, 0.08, 0.03, TOtdrVerdict::Pass},
            {"C3", 1, 1310, 0.10, 0.12, 0.11, TOtdrVerdict::Fail},
            {"C3", 1, 1550, 0.2, {}, {}, TOtdrVerdict::AToBOnly},
            {"C2", 2, 1310, 0.02, {}, {}, TOtdrVerdict::AToBOnly},
        };
        for (const TExpected &e : expected) {
            const TPositionOtdr *f = At(figures, QLatin1String(e.closure), e.slot, e.wavelength);
            const QByteArray where = QByteArray(e.closure) + " S" + QByteArray::number(e.slot);
            QVERIFY2(f, where.constData());
            QCOMPARE(f->verdict, e.verdict);
            for (const auto &[got, want] : {std::pair{f->aToBDb, e.aToB}, std::pair{f->bToADb, e.bToA},
                                            std::pair{f->averageDb, e.average}}) {
                QCOMPARE(got.has_value(), want.has_value());
                if (got)
                    QVERIFY2(qAbs(*got - *want) < 1e-9, (where + ": " + QByteArray::number(*got)).constData());
            }
            QCOMPARE(f->cable, QStringLiteral("K1"));
        }
        QVERIFY(!figures.contains(TJobPosition{QStringLiteral("C1"), 1, 3})); // no trace of K1:3
        QVERIFY(!figures.contains(TJobPosition{QStringLiteral("C1"), 1, 4})); // express
        QCOMPARE(OtdrWavelengths(figures), (QList<int>{1310, 1550}));

        // No limit: measured both ways, but not judged.
        TJobTraceStore(archive.Connection()).SetOtdrLimit(QStringLiteral("J"), std::nullopt);
        const auto unjudged =
            OtdrLossesByPosition(job.plan, ReadJobOtdr(archive.Connection(), QStringLiteral("J")), TMatchSettings{});
        QCOMPARE(At(unjudged, QStringLiteral("C3"), 1)->verdict, TOtdrVerdict::NoLimit);
        // A closure whose distance is not known gets nothing; a tolerance
        // too tight for the trace's few metres finds nothing.
        TJobTraceStore(archive.Connection()).SetClosureDistance(QStringLiteral("J"), QStringLiteral("C1"), std::nullopt);
        TMatchSettings tight;
        tight.toleranceMinM = 5;
        tight.tolerancePercent = 0;
        const auto strict =
            OtdrLossesByPosition(job.plan, ReadJobOtdr(archive.Connection(), QStringLiteral("J")), tight);
        QVERIFY(!strict.contains(TJobPosition{QStringLiteral("C1"), 1, 1}));
        QCOMPARE(At(strict, QStringLiteral("C2"), 1)->verdict, TOtdrVerdict::NotFound);
    }

    // The same file is kept once, under whatever name it comes again;
    // coming again with a tie by hand, it is tied anew. A file that cannot
    // be read is named with the block and offset, and the others go in.
    void sameFileOnceBadFileNamed_data() { backends(); }
    void sameFileOnceBadFileNamed()
    {
        TArchiveSettings settings;
        QVERIFY(freshJob(settings));
        QTemporaryDir dir;
        TSorTrace untied = Trace(3, TTraceDirection::AToB, {0.05, 0.05, 0.05});
        untied.EditGeneral().cableId = "";
        untied.EditGeneral().locationA = "";
        untied.EditGeneral().locationB = "";
        const QString path = Write(dir, QStringLiteral("a.sor"), untied);
        const QString copy = dir.filePath(QStringLiteral("copy of a.sor"));
        QVERIFY(QFile::copy(path, copy));
        const QString cut = dir.filePath(QStringLiteral("cut.sor"));
        WriteBytes(cut, ReadFile(path).left(300));
        const QString other = Write(dir, QStringLiteral("b.sor"), Trace(1, TTraceDirection::AToB, {0.01, 0.01, 0.01}));

        TArchive archive(settings);
        TJobTraceStore store(archive.Connection());
        const QList<TTraceImported> first = store.Import(QStringLiteral("J"), {path, cut, copy, other});
        QCOMPARE(first.size(), 4);
        QCOMPARE(first.at(0).outcome, TraceImportOutcome::Stored);
        QCOMPARE(first.at(0).untied.size(), 2); // no cable, no direction: the fibre is in its id
        QCOMPARE(first.at(1).outcome, TraceImportOutcome::Failed);
        QVERIFY2(first.at(1).error.contains(QLatin1String("cut.sor")) && first.at(1).error.contains(QLatin1String(" at byte ")),
                 qPrintable(first.at(1).error));
        QCOMPARE(first.at(2).outcome, TraceImportOutcome::Duplicate);
        QCOMPARE(first.at(3).outcome, TraceImportOutcome::Stored);
        QCOMPARE(TraceImportText(first), QStringLiteral("4 traces: 2 stored, 1 held already, 1 failed"));

        const QList<TTraceImported> again =
            store.Import(QStringLiteral("J"), {copy}, {THandTie{QStringLiteral("k1"), 0, TTraceDirection::AToB}, {}, {}});
        QCOMPARE(again.at(0).outcome, TraceImportOutcome::Duplicate);
        QVERIFY(again.at(0).retied);
        QCOMPARE(again.at(0).trace.tie.Text(), QStringLiteral("K1 fibre 3, A to B"));
        QVERIFY(again.at(0).untied.isEmpty());
        const TJobOtdr otdr = ReadJobOtdr(archive.Connection(), QStringLiteral("J"));
        QCOMPARE(otdr.traces.size(), 2);
        QVERIFY(otdr.traces.at(0).tiedByHand);
        QCOMPARE(otdr.traces.at(0).fileName, QStringLiteral("a.sor"));
        QCOMPARE(ReadTraceBytes(archive.Connection(), QStringLiteral("J"), otdr.traces.at(0).id), ReadFile(path));

        // A hand tie the job cannot take stores nothing.
        QVERIFY_THROWS_EXCEPTION(EAppError, store.Import(QStringLiteral("J"), {other}, {THandTie{QStringLiteral("K7"), 1, {}}, {}, {}}));
        QVERIFY_THROWS_EXCEPTION(EAppError, store.SetTie(QStringLiteral("J"), otdr.traces.at(0).id,
                                                         TTraceTie{QStringLiteral("K1"), 40, TTraceDirection::AToB}));
        QVERIFY_THROWS_EXCEPTION(EAppError, store.SetClosureDistance(QStringLiteral("J"), QStringLiteral("C9"), 10.0));
    }

    // "Distances and limit...": the limit and the distances are one change,
    // checked whole before anything is stored and stored in one
    // transaction; a distance refused or a closure missing stores nothing.
    void measuringStoredWhole_data() { backends(); }
    void measuringStoredWhole()
    {
        TArchiveSettings settings;
        QVERIFY(freshJob(settings));
        TArchive archive(settings);
        TJobTraceStore store(archive.Connection());
        const auto stored = [&] {
            const TJobOtdr otdr = ReadJobOtdr(archive.Connection(), QStringLiteral("J"));
            return std::make_pair(otdr.limitDb, otdr.closureDistanceM);
        };
        const auto before = stored();
        const std::optional<double> none;
        const QList<QPair<QHash<QString, std::optional<double>>, QString>> refused{
            {{{QStringLiteral("C1"), 500.0}, {QStringLiteral("C2"), 2e7}}, QStringLiteral("The closure C2: The distance 2e+07 m")},
            {{{QStringLiteral("C1"), 500.0}, {QStringLiteral("C3"), none}, {QStringLiteral("C9"), 10.0}},
             QStringLiteral("The job J has no closure \"C9\"; nothing was stored.")}};
        for (const auto &[distances, says] : refused) {
            try {
                store.SetOtdrMeasuring(QStringLiteral("J"), 0.3, distances);
                QFAIL("stored");
            } catch (const EAppError &e) {
                QVERIFY2(e.message().contains(says), qPrintable(e.message()));
            }
            QCOMPARE(stored(), before);
        }
        store.SetOtdrMeasuring(QStringLiteral("J"), 0.3, {{QStringLiteral("C1"), 500.0}, {QStringLiteral("C3"), none}});
        QCOMPARE(stored(), std::make_pair(std::optional<double>(0.3),
                                          QHash<QString, double>{{QStringLiteral("C1"), 500}, {QStringLiteral("C2"), 2500}}));
    }

    // The plan's optional distance_m: each closure's distance, its rows
    // agreeing; a bad number or a disagreement is named with its line.
    void planDistances()
    {
        const auto table = [](const QList<QStringList> &rows) {
            QList<TTableRow> t;
            for (int i = 0; i < rows.size(); ++i)
                t.append(TTableRow{i + 1, rows.at(i)});
            return t;
        };
        const QStringList header{"Closure", "Tray", "Slot", "Cable A", "Fibre A", "Cable B", "Fibre B", "Distance M"};
        const TPlanFile good = ParsePlanTable(table({header,
                                                     {"C1", "1", "1", "K1", "1", "K2", "1", "1200.5"},
                                                     {"C1", "1", "2", "K1", "2", "K2", "2", ""},
                                                     {"C2", "1", "1", "K1", "3", "K2", "3", ""}}));
        QVERIFY2(good.problems.isEmpty(), qPrintable(good.problems.join(QLatin1Char('\n'))));
        QCOMPARE(good.closureDistanceM, (QHash<QString, double>{{QStringLiteral("C1"), 1200.5}}));
        const TPlanFile bad = ParsePlanTable(table({header,
                                                    {"C1", "1", "1", "K1", "1", "K2", "1", "1200"},
                                                    {"C1", "1", "2", "K1", "2", "K2", "2", "1300"},
                                                    {"C2", "1", "1", "K1", "3", "K2", "3", "far"},
                                                    {"C3", "1", "1", "K1", "3", "K2", "3", "-5"}}));
        QCOMPARE(bad.problems,
                 (QStringList{QStringLiteral("line 3: distance_m 1300 of closure C1 differs from 1200 on line 2"),
                              QStringLiteral("line 4: distance_m \"far\" is not a number of metres from 0 to 10000000"),
                              QStringLiteral("line 5: distance_m \"-5\" is not a number of metres from 0 to 10000000")}));
    }

    // The splice matrix shows what the traces measured, a column per
    // wavelength of the job's traces, and nothing of it before the job has
    // any. One closure's matrix matches events against every closure, as
    // the status view does.
    void matrixFigures_data() { backends(); }
    void matrixFigures()
    {
        TArchiveSettings settings;
        QVERIFY(freshJob(settings));
        TArchive archive(settings);
        TArchiveJobSource source(archive.Connection());
        TSpliceMatrixModel model;
        TSpliceMatrix matrix = ReadSpliceMatrix(source, QStringLiteral("J"), QStringLiteral("C3"));
        QVERIFY(matrix.otdrWavelengths.isEmpty());
        model.SetMatrix(matrix);
        QCOMPARE(model.columnCount(), int(TSpliceMatrixModel::ColumnCount));

        QTemporaryDir dir;
        const QStringList files{
            Write(dir, QStringLiteral("k1-1-ab.sor"), Trace(1, TTraceDirection::AToB, {0.05, -0.02, 0.10})),
            Write(dir, QStringLiteral("k1-1-ba.sor"), Trace(1, TTraceDirection::BToA, {0.12, 0.08, 0.03})),
            Write(dir, QStringLiteral("k1-2-ab.sor"), Trace(2, TTraceDirection::AToB, {0.01, 0.02, 0.03}, 1550)),
        };
        TJobTraceStore(archive.Connection()).Import(QStringLiteral("J"), files);
        matrix = ReadSpliceMatrix(source, QStringLiteral("J"), QStringLiteral("C3"));
        QCOMPARE(matrix.otdrWavelengths, (QList<int>{1310, 1550}));
        const QList<TMatrixRow> &rows = matrix.trays.value(0).rows;
        QCOMPARE(rows.size(), 4);
        const TPositionOtdr *both = rows.at(0).Otdr(1310);
        QVERIFY(both);
        QCOMPARE(both->verdict, TOtdrVerdict::Fail); // 0.10 and 0.12: 0.11 over the limit 0.1
        QVERIFY(qAbs(*both->averageDb - 0.11) < 1e-9);
        QVERIFY(!rows.at(0).Otdr(1550));
        QCOMPARE(rows.at(1).Otdr(1550)->verdict, TOtdrVerdict::AToBOnly);
        QVERIFY(rows.at(3).otdr.isEmpty()); // express

        model.SetMatrix(matrix);
        const int c1310 = model.OtdrColumn(1310), c1550 = model.OtdrColumn(1550);
        QCOMPARE(c1310, int(TSpliceMatrixModel::ColumnCount));
        QCOMPARE(model.columnCount(), c1550 + 1);
        QCOMPARE(model.headerData(c1310, Qt::Horizontal).toString(), QStringLiteral("OTDR 1310 nm (A>B / B>A = avg)"));
        const QStandardItem *tray = model.item(0);
        QCOMPARE(tray->child(0, c1310)->text(), QStringLiteral("0.100 / 0.120 = 0.110 fail"));
        QVERIFY(tray->child(0, c1310)->toolTip().contains(QLatin1String("OTDR limit 0.1 dB")));
        QCOMPARE(tray->child(1, c1550)->text(), QStringLiteral("0.030 / - A to B only"));
        QCOMPARE(tray->child(1, c1310)->text(), QString());

        // The as-built PDF and workbook of the closure show them too, the
        // workbook's losses as numbers.
        QTemporaryDir out;
        TArchiveRecordBytes records(archive.Connection());
        const QString pdf = out.filePath(QStringLiteral("c3.pdf")), book = out.filePath(QStringLiteral("c3.xlsx"));
        WriteAsBuilt(source, records, {QStringLiteral("J"), QStringLiteral("C3"), PackageFormat::Pdf, pdf});
        WriteAsBuilt(source, records, {QStringLiteral("J"), QStringLiteral("C3"), PackageFormat::Xlsx, book});
        const QString text = Output(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        for (const char *shown : {"OTDR 1310 nm (dB)", "0.100 / 0.120 = 0.110 fail", "0.030 / - A to B only",
                                  "limit 0.1 dB", "OTDR 1310 nm: 1 fail", "OTDR 1550 nm: 1 A to B only"})
            QVERIFY2(text.contains(QLatin1String(shown)), qPrintable(QLatin1String(shown) + u'\n' + text));
        const QString sheet =
            Output(QStringLiteral("unzip"), {QStringLiteral("-p"), book, QStringLiteral("xl/worksheets/sheet1.xml")});
        // After the splicer's 19 columns: 1310 nm in T to W, 1550 nm in X to AA.
        for (const char *cell : {R"(<c r="T1" s="\d+" t="inlineStr"><is><t>OTDR 1310 nm A&gt;B \(dB\)</t>)",
                                 R"(<c r="U2" s="\d+"><v>0.12</v></c>)", R"(<c r="V2" s="\d+"><v>0.11)",
                                 R"(<c r="W2" s="\d+" t="inlineStr"><is><t>fail</t>)",
                                 R"(<c r="X3" s="\d+"><v>0.03</v></c>)",
                                 R"(<c r="AA3"[^>]*><is><t>A to B only</t>)"})
            QVERIFY2(sheet.contains(QRegularExpression(QLatin1String(cell))), qPrintable(QLatin1String(cell) + u'\n' + sheet));
    }

    // A fibre traced again after a re-splice: per fibre, wavelength and
    // direction the trace taken last by its own date-time decides, in
    // whichever order the files come; of two taken at the same second the
    // one imported last. Everything reads the same figures: "job
    // otdr-status" and the splice matrix (which the as-built package
    // shows). The others are kept and listed as superseded; retiring the
    // deciding pair gives the word back to the other pair.
    void newestTraceDecides_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<quint32>("firstAtS");  // the pair imported first: failing, 0.300 / 0.260
        QTest::addColumn<quint32>("secondAtS"); // the pair imported second: passing, 0.050 / 0.030
        QTest::addColumn<bool>("secondDecides");
        constexpr quint32 day = 86400, monday = 1767000000;
        for (const char *backend : {"sqlite", "postgresql"}) {
            const QString name = QString::fromLatin1(backend);
            QTest::addRow("%s, newer imported last", backend) << name << monday << monday + 2 * day << true;
            QTest::addRow("%s, newer imported first", backend) << name << monday + 2 * day << monday << false;
            QTest::addRow("%s, same second: imported last", backend) << name << monday << monday << true;
        }
    }
    void newestTraceDecides()
    {
        QFETCH(quint32, firstAtS);
        QFETCH(quint32, secondAtS);
        QFETCH(bool, secondDecides);
        const IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(freshJob(settings));
        settings.Save();
        QTemporaryDir dir;
        const QStringList first{
            Write(dir, QStringLiteral("first-ab.sor"), DatedTrace(TTraceDirection::AToB, {0.300, 0.02, 0.02}, firstAtS)),
            Write(dir, QStringLiteral("first-ba.sor"), DatedTrace(TTraceDirection::BToA, {0.02, 0.02, 0.260}, firstAtS))};
        const QStringList second{
            Write(dir, QStringLiteral("second-ab.sor"), DatedTrace(TTraceDirection::AToB, {0.050, 0.02, 0.02}, secondAtS)),
            Write(dir, QStringLiteral("second-ba.sor"), DatedTrace(TTraceDirection::BToA, {0.02, 0.02, 0.030}, secondAtS))};
        for (const QStringList &files : {first, second}) {
            const CliResult r = RunCli(QStringList{"job", "otdr", "J"} + files);
            QVERIFY2(r.status == 0 && r.err.contains("2 stored"), Said(r));
        }
        const QByteArray failing = "C1,1,1,K1,1,1310,1000.0,0.300,0.260,0.280,0.100,fail";
        const QByteArray passing = "C1,1,1,K1,1,1310,1000.0,0.050,0.030,0.040,0.100,pass";
        const QStringList deciding = secondDecides ? second : first, superseded = secondDecides ? first : second;
        const auto matrixAverage = [&] {
            TArchive archive(settings);
            TArchiveJobSource source(archive.Connection());
            const TSpliceMatrix matrix = ReadSpliceMatrix(source, QStringLiteral("J"), QStringLiteral("C1"));
            const TPositionOtdr *f = matrix.trays.value(0).rows.value(0).Otdr(1310);
            return f && f->averageDb ? *f->averageDb : -1.0;
        };
        QCOMPARE(OtdrStatusRow(QStringLiteral("C1")), secondDecides ? passing : failing);
        QCOMPARE(matrixAverage(), secondDecides ? 0.04 : 0.28);

        // "job traces" as it is now, and the line of a file in it.
        CliResult traces;
        const auto listTraces = [&] { traces = RunCli({"job", "traces", "J"}); };
        const auto listed = [&](const QString &file) {
            for (const QByteArray &line : traces.out.split('\n'))
                if (line.contains('\t' + QFileInfo(file).fileName().toUtf8() + '\t'))
                    return line;
            return Said(traces);
        };
        listTraces();
        for (const QString &file : deciding)
            QVERIFY2(listed(file).endsWith("\tdecides"), listed(file).constData());
        for (const QString &file : superseded) {
            QVERIFY2(listed(file).contains("\tsuperseded by "), listed(file).constData());
            QVERIFY2(listed(file).contains(QDateTime::fromSecsSinceEpoch(secondDecides ? firstAtS : secondAtS, Qt::UTC)
                                               .toString(Qt::ISODate)
                                               .toUtf8()),
                     listed(file).constData());
        }

        // Retired, by its file and by its number: kept and listed, the
        // other pair decides again.
        const CliResult byFile = RunCli({"job", "trace-retire", "J", deciding.at(0), "--reason", "wrong fibre"});
        QVERIFY2(byFile.status == 0 && byFile.out.contains("is retired"), Said(byFile));
        const QByteArray number = listed(deciding.at(1)).split('\t').value(0);
        const CliResult byNumber = RunCli({"job", "trace-retire", "J", QString::fromUtf8(number)});
        QVERIFY2(byNumber.status == 0 && byNumber.out.contains("is retired"), Said(byNumber));
        QCOMPARE(OtdrStatusRow(QStringLiteral("C1")), secondDecides ? failing : passing);
        QCOMPARE(matrixAverage(), secondDecides ? 0.28 : 0.04);
        listTraces();
        QVERIFY2(listed(deciding.at(0)).endsWith(": wrong fibre") && listed(deciding.at(0)).contains("\tretired by "),
                 listed(deciding.at(0)).constData());
        for (const QString &file : superseded)
            QVERIFY2(listed(file).endsWith("\tdecides"), listed(file).constData());
        const CliResult again = RunCli({"job", "trace-retire", "J", QString::fromUtf8(number)});
        QVERIFY2(again.status == 0 && again.out.contains("was retired already"), Said(again));
        const CliResult unknown = RunCli({"job", "trace-retire", "J", "nothing.sor"});
        QVERIFY2(unknown.status == 1 && unknown.err.contains("no trace numbered or named \"nothing.sor\""), Said(unknown));
    }

    // A position both of whose fibres were traced: each direction from its
    // fibre A's traces where they show it, else from its fibre B's; the
    // plan's order of the two decides, so turning the row round turns the
    // choice round (a choice by hash order could not follow both rows).
    void bothFibresTraced_data()
    {
        QTest::addColumn<QString>("cableA");
        QTest::addColumn<QString>("cableB");
        QTest::addColumn<bool>("k2FromBOnly"); // K2's traces: from its B end only
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("measuredOn");
        QTest::newRow("K1 as fibre A") << "K1" << "K2" << false << "0.010 / 0.030 = 0.020 pass" << "K1";
        QTest::newRow("K2 as fibre A") << "K2" << "K1" << false << "0.200 / 0.400 = 0.300 fail" << "K2";
        QTest::newRow("fibre A from one end") << "K2" << "K1" << true << "0.010 / 0.400 = 0.205 fail" << "K2";
    }
    void bothFibresTraced()
    {
        QFETCH(QString, cableA);
        QFETCH(QString, cableB);
        QFETCH(bool, k2FromBOnly);
        QFETCH(QString, cell);
        QFETCH(QString, measuredOn);
        const auto trace = [](qint64 id, const QString &cable, TTraceDirection direction, double lossDb) {
            TJobTrace t;
            t.id = id;
            t.wavelengthNm = 1310;
            t.tie = {cable, 1, direction};
            t.events.lengthM = kLengthM;
            const double at = direction == TTraceDirection::AToB ? 1000 : kLengthM - 1000;
            t.events.events = {{1, 0, 0, TEventKind::Reflective},
                               {2, at, lossDb, TEventKind::NonReflective},
                               {3, kLengthM, 0, TEventKind::End}};
            return t;
        };
        TJobOtdr otdr;
        otdr.limitDb = 0.1;
        otdr.closureDistanceM = {{QStringLiteral("C1"), 1000}};
        otdr.traces = {trace(1, QStringLiteral("K1"), TTraceDirection::AToB, 0.01),
                       trace(2, QStringLiteral("K1"), TTraceDirection::BToA, 0.03),
                       trace(4, QStringLiteral("K2"), TTraceDirection::BToA, 0.40)};
        if (!k2FromBOnly)
            otdr.traces.insert(2, trace(3, QStringLiteral("K2"), TTraceDirection::AToB, 0.20));
        const QList<TPositionFibres> positions{{{QStringLiteral("C1"), 1, 1}, {cableA, 1, cableB, 1}}};
        const auto figures = OtdrLossesByPosition(positions, otdr, TMatchSettings{});
        const TPositionOtdr *f = At(figures, QStringLiteral("C1"), 1);
        QVERIFY(f);
        QCOMPARE(OtdrCellText(*f), cell);
        QCOMPARE(f->cable, measuredOn);
    }

    // An archive as version 6 left it: each stored trace gains the
    // date-time its own file's bytes say, and a re-test imported since is
    // judged against it.
    void upgradeFillsMeasuredTime_data() { backends(); }
    void upgradeFillsMeasuredTime()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        QTemporaryDir dir;
        const QByteArray old = WriteSor(DatedTrace(TTraceDirection::AToB, {0.300, 0.02, 0.02}, 1767000000));
        {
            TArchiveConnection c(settings);
            UpgradeArchiveSchema(c, 6);
            c.Exec(QStringLiteral("INSERT INTO jobs (name, limit_loss, limit_angle, created_by, created_pc, "
                                  "created_at_ms) VALUES ('J', 0.1, NULL, 'a', 'pc', 1)"));
            const QVariant job = c.Scalar(QStringLiteral("SELECT id FROM jobs WHERE name = 'J'"));
            c.Exec(QStringLiteral("INSERT INTO job_traces (job_id, digest, file_name, cable_id, fibre_id, location_a, "
                                  "location_b, wavelength_nm, length_m, events, cable, fibre, direction, tied_by_hand, "
                                  "imported_by, imported_pc, imported_at_ms, file_bytes) VALUES (?, ?, 'old.sor', '', "
                                  "'', '', '', 1310, 5000, ?, 'K1', 1, 'a-b', 1, 'a', 'pc', 1, ?)"),
                   {job, QByteArray("digest"), QByteArray("2 1007.000 0.300 n\n"), old});
        }
        TArchive archive(settings);
        QCOMPARE(archive.Status().schemaVersion, kArchiveSchemaVersion);
        const TJobOtdr otdr = ReadJobOtdr(archive.Connection(), QStringLiteral("J"));
        QCOMPARE(otdr.traces.size(), 1);
        QCOMPARE(otdr.traces.at(0).measuredAtS, qint64(1767000000));
        QVERIFY(!otdr.traces.at(0).retired);
        // Imported after, but taken a day before: the old trace still decides.
        TJobStore(archive.Connection()).ImportPlan(QStringLiteral("J"), Plan());
        TJobTraceStore(archive.Connection())
            .Import(QStringLiteral("J"), {Write(dir, QStringLiteral("earlier.sor"),
                                                DatedTrace(TTraceDirection::AToB, {0.05, 0.02, 0.02}, 1767000000 - 86400))});
        const QList<TJobTrace> deciding = DecidingTraces(ReadJobOtdr(archive.Connection(), QStringLiteral("J")).traces);
        QCOMPARE(deciding.size(), 1);
        QCOMPARE(deciding.at(0).fileName, QStringLiteral("old.sor"));
    }

    // The window: traces imported off its thread, listed with their ties,
    // tied by hand, opened in the trace window; the status view shows the
    // figures in a column per wavelength.
    void tracesWindowAndStatusView()
    {
        const IsolatedHome home; // the match tolerance is saved in the settings file
        TArchiveSettings settings;
        {
            // SQLite only: the window's reading and writing is the store's.
            settings = TArchiveSettings();
            QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
            TArchive archive(settings);
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
            TJobStore(archive.Connection()).ImportPlan(QStringLiteral("J"), Plan());
            TJobTraceStore(archive.Connection()).SetClosureDistances(QStringLiteral("J"), kDistances);
        }
        QTemporaryDir dir;
        TSorTrace nameless = Trace(1, TTraceDirection::BToA, {0.12, 0.08, 0.03});
        nameless.EditGeneral().locationA = "";
        nameless.EditGeneral().locationB = "";
        const QStringList files{
            Write(dir, QStringLiteral("ab.sor"), Trace(1, TTraceDirection::AToB, {0.05, -0.02, 0.10})),
            Write(dir, QStringLiteral("ba.sor"), nameless),
        };
        TFrmJobTraces window;
        window.Show(settings, QStringLiteral("J"));
        window.show();
        QCOMPARE(window.Model()->rowCount(), 0);
        const QList<TTraceImported> imported = window.ImportFiles(files);
        QCOMPARE(imported.size(), 2);
        QCOMPARE(window.Model()->rowCount(), 2);
        const QAbstractItemModel *m = window.Model();
        // No A end named: the direction is the distances' guess, and says so.
        QCOMPARE(m->index(0, TJobTracesModel::Direction).data().toString(), QStringLiteral("A to B (guessed)"));
        QCOMPARE(m->index(1, TJobTracesModel::Direction).data().toString(), QStringLiteral("-"));
        QCOMPARE(m->index(1, TJobTracesModel::Wavelength).data().toString(), QStringLiteral("1310 nm"));
        QVERIFY(window.LblSummary->text().startsWith(QLatin1String("2 traces, 1 tied")));

        window.TblTraces->selectRow(1);
        window.SetTie(window.Model()->Traces().at(1).id, {QStringLiteral("K1"), 1, TTraceDirection::BToA});
        QCOMPARE(m->index(1, TJobTracesModel::Direction).data().toString(), QStringLiteral("B to A"));
        QCOMPARE(m->index(1, TJobTracesModel::TiedBy).data().toString(), QStringLiteral("hand"));
        QVERIFY(window.BtnOpen->isEnabled());
        window.OpenSelected();
        QVERIFY(window.TraceWindow() && window.TraceWindow()->isVisible());
        QCOMPARE(window.TraceWindow()->Trace().keyEvents->events.size(), 5);
        QVERIFY(window.TraceWindow()->LblFile->text().contains(QLatin1String("ba.sor")));

        // Distances and limit: a value that is no number is named; only the
        // distances changed are stored; the tolerance is this PC's setting.
        {
            TFrmOtdrMeasuring dialog(window.Job(), window.Otdr(), StoredMatchSettings());
            QCOMPARE(dialog.TblDistances->rowCount(), 3);
            QCOMPARE(dialog.TblDistances->item(1, TFrmOtdrMeasuring::DistanceColumn)->text(), QStringLiteral("2500"));
            QVERIFY(dialog.EdtLimit->text().isEmpty());
            dialog.EdtLimit->setText(QStringLiteral("0,2"));
            try {
                dialog.Measuring();
                QFAIL("took 0,2 for a limit");
            } catch (const EAppError &e) {
                QVERIFY2(e.message().contains(QLatin1String("The OTDR limit \"0,2\"")), qPrintable(e.message()));
            }
            dialog.EdtLimit->setText(QStringLiteral("0.2"));
            dialog.TblDistances->item(0, TFrmOtdrMeasuring::DistanceColumn)->setText(QStringLiteral("-5"));
            try {
                dialog.Measuring();
                QFAIL("took a distance below 0");
            } catch (const EAppError &e) {
                QVERIFY2(e.message().contains(QLatin1String("closure C1 \"-5\"")), qPrintable(e.message()));
            }
            // Beyond what the store takes: said while the dialog is open.
            dialog.TblDistances->item(0, TFrmOtdrMeasuring::DistanceColumn)->setText(QStringLiteral("20000000"));
            try {
                dialog.Measuring();
                QFAIL("took a distance beyond 10,000,000 m");
            } catch (const EAppError &e) {
                QVERIFY2(e.message().contains(QLatin1String("closure C1 \"20000000\" is more than 10,000,000 m")),
                         qPrintable(e.message()));
            }
            dialog.TblDistances->item(0, TFrmOtdrMeasuring::DistanceColumn)->setText(QStringLiteral("1010.5"));
            dialog.TblDistances->item(2, TFrmOtdrMeasuring::DistanceColumn)->setText(QString());
            dialog.SpnBxMinM->setValue(80);
            const TOtdrMeasuring measuring = dialog.Measuring();
            QCOMPARE(measuring.distanceM.size(), 2);
            window.ApplyMeasuring(measuring);
        }
        QCOMPARE(window.Otdr().limitDb, std::optional<double>(0.2));
        QCOMPARE(window.Otdr().closureDistanceM,
                 (QHash<QString, double>{{QStringLiteral("C1"), 1010.5}, {QStringLiteral("C2"), 2500}}));
        QVERIFY2(window.LblSummary->text().contains(QLatin1String("2 of 3 closures with a distance; OTDR limit 0.2 dB; "
                                                                  "events matched within 2 % of the distance or 80 m")),
                 qPrintable(window.LblSummary->text()));
        {
            TArchive archive(settings);
            TJobTraceStore(archive.Connection()).SetClosureDistances(QStringLiteral("J"), kDistances);
        }

        TJobOtdr otdr;
        QList<TPositionState> states;
        {
            TArchive archive(settings);
            TArchiveJobSource source(archive.Connection());
            states = ReadPositions(source, QStringLiteral("J"));
            otdr = ReadJobOtdr(archive.Connection(), QStringLiteral("J"));
        }
        otdr.limitDb = 0.1;
        TFrmJobStatus status;
        status.Show(QStringLiteral("J"), states, OtdrLossesByPosition(states, otdr, TMatchSettings{}), 0.1);
        const TJobStatusModel *model = status.Model();
        const int column = model->OtdrColumn(1310);
        QCOMPARE(column, TJobStatusModel::kWhyColumn + 1);
        QCOMPARE(model->columnCount(), column + 1);
        int c3 = -1;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->Shown().at(row).position == TJobPosition{QStringLiteral("C3"), 1, 1})
                c3 = row;
        QVERIFY(c3 >= 0);
        QCOMPARE(model->index(c3, column).data().toString(), QStringLiteral("0.100 / 0.120 = 0.110 fail"));
        QVERIFY(status.LblCounts->text().contains(QLatin1String("1310 nm: 2 pass, 1 fail")));

        // Retire...: the trace stays, listed as retired, and can be retired
        // no further.
        window.TblTraces->selectRow(0);
        QVERIFY(window.BtnRetire->isEnabled());
        window.Retire(window.Model()->Traces().at(0).id, QStringLiteral("bad shot"));
        QCOMPARE(window.Model()->rowCount(), 2);
        QCOMPARE(m->index(0, TJobTracesModel::Standing).data().toString(), QStringLiteral("retired"));
        QVERIFY(m->index(0, TJobTracesModel::File).data(Qt::ToolTipRole).toString().contains(QLatin1String("bad shot")));
        QCOMPARE(m->index(1, TJobTracesModel::Standing).data().toString(), QStringLiteral("decides"));
        QVERIFY2(window.LblSummary->text().contains(QLatin1String("(0 superseded, 1 retired)")),
                 qPrintable(window.LblSummary->text()));
        window.TblTraces->selectRow(0);
        QVERIFY(!window.BtnRetire->isEnabled());
    }
};

QTEST_MAIN(TstOtdrJobs)
#include "tst_otdrjobs.moc"
