// The splice matrix and the job's figures: the colour of every fibre number
// in both built-in schemes; the statistics of a small job worked out by
// hand; "job stats" through the real command line; the matrix window and
// the dashboard offscreen on a real archive (an SQLite file and a real
// PostgreSQL server), following a new placement as the writer stores it.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveRecordPlacements.h"
#include "ArchiveRecordSource.h"
#include "ArchiveSupport.h"
#include "ArchiveWriter.h"
#include "AsBuiltWindows.h"
#include "CommandLineSupport.h"
#include "JobArchiveEvents.h"
#include "JobMenu.h"
#include "JobStatistics.h"
#include "JobStatusReport.h"
#include "JobStore.h"
#include "ReportMenu.h"
#include "SpliceMatrixModel.h"
#include "TFrmJobDashboard.h"
#include "TFrmRecordsTable.h"
#include "TFrmSpliceMatrix.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QSet>
#include <QTableView>
#include <QTreeView>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

const QString kJob = QStringLiteral("J");

// ---- The statistics' fixture ----

// An attempt by technician and splicer on a day of May 2024 (0: the record
// has no date-time; it was placed at noon on the 3rd), with its loss.
TAttempt Made(const QString &technician, const QString &splicer, int day, std::optional<double> loss,
              SpliceResult result)
{
    TAttempt a;
    a.placement.technician = technician;
    a.placement.splicer = splicer;
    a.placement.atMs = QDateTime(QDate(2024, 5, 3), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    if (day > 0)
        a.recordTimeMs = QDateTime(QDate(2024, 5, day), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();
    a.judgement.EstimationLoss = loss;
    a.judgement.Result = result;
    return a;
}

TPositionState At(const QString &closure, int slot, PositionStatus status, const QList<TAttempt> &newestFirst,
                  PlanType type = PlanType::Splice)
{
    TPositionState s;
    s.position = {closure, 1, slot};
    s.plan = TPlanRow{s.position, {}, type};
    s.status = status;
    s.attempts = newestFirst;
    return s;
}

// Two closures: C1 S2 spliced again by Bob after Ada's failed splice, C1
// S3 still to splice; C2 S1 cannot be judged (no loss), C2 S2 spliced twice
// by Ada (the first record without a date-time), C2 S3 fails, C2 S4 express.
QList<TPositionState> Fixture()
{
    const auto pass = SpliceResult::Pass, fail = SpliceResult::Fail, unknown = SpliceResult::Unknown;
    return {At("C1", 1, PositionStatus::Pass, {Made("Ada", "FS-1", 1, 0.02, pass)}),
            At("C1", 2, PositionStatus::Pass, {Made("Bob", "FS-2", 2, 0.04, pass), Made("Ada", "FS-1", 1, 0.30, fail)}),
            At("C1", 3, PositionStatus::Planned, {}),
            At("C2", 1, PositionStatus::Unknown, {Made("Bob", "FS-2", 2, std::nullopt, unknown)}),
            At("C2", 2, PositionStatus::Pass, {Made("Ada", "FS-2", 3, 0.08, pass), Made("Ada", "FS-1", 0, 0.06, pass)}),
            At("C2", 3, PositionStatus::Fail, {Made("Bob", "FS-2", 2, 0.20, fail)}),
            At("C2", 4, PositionStatus::Express, {}, PlanType::Express)};
}

bool Near(const std::optional<double> &value, double expected)
{
    return value && std::abs(*value - expected) < 1e-9;
}

// ---- The archive's fixture ----

QByteArray Record(int n, const QByteArray &loss)
{
    return RecordBytes("R" + QByteArray::number(n), "2024/05/0" + QByteArray::number(n) + " 10:00:00",
                       Params({{"EstimationLoss", loss}}));
}

QByteArray FileName(const QByteArray &bytes)
{
    const TCdtInfo record = ParseRecordText(bytes);
    return RecordFileName(record.Name, record.DateTime);
}

TJobEvent Placed(const QByteArray &bytes, const TJobPosition &at, const QString &technician)
{
    TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
    e.record = TJobRecordRef::FromFile(bytes, FileName(bytes));
    e.point.position = at;
    e.point.fibres = {QStringLiteral("K1"), at.slot + 12, QStringLiteral("K2"), at.slot};
    e.technician = technician;
    return e;
}

// A job with a plan of C1 T1 S1-S3 (K1 fibres 13-15 to K2 fibres 1-3) and
// C2 T1 S1: R1 passes at C1 S1, R2 failed at C1 S2 and R3 spliced it
// again, R5 is placed at C2 S1.
void FillJob(TArchive &archive)
{
    TJobStore store(archive.Connection());
    store.CreateJob(kJob, {0.10, std::nullopt});
    QList<TPlanRow> plan;
    for (int slot = 1; slot <= 3; ++slot)
        plan.append({{QStringLiteral("C1"), 1, slot}, {QStringLiteral("K1"), slot + 12, QStringLiteral("K2"), slot}});
    plan.append({{QStringLiteral("C2"), 1, 1}, {QStringLiteral("K1"), 1, QStringLiteral("K2"), 1}});
    store.ImportPlan(kJob, plan);
    QList<QByteArray> events;
    const QList<std::tuple<QByteArray, TJobPosition, QString>> placed{
        {Record(1, "0.02"), {"C1", 1, 1}, "Ada"},
        {Record(2, "0.30"), {"C1", 1, 2}, "Ada"},
        {Record(3, "0.04"), {"C1", 1, 2}, "Bob"},
        {Record(5, "0.05"), {"C2", 1, 1}, "Bob"}};
    for (const auto &[bytes, at, technician] : placed) {
        archive.Store(bytes, {FileName(bytes), {}, {}, {}});
        events << Placed(bytes, at, technician).ToBytes();
    }
    StoreJobEvents(archive.Connection(), events);
}

// Records of the job's days that no position holds (R6 on the 5th, R7 on
// the 1st), and one of a day the job placed nothing on (R4 on the 4th).
QList<QByteArray> UnplacedRecords()
{
    return {RecordBytes("R6", "2024/05/05 11:00:00", Params({{"EstimationLoss", "0.03"}})),
            RecordBytes("R7", "2024/05/01 11:00:00", Params({{"EstimationLoss", "0.03"}})), Record(4, "0.03")};
}

// The tree's row of a slot of tray 1, column by column.
QStringList SlotRow(const TSpliceMatrixModel &model, int slot)
{
    const QModelIndex tray = model.index(0, 0);
    QStringList cells;
    for (int c = 0; c < TSpliceMatrixModel::ColumnCount; ++c)
        cells << model.index(slot - 1, c, tray).data().toString();
    return cells;
}

} // namespace

class TstSpliceMatrix : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    void backends() { ArchiveBackends::AddRows(); }
    bool fresh(TArchiveSettings &settings)
    {
        QFETCH(QString, backend);
        return m_backends.Fresh(backend, settings);
    }

private slots:
    void initTestCase() { QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError())); }

    // Every fibre of a tube in both schemes, and the tubes past the
    // twelfth: TIA-598 stripes 13-24 black (black itself yellow).
    void fibreColours_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<int>("perTube");
        QTest::addColumn<QStringList>("fibres");
        QTest::newRow("TIA-598 1-24") << int(ColourScheme::Tia598) << 24
                                      << QStringList{"blue",          "orange",       "green",        "brown",
                                                     "slate",         "white",        "red",          "black",
                                                     "yellow",        "violet",       "rose",         "aqua",
                                                     "blue/black",    "orange/black", "green/black",  "brown/black",
                                                     "slate/black",   "white/black",  "red/black",    "black/yellow",
                                                     "yellow/black",  "violet/black", "rose/black",   "aqua/black"};
        QTest::newRow("IEC 60304 1-12") << int(ColourScheme::Iec60304) << 12
                                        << QStringList{"red",   "green",  "blue",      "yellow", "white",  "grey",
                                                       "brown", "violet", "turquoise", "black",  "orange", "pink"};
    }
    void fibreColours()
    {
        QFETCH(int, scheme);
        QFETCH(int, perTube);
        QFETCH(QStringList, fibres);
        TJobCable cable;
        cable.scheme = ColourScheme(scheme);
        cable.fibresPerTube = perTube;
        cable.fibreCount = 288;
        for (int n = 1; n <= fibres.size(); ++n) {
            const TFibreColours colours = FibreColours(cable, n);
            QCOMPARE(colours.fibreColour, fibres.at(n - 1));
            QCOMPARE(colours.tube, 1);
            const TColourSwatch swatch = SwatchOf(colours.fibreColour);
            QCOMPARE(swatch.striped, colours.fibreColour.contains(QLatin1Char('/')));
            QVERIFY2(swatch.fill != SwatchOf(QStringLiteral("no such colour")).fill, qPrintable(colours.fibreColour));
        }
        // Tubes count on in the same colours: fibre 14 of 12 a tube is in
        // the second tube, fibre 157 in the fourteenth.
        cable.fibresPerTube = 12;
        QCOMPARE(FibreColours(cable, 14).tube, 2);
        QCOMPARE(FibreColours(cable, 14).tubeColour, fibres.at(1));
        QCOMPARE(FibreColours(cable, 14).fibreColour, fibres.at(1));
        QCOMPARE(FibreColours(cable, 157).tube, 14);
        QCOMPARE(FibreColours(cable, 157).tubeColour,
                 cable.scheme == ColourScheme::Tia598 ? QStringLiteral("orange/black") : fibres.at(1));
        QCOMPARE(SwatchOf(QStringLiteral("black/yellow")).stripe, SwatchOf(QStringLiteral("yellow")).fill);
    }

    // Worked out by hand from the fixture; p95 by nearest rank (of three
    // losses, the largest; interpolation would give less). Ada's fail at C1
    // S2, which Bob spliced again, is Ada's re-splice (and FS-1's and the
    // 1st's), not Bob's; Bob delivered it. "delivered" losses are of the
    // newest attempts only.
    void statistics_data()
    {
        QTest::addColumn<int>("by");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("splices");
        QTest::addColumn<qint64>("positions");
        QTest::addColumn<QList<double>>("losses"); // mean, median, p95
        QTest::addColumn<double>("failRate");
        QTest::addColumn<double>("respliceRate");
        QTest::addColumn<qint64>("resplices");
        QTest::addColumn<qint64>("delivered");
        QTest::addColumn<QList<double>>("deliveredLosses"); // mean, median, p95
        const auto row = [](StatsBy by, const char *name, qint64 splices, qint64 positions, QList<double> losses,
                            double fail, double resplice, qint64 resplices, qint64 delivered,
                            QList<double> deliveredLosses) {
            QTest::addRow("%s %s", qPrintable(StatsByText(by)), name)
                << int(by) << QString::fromUtf8(name) << splices << positions << losses << fail << resplice
                << resplices << delivered << deliveredLosses;
        };
        row(StatsBy::Technician, "Ada", 4, 3, {0.115, 0.07, 0.30}, 0.25, 2.0 / 3, 2, 2, {0.05, 0.05, 0.08});
        row(StatsBy::Technician, "Bob", 3, 3, {0.12, 0.12, 0.20}, 1.0 / 3, 0, 0, 3, {0.12, 0.12, 0.20});
        row(StatsBy::Splicer, "FS-1", 3, 3, {0.38 / 3, 0.06, 0.30}, 1.0 / 3, 2.0 / 3, 2, 1, {0.02, 0.02, 0.02});
        row(StatsBy::Splicer, "FS-2", 4, 4, {0.32 / 3, 0.08, 0.20}, 0.25, 0, 0, 4, {0.32 / 3, 0.08, 0.20});
        row(StatsBy::Day, "2024-05-01", 2, 2, {0.16, 0.16, 0.30}, 0.5, 0.5, 1, 1, {0.02, 0.02, 0.02});
        row(StatsBy::Day, "2024-05-02", 3, 3, {0.12, 0.12, 0.20}, 1.0 / 3, 0, 0, 3, {0.12, 0.12, 0.20});
        row(StatsBy::Day, "2024-05-03", 2, 1, {0.07, 0.07, 0.08}, 0, 1, 1, 1, {0.08, 0.08, 0.08});
        row(StatsBy::Closure, "C1", 3, 2, {0.12, 0.04, 0.30}, 1.0 / 3, 0.5, 1, 2, {0.03, 0.03, 0.04});
        row(StatsBy::Closure, "C2", 4, 3, {0.34 / 3, 0.08, 0.20}, 0.25, 1.0 / 3, 1, 3, {0.14, 0.14, 0.20});
    }
    void statistics()
    {
        QFETCH(int, by);
        QFETCH(QString, name);
        const QList<TSpliceFigures> figures = SpliceStatistics(Fixture(), StatsBy(by));
        QStringList names;
        for (const TSpliceFigures &f : figures)
            names << f.name;
        const qsizetype i = names.indexOf(name);
        QVERIFY2(i >= 0, qPrintable(names.join(QLatin1Char(','))));
        QCOMPARE(names.size(), StatsBy(by) == StatsBy::Day ? 3 : 2);
        QVERIFY(std::is_sorted(names.cbegin(), names.cend()));
        const TSpliceFigures &f = figures.at(i);
        QTEST(f.splices, "splices");
        QTEST(f.positions, "positions");
        QTEST(f.resplices, "resplices");
        QTEST(f.delivered, "delivered");
        QFETCH(QList<double>, losses);
        QFETCH(QList<double>, deliveredLosses);
        QFETCH(double, failRate);
        QFETCH(double, respliceRate);
        const auto same = [](const QList<std::optional<double>> &got, const QList<double> &want) {
            for (qsizetype k = 0; k < want.size(); ++k)
                if (!Near(got.at(k), want.at(k)))
                    return false;
            return true;
        };
        QVERIFY2(same({f.meanLossDb, f.medianLossDb, f.p95LossDb}, losses),
                 qPrintable(SpliceFiguresLines({f}, StatsBy(by))));
        QVERIFY2(same({f.deliveredMeanLossDb, f.deliveredMedianLossDb, f.deliveredP95LossDb}, deliveredLosses),
                 qPrintable(SpliceFiguresLines({f}, StatsBy(by))));
        QVERIFY2(Near(f.failRate, failRate), qPrintable(QString::number(f.failRate)));
        QVERIFY2(Near(f.respliceRate, respliceRate), qPrintable(QString::number(f.respliceRate)));
    }

    // What each technician may bill per day, by hand from the fixture: Ada
    // completed C1 S1 at the first attempt on the 1st, where her fail at
    // C1 S2 is a re-splice she caused; Bob completed C1 S2 by a re-splice
    // he made; on the 3rd Ada re-spliced her own C2 S2 (the first attempt,
    // with no date-time, placed that day). Unknown and failing positions
    // are not completed.
    void billableDays()
    {
        QStringList got;
        for (const TBillableDay &d : BillableDays(Fixture()))
            got << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                       .arg(d.technician, d.day)
                       .arg(d.attempts)
                       .arg(d.completed)
                       .arg(d.completedFirstTime)
                       .arg(d.resplicesMade)
                       .arg(d.resplicesCaused);
        QCOMPARE(got, (QStringList{"Ada 2024-05-01 2 1 1 0 1", "Ada 2024-05-03 2 1 0 1 1", "Bob 2024-05-02 3 1 0 1 0"}));
        // An attempt passing where the plan has no splice is no completed position.
        QList<TPositionState> extra{Fixture().at(0)};
        extra.first().status = PositionStatus::Extra;
        QCOMPARE(BillableDays(extra).first().completed, 0);
        QVERIFY(BillableDaysCsv(BillableDays(Fixture()))
                    .startsWith("\xEF\xBB\xBFtechnician,day,attempts,completed,completed_first_time,resplices_made,"
                                "resplices_caused\r\nAda,2024-05-01,2,1,1,0,1\r\n"));
    }

    // Why a position is what it is, in the words of the status CSV's last
    // column: the limit a fail exceeds and whose it is, what kept one from
    // being judged, a record where the plan wants no splice; nothing for a
    // pass or a position still to splice.
    void statusWhy_data()
    {
        QTest::addColumn<QList<double>>("numbers"); // loss, its threshold, left, right angle, its threshold; -1: none
        QTest::addColumn<QList<double>>("jobLimit"); // loss, angle; -1: none
        QTest::addColumn<bool>("archived");
        QTest::addColumn<int>("plan"); // PlanType, or -1 for no plan row
        QTest::addColumn<QString>("why");
        const QList<double> good{0.02, 0.10, 0.5, 0.5, 1.5}, none{-1, -1};
        QTest::newRow("pass") << good << none << true << int(PlanType::Splice) << QString();
        QTest::newRow("loss above the job's limit")
            << QList<double>{0.12, 0.15, 0.5, 0.5, 1.5} << QList<double>{0.1, -1} << true << int(PlanType::Splice)
            << QStringLiteral("loss 0.12 dB above the job's limit 0.10 dB");
        QTest::newRow("angles above the record's limit")
            << QList<double>{0.125, 0.10, 1.6, 2, 1.5} << none << true << int(PlanType::Splice)
            << QStringLiteral("loss 0.125 dB above the record's limit 0.10 dB; left cleave angle 1.6\u00B0 above the "
                              "record's limit 1.5\u00B0; right cleave angle 2.0\u00B0 above the record's limit 1.5\u00B0");
        QTest::newRow("no loss") << QList<double>{-1, 0.10, 0.5, 0.5, 1.5} << none << true << int(PlanType::Splice)
                                 << QStringLiteral("the record gives no loss");
        QTest::newRow("no limit") << QList<double>{0.02, -1, 0.5, 0.5, -1} << QList<double>{-1, 1.0} << true
                                  << int(PlanType::Splice)
                                  << QStringLiteral("no loss limit: neither the record nor the job sets one");
        QTest::newRow("not archived") << QList<double>{-1, -1, -1, -1, -1} << none << false << int(PlanType::Splice)
                                      << QStringLiteral("record not in the archive");
        QTest::newRow("no plan row") << good << none << true << -1
                                     << QStringLiteral("placed where the plan has no splice");
        QTest::newRow("express") << good << none << true << int(PlanType::Express)
                                 << QStringLiteral("placed where the plan has no splice (express)");
    }
    void statusWhy()
    {
        QFETCH(QList<double>, numbers);
        QFETCH(QList<double>, jobLimit);
        QFETCH(bool, archived);
        QFETCH(int, plan);
        QFETCH(QString, why);
        const auto given = [](double v) { return v < 0 ? std::nullopt : std::optional<double>(v); };
        TSpliceJudgement read;
        read.EstimationLoss = given(numbers.at(0));
        read.LossThreshold = given(numbers.at(1));
        read.LeftFiberCleaveAngle = given(numbers.at(2));
        read.RightFiberCleaveAngle = given(numbers.at(3));
        read.CleaveAngleThreshold = given(numbers.at(4));
        TAttempt a = Made(QStringLiteral("Ada"), QStringLiteral("FS-1"), 1, read.EstimationLoss, SpliceResult::Unknown);
        a.archived = archived;
        a.judgement = JudgeSpliceNumbers(read, {given(jobLimit.at(0)), given(jobLimit.at(1))});
        TJobDefinition job;
        job.planned = true;
        if (plan >= 0)
            job.plan.append({{QStringLiteral("C1"), 1, 1}, {}, PlanType(plan)});
        job.Index();
        a.placement.point.position = {QStringLiteral("C1"), 1, 1};
        const QList<TPositionState> states = PositionStates(job, {a});
        QCOMPARE(states.size(), 1);
        QCOMPARE(PositionStatusWhy(states.first()), why);
        const QStringList fields = JobStatusFields(states.first());
        QCOMPARE(fields.mid(fields.size() - 3), (QStringList{"Ada", "FS-1", why}));
        // Still to splice: nothing to say.
        QCOMPARE(PositionStatusWhy(PositionStates(job, {}).value(0)), QString());
    }

    // Done of those to splice: express positions need none.
    void closureProgress()
    {
        const QList<TClosureProgress> progress = ClosureProgress(Fixture());
        QCOMPARE(progress.size(), 2);
        const auto text = [](const TClosureProgress &p) {
            return QStringLiteral("%1 %2 %3 %4 %5").arg(p.closure).arg(p.planned).arg(p.done).arg(p.fails).arg(p.unknown);
        };
        QCOMPARE(text(progress.at(0)), QStringLiteral("C1 3 2 0 0"));
        QCOMPARE(text(progress.at(1)), QStringLiteral("C2 3 1 1 1"));
        QVERIFY(!SpliceStatistics({}, StatsBy::Technician).size());
        QCOMPARE(StatsByOf(QStringLiteral("splicer")), std::optional<StatsBy>(StatsBy::Splicer));
        QVERIFY(!StatsByOf(QStringLiteral("week")));
    }

    // "job stats" as scripts call it: CSV with the name first, text for a
    // person, and a usage error for a grouping it does not know.
    void statsCommand()
    {
        IsolatedHome home;
        home.writeIni(kNoPacing);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        settings.Save();
        {
            TArchive archive(settings);
            FillJob(archive);
        }
        const CliResult csv = RunCli({"job", "stats", "J", "--format", "csv"});
        QVERIFY2(csv.status == 0, csv.err.constData());
        // R2, Ada's fail at C1 S2, is her re-splice; Bob's R3 delivered it.
        QCOMPARE(csv.out, QByteArray("\xEF\xBB\xBF"
                                     "technician,splices,positions,mean_loss_db,median_loss_db,p95_loss_db,fail_rate,"
                                     "resplice_rate,resplices,delivered,delivered_mean_loss_db,delivered_median_loss_db,"
                                     "delivered_p95_loss_db\r\n"
                                     "Ada,2,2,0.160,0.160,0.300,0.5000,0.5000,1,1,0.020,0.020,0.020\r\n"
                                     "Bob,2,2,0.045,0.045,0.050,0.0000,0.0000,0,2,0.045,0.045,0.050\r\n"));
        const CliResult byClosure = RunCli({"job", "stats", "J", "--by", "closure", "--format", "csv"});
        QVERIFY2(byClosure.out.contains("\r\nC1,3,2,0.120,0.040,0.300,0.3333,0.5000,1,2,0.030,0.030,0.040\r\nC2,1,1,"),
                 byClosure.out.constData());
        const CliResult billable = RunCli({"job", "stats", "J", "--by", "technician-day", "--format", "csv"});
        QVERIFY2(billable.status == 0, billable.err.constData());
        QCOMPARE(billable.out, QByteArray("\xEF\xBB\xBF"
                                          "technician,day,attempts,completed,completed_first_time,resplices_made,"
                                          "resplices_caused\r\n"
                                          "Ada,2024-05-01,1,1,1,0,0\r\n"
                                          "Ada,2024-05-02,1,0,0,0,1\r\n"
                                          "Bob,2024-05-03,1,1,0,1,0\r\n"
                                          "Bob,2024-05-05,1,1,1,0,0\r\n"));
        const CliResult billableText = RunCli({"job", "stats", "J", "--by", "technician-day"});
        QVERIFY2(billableText.out.startsWith("technician") && billableText.out.contains("re-splices caused"),
                 billableText.out.constData());
        const CliResult text = RunCli({"job", "stats", "J", "--by", "day"});
        QVERIFY2(text.status == 0 && text.out.startsWith("day") && text.out.contains("2024-05-02")
                     && text.out.contains("100.0 %"),
                 text.out.constData());
        const CliResult bad = RunCli({"job", "stats", "J", "--by", "week"});
        QVERIFY2(bad.status == 2 && bad.err.contains("week"), bad.err.constData());
        const CliResult missing = RunCli({"job", "stats", "Nope"});
        QVERIFY2(missing.status == 1 && missing.err.contains("Nope"), missing.err.constData());
    }

    // The records table knows the job: the job and position each archived
    // record is placed at, read on a worker thread, and "Not placed" for
    // the records of the job's days that no position holds; a folder's
    // rows are matched the same way by the snapshot the table read.
    void recordsTableKnowsTheJob_data() { backends(); }
    void recordsTableKnowsTheJob()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        QList<TReportRow> folderRows;
        {
            TArchive archive(settings);
            FillJob(archive);
            for (const QByteArray &bytes : UnplacedRecords())
                archive.Store(bytes, {FileName(bytes), {}, {}, {}});
            for (int n : {1, 2, 3, 5})
                folderRows << TReportRow::FromRecord(FileName(Record(n, "0")), ParseRecordText(Record(n, "0")));
            for (const QByteArray &bytes : UnplacedRecords())
                folderRows << TReportRow::FromRecord(FileName(bytes), ParseRecordText(bytes));
        }
        TArchiveRecordSource source(settings);
        TFrmRecordsTable table(&source);
        QVERIFY(!table.ChkNotPlaced->isEnabled());
        table.SetArchive(settings);
        table.SetJob(kJob);
        QVERIFY(table.ChkNotPlaced->isEnabled());
        table.show();
        const TRecordsTableModel &model = *table.Model();
        QCOMPARE(model.headerData(TRecordsTableModel::JobColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Job"));
        QCOMPARE(model.headerData(TRecordsTableModel::PositionColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Position"));
        // Each shown row as "record: job position".
        const auto shown = [&] {
            QStringList rows;
            for (int r = 0; r < model.rowCount(); ++r)
                rows << QStringLiteral("%1: %2 %3")
                            .arg(model.index(r, ReportColumn::File).data().toString(),
                                 model.index(r, TRecordsTableModel::JobColumn).data().toString(),
                                 model.index(r, TRecordsTableModel::PositionColumn).data().toString())
                            .trimmed();
            return rows;
        };
        const QStringList all{"R1: J C1 T1 S1", "R2: J C1 T1 S2", "R3: J C1 T1 S2", "R4:",
                              "R5: J C2 T1 S1", "R6:",            "R7:"};
        QVERIFY2(WaitUntil([&] { return shown() == all; }, 20000), qPrintable(shown().join(QLatin1Char('\n'))));

        table.ChkNotPlaced->setChecked(true);
        const QStringList notPlaced{"R6:", "R7:"};
        QVERIFY2(WaitUntil([&] { return shown() == notPlaced; }, 20000), qPrintable(shown().join(QLatin1Char('\n'))));

        // The folder's rows, by the snapshot the table read.
        TReportFilter filter = table.FilterFromWidgets();
        QVERIFY(filter.placements);
        QStringList matched;
        for (const TReportRow &row : folderRows)
            if (MatchesFilter(row, filter))
                matched << row.Text(ReportColumn::File);
        QCOMPARE(matched, (QStringList{"R6", "R7"}));

        // No job open: the filter is off again.
        table.SetJob(QString());
        QVERIFY(!table.ChkNotPlaced->isChecked() && !table.ChkNotPlaced->isEnabled());
        QVERIFY2(WaitUntil([&] { return shown() == all; }, 20000), qPrintable(shown().join(QLatin1Char('\n'))));
    }

    // In the main window the table follows the job the Job menu opens, and
    // shows a record placed from it once the writer has stored it.
    void recordsTableFollowsTheOpenJob()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        WindowFixture f;
        f.home.writeIni(kNoPacing);
        settings.Save();
        QDir().mkpath(f.home.recDir());
        for (const QByteArray &bytes : {Record(1, "0.02"), UnplacedRecords().at(1)}) // R1 and R7, both of the 1st
            WriteBytes(f.RecPath(FileName(bytes)), bytes);
        TFrmMain window(f.folders());
        window.ReportMenu->ShowRecordsTable();
        TFrmRecordsTable *table = window.ReportMenu->RecordsTable();
        QVERIFY(!table->ChkNotPlaced->isEnabled());
        TJobMenu &jobs = *window.JobMenu;
        jobs.CreateJob(kJob, {});
        QCOMPARE(table->Job(), kJob);
        QVERIFY(table->ChkNotPlaced->isEnabled());
        const TRecordsTableModel &model = *table->Model();
        QVERIFY(WaitUntil([&] { return model.rowCount() == 2; }));
        jobs.SetPosition({{"C1", 1, 1}, {"K1", 1, "K2", 1}});
        table->TblRecords->selectRow(0);
        jobs.PlaceSelected();
        QVERIFY(WaitUntil(
            [&] { return model.index(0, TRecordsTableModel::PositionColumn).data().toString() == "C1 T1 S1"; }, 20000));
        QCOMPARE(model.index(0, TRecordsTableModel::JobColumn).data().toString(), kJob);
        table->ChkNotPlaced->setChecked(true);
        QVERIFY(WaitUntil([&] { return model.rowCount() == 1; }));
        QCOMPARE(model.index(0, ReportColumn::File).data().toString(), QStringLiteral("R7"));
        QVERIFY2(f.errors.messages.isEmpty(), qPrintable(f.errors.messages.join('\n')));
    }

    // Both windows are in the Job menu, each reached by a key no other item
    // of the menu takes.
    void jobMenuKeys()
    {
        WindowFixture f;
        f.home.writeIni("[Archive]\nEnabled=0\n");
        TFrmMain window(f.folders());
        const TJobMenu &jobs = *window.JobMenu;
        QCOMPARE(jobs.MISpliceMatrix->text(), QStringLiteral("Splice matrix(&M)"));
        QCOMPARE(jobs.MIJobDashboard->text(), QStringLiteral("Job dashboard(&D)"));
        QSet<QChar> keys;
        for (const QAction *action : jobs.MIJob->actions()) {
            const qsizetype amp = action->text().indexOf(QLatin1Char('&'));
            if (amp < 0)
                continue;
            const QChar key = action->text().at(amp + 1).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(action->text()));
            keys.insert(key);
        }
    }

    // The matrix window on a real archive: trays, rows with their fibres'
    // colours, status words and earlier attempts; a double-click shows the
    // record; a placement the writer stores shows at once; the dashboard
    // draws the same job.
    void matrixWindow_data() { backends(); }
    void matrixWindow()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        {
            TArchive archive(settings);
            FillJob(archive);
        }
        TArchiveWriter writer(settings);
        writer.SetEventStore(JobArchiveEvents());
        writer.Start();
        QWidget main;
        TAsBuiltWindows windows(&main);
        windows.SetArchive(settings, &writer);
        QByteArray viewed;
        windows.SetRecordViewer([&](const QByteArray &bytes) { viewed = bytes; });
        windows.ShowMatrix(kJob);
        TFrmSpliceMatrix *window = windows.MatrixWindow();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->LstClosures->count(), 2);
        QCOMPARE(window->LstClosures->currentItem()->text(), QStringLiteral("C1"));
        const TSpliceMatrixModel &model = *window->Model();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Tray 1 (12 slots)"));
        QCOMPARE(model.rowCount(model.index(0, 0)), 3);
        QCOMPARE(SlotRow(model, 1),
                 (QStringList{"1", "K1", "2 orange", "13 blue", "K2", "1 blue", "1 blue", "0.02", "pass", "1", "Ada",
                              "", "2024-05-01 10:00:00", "pass"}));
        QCOMPARE(SlotRow(model, 2).mid(7), (QStringList{"0.04", "pass", "2", "Bob", "", "2024-05-03 10:00:00", "pass"}));
        QCOMPARE(SlotRow(model, 3).at(TSpliceMatrixModel::Status), QStringLiteral("planned"));
        // R2, the failed first attempt, under its slot.
        const QModelIndex slot2 = model.index(1, 0, model.index(0, 0));
        QCOMPARE(model.rowCount(slot2), 1);
        QCOMPARE(model.index(0, TSpliceMatrixModel::CableA, slot2).data().toString(),
                 QStringLiteral("R2_2024-05-02 10-00-00"));
        QCOMPARE(model.index(0, TSpliceMatrixModel::Verdict, slot2).data().toString(), QStringLiteral("fail"));
        QVERIFY(!model.index(1, TSpliceMatrixModel::Status, model.index(0, 0)).data(Qt::BackgroundRole).isNull());

        emit window->TreeMatrix->doubleClicked(model.index(0, TSpliceMatrixModel::Loss, slot2));
        QCOMPARE(viewed, Record(2, "0.30"));

        // A record placed now, at C1 S3, through the writer.
        const QByteArray r4 = Record(4, "0.50");
        writer.Submit(r4, FileName(r4), QStringLiteral("/rec"));
        writer.SubmitJobEvents({Placed(r4, {"C1", 1, 3}, QStringLiteral("Cy")).ToBytes()});
        QVERIFY(WaitUntil([&] { return SlotRow(model, 3).at(TSpliceMatrixModel::Status) == QLatin1String("fail"); },
                          10000));
        QCOMPARE(SlotRow(model, 3).at(TSpliceMatrixModel::Technician), QStringLiteral("Cy"));

        // Printed as the as-built PDF shows it (a printer writing a PDF
        // here, read back as text).
        QTemporaryDir paper;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(paper.filePath(QStringLiteral("C1.pdf")));
        windows.PrintClosureTo(QStringLiteral("C1"), printer);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {paper.filePath(QStringLiteral("C1.pdf")), QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(printed.contains(QStringLiteral("closure C1")) && printed.contains(QStringLiteral("0.50 Fail"))
                     && printed.contains(QStringLiteral("Spliced by")),
                 qPrintable(printed));

        window->LstClosures->setCurrentRow(1);
        QCOMPARE(window->Closure(), QStringLiteral("C2"));
        QCOMPARE(SlotRow(model, 1).at(TSpliceMatrixModel::FibreA), QStringLiteral("1 blue"));

        // A record placed where the plan has no position: an extra one.
        TArchive archive(settings);
        {
            const QByteArray extra = Record(8, "0.06");
            archive.Store(extra, {FileName(extra), {}, {}, {}});
            StoreJobEvents(archive.Connection(), {Placed(extra, {"C2", 1, 5}, QStringLiteral("Cy")).ToBytes()});
        }
        windows.ShowDashboard(kJob);
        TFrmJobDashboard *dashboard = windows.DashboardWindow();
        QVERIFY(dashboard && dashboard->isVisible());
        const TDashboardFigures &figures = dashboard->View->Figures();
        QCOMPARE(figures.progress.size(), 2);
        QCOMPARE(figures.progress.first().fails, 1);
        // The dashboard's own read agrees with the counts the archive makes
        // and with the figures of every position, as job stats makes them.
        TArchiveJobSource source(archive.Connection());
        const QList<TClosureProgress> counted = ClosureProgress(source.Counts(kJob));
        QCOMPARE(figures.progress.size(), counted.size());
        for (qsizetype i = 0; i < counted.size(); ++i) {
            const TClosureProgress &got = figures.progress.at(i), &expected = counted.at(i);
            QCOMPARE(got.closure, expected.closure);
            QCOMPARE(QList<qint64>({got.planned, got.done, got.fails, got.unknown}),
                     QList<qint64>({expected.planned, expected.done, expected.fails, expected.unknown}));
        }
        const QList<TPositionState> states = ReadPositions(source, kJob);
        for (StatsBy by : {StatsBy::Technician, StatsBy::Splicer, StatsBy::Day}) {
            const QList<TSpliceFigures> expected = SpliceStatistics(states, by);
            const QList<TSpliceFigures> &got = by == StatsBy::Technician ? figures.byTechnician
                                               : by == StatsBy::Splicer  ? figures.bySplicer
                                                                         : figures.byDay;
            QCOMPARE(SpliceFiguresCsv(got, by), SpliceFiguresCsv(expected, by));
        }
        QCOMPARE(figures.byTechnician.size(), 3);
        QVERIFY(dashboard->View->minimumHeight() > 200);
        QVERIFY(!dashboard->View->grab().isNull());
    }
};

QTEST_MAIN(TstSpliceMatrix)
#include "tst_splicematrix.moc"
