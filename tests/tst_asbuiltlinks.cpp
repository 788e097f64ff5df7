// The job's OTDR traces in the as-built package and the link report, on both
// back ends (an SQLite file and a real PostgreSQL server started once for
// this program): a fibre traced from both ends, its figures worked by hand;
// each trace in traces/ byte for byte and in the manifest, the one a later
// trace superseded under traces/history/; links.pdf through pdftotext and
// the workbook's sheet "Links"; the link budget set by the command line and
// the window's dialog, and kept; an archive of version 8 upgraded.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSchema.h"
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "JobStore.h"
#include "JobTraceStore.h"
#include "OtdrTestSupport.h"
#include "PackageContent.h"
#include "PackageVerify.h"
#include "PackageWriter.h"
#include "TFrmOtdrMeasuring.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kJob = QStringLiteral("J");
constexpr double kLengthM = 4000;
constexpr quint32 kTakenS = 1767000000;

// Fibre K1:1 runs from the exchange (A) through closure Z1 at 1,000 m and
// closure A1 at 2,500 m to its B end at 4,000 m: by name A1 comes first, by
// route Z1. It passes closure M1 uncut (express): no splice of its route.
QList<TPlanRow> Plan()
{
    return {{{QStringLiteral("A1"), 1, 1}, {QStringLiteral("K1"), 1, QStringLiteral("K2"), 1}, PlanType::Splice},
            {{QStringLiteral("Z1"), 1, 1}, {QStringLiteral("K1"), 1, QStringLiteral("K3"), 1}, PlanType::Splice},
            {{QStringLiteral("M1"), 1, 1}, {QStringLiteral("K1"), 1, QStringLiteral("K4"), 1}, PlanType::Express}};
}

// A trace of K1:1 from one end: the losses in the order it meets Z1 and A1
// (from B: A1 first), and the loss end to end its file states.
TSorTrace Trace(TTraceDirection direction, double atZ1, double atA1, double totalDb, int wavelengthNm = 1310,
                quint32 takenS = kTakenS)
{
    const bool fromA = direction == TTraceDirection::AToB;
    // Off by a few metres, as a real trace is.
    QList<TMadeEvent> events{{(fromA ? 1000 : kLengthM - 2500) + 7, fromA ? atZ1 : atA1, 0},
                             {(fromA ? 2500 : kLengthM - 1000) + 7, fromA ? atA1 : atZ1, 0},
                             {kLengthM, 0, -14, true}};
    TSorTrace trace = MadeTrace(2, events, kLengthM, 2.0, wavelengthNm);
    trace.fixed.dateTime = takenS;
    trace.keyEvents->totalLoss = static_cast<qint32>(std::lround(totalDb * 1000));
    TSorGeneral &g = trace.EditGeneral();
    g.cableId = "K1";
    g.fibreId = "1";
    return trace;
}

// The hand-worked fixture. Limit 0.08 dB per splice; budget 0.35 dB/km +
// 0.1 dB per splice + 2 connectors x 0.5 dB.
//   Z1: A to B 0.050, B to A 0.070: average (0.050 + 0.070) / 2 = 0.060, pass
//   A1: A to B 0.120, B to A 0.080: average (0.120 + 0.080) / 2 = 0.100, fail
//   budget of the 4 km link with its 2 splices:
//       4.0 x 0.35 + 2 x 0.1 + 2 x 0.5 = 1.400 + 0.200 + 1.000 = 2.600 dB
//   1310 nm from A: 2.000 dB of 2.600 pass; from B: 2.700 dB of 2.600 fail
//   1550 nm from A only: 1.500 dB of 2.600 pass; its splices "A to B only"
// An earlier 1310 nm trace from A (0.300 at Z1), taken a day before, is
// superseded by the re-test.
struct TFixture
{
    QByteArray early, fromA, fromB, fromA1550;
};

TFixture Fixture()
{
    return {WriteSor(Trace(TTraceDirection::AToB, 0.300, 0.120, 2.300, 1310, kTakenS - 86400)),
            WriteSor(Trace(TTraceDirection::AToB, 0.050, 0.120, 2.000)),
            WriteSor(Trace(TTraceDirection::BToA, 0.070, 0.080, 2.700)),
            WriteSor(Trace(TTraceDirection::AToB, 0.020, 0.030, 1.500, 1550))};
}

TLinkBudget Budget()
{
    TLinkBudget budget;
    budget.perKmDb = 0.35;
    budget.perSpliceDb = 0.1;
    budget.connectors = 2;
    budget.connectorDb = 0.5;
    return budget;
}

QString Sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

struct TRun
{
    int status = -1;
    QByteArray out;
};

TRun Run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

QStringList FilesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

} // namespace

class TstAsBuiltLinks : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    // The job with its plan, closures' distances, limit, budget and the
    // fixture's traces, each tied by hand (fibre and direction).
    bool tracedJob(TArchiveSettings &settings, const TFixture &fixture)
    {
        QFETCH(QString, backend);
        if (!m_backends.Fresh(backend, settings))
            return false;
        TArchive archive(settings);
        TJobStore(archive.Connection()).CreateJob(kJob, {});
        TJobStore(archive.Connection()).ImportPlan(kJob, Plan());
        TJobTraceStore store(archive.Connection());
        store.SetClosureDistances(kJob, {{QStringLiteral("Z1"), 1000}, {QStringLiteral("A1"), 2500}});
        store.SetOtdrLimit(kJob, 0.08);
        store.SetLinkBudget(kJob, Budget());
        QTemporaryDir dir;
        const QList<QPair<QByteArray, TTraceDirection>> files{{fixture.early, TTraceDirection::AToB},
                                                               {fixture.fromA, TTraceDirection::AToB},
                                                               {fixture.fromB, TTraceDirection::BToA},
                                                               {fixture.fromA1550, TTraceDirection::AToB}};
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("trace%1.sor").arg(i));
            WriteBytes(path, files.at(i).first);
            TTraceImportOptions options;
            options.hand = {QStringLiteral("K1"), 1, files.at(i).second};
            const QList<TTraceImported> imported = store.Import(kJob, {path}, options);
            if (imported.size() != 1 || imported.first().outcome != TraceImportOutcome::Stored) {
                qWarning("trace %lld not stored: %s", qint64(i), qPrintable(imported.value(0).error));
                return false;
            }
        }
        return true;
    }

private slots:
    void initTestCase() { QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError())); }

    void linkReport_data() { ArchiveBackends::AddRows(); }
    void linkReport()
    {
        TArchiveSettings settings;
        const TFixture fixture = Fixture();
        QVERIFY(tracedJob(settings, fixture));
        TArchive archive(settings);
        TArchiveJobSource source(archive.Connection());
        const TAsBuiltJob job = ReadAsBuiltJob(source, kJob);
        const TLinkReport &report = job.links;
        QCOMPARE(report.budget, Budget());
        QCOMPARE(report.wavelengths, (QList<int>{1310, 1550}));
        QCOMPARE(report.links.size(), 1);
        const TLink &link = report.links.first();
        QCOMPARE(link.Name(), QStringLiteral("K1 fibre 1"));

        // Along the route, not by name; the express fibre is no splice.
        QCOMPARE(link.splices.size(), 2);
        QCOMPARE(link.splices.at(0).position.closure, QStringLiteral("Z1"));
        QCOMPARE(link.splices.at(1).position.closure, QStringLiteral("A1"));
        const QStringList cells1310{OtdrCellText(*FindSpliceFigure(link.splices.at(0), 1310)),
                                    OtdrCellText(*FindSpliceFigure(link.splices.at(1), 1310))};
        QCOMPARE(cells1310, (QStringList{QStringLiteral("0.050 / 0.070 = 0.060 pass"),
                                         QStringLiteral("0.120 / 0.080 = 0.100 fail")}));
        QCOMPARE(OtdrCellText(*FindSpliceFigure(link.splices.at(1), 1550)), QStringLiteral("0.030 / - A to B only"));

        struct TExpected
        {
            TTraceDirection direction;
            int nm;
            double total;
            TLinkVerdict verdict;
            const char *cell;
        };
        const QList<TExpected> expected{
            {TTraceDirection::AToB, 1310, 2.0, TLinkVerdict::Pass, "2.000 dB of 2.600 pass"},
            {TTraceDirection::BToA, 1310, 2.7, TLinkVerdict::Fail, "2.700 dB of 2.600 fail"},
            {TTraceDirection::AToB, 1550, 1.5, TLinkVerdict::Pass, "1.500 dB of 2.600 pass"}};
        QCOMPARE(link.ends.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const TLinkEnd &end = link.ends.at(i);
            const TExpected &want = expected.at(i);
            QCOMPARE(end.direction, want.direction);
            QCOMPARE(end.wavelengthNm, want.nm);
            QVERIFY(qAbs(end.lengthM - kLengthM) < 1);
            QVERIFY(end.totalLossDb && qAbs(*end.totalLossDb - want.total) < 1e-9);
            QVERIFY(end.budgetDb && qAbs(*end.budgetDb - 2.6) < 1e-3);
            QCOMPARE(end.verdict, want.verdict);
            QCOMPARE(LinkEndCellText(&end), QString::fromLatin1(want.cell));
        }
        // The superseded trace judges nothing.
        QVERIFY(link.Failed());
        QVERIFY(!FindLinkEnd(link, TTraceDirection::BToA, 1550));
        QCOMPARE(report.SummaryText(), QStringLiteral("1 traced fibre, 1 over its budget"));

        // One closure's package: the route still runs through both closures,
        // and its budget counts both splices.
        const TLink one = ReadAsBuiltJob(source, kJob, QStringLiteral("Z1")).links.links.value(0);
        QCOMPARE(one.splices.size(), 2);
        const TLinkEnd fromB = one.ends.value(1);
        QCOMPARE(LinkEndCellText(&fromB), QStringLiteral("2.700 dB of 2.600 fail"));

        // One figure a link, and no budget.
        TJobOtdr otdr = ReadJobOtdr(archive.Connection(), kJob);
        otdr.budget = TLinkBudget{2.5};
        QCOMPARE(LinkEndCellText(&BuildLinkReport(job.states, job.otdr.byPosition, otdr).links.first().ends.first()),
                 QStringLiteral("2.000 dB of 2.500 pass"));
        otdr.budget = {};
        QCOMPARE(LinkEndCellText(&BuildLinkReport(job.states, job.otdr.byPosition, otdr).links.first().ends.first()),
                 QStringLiteral("2.000 dB, no budget"));
    }

    // Every trace byte for byte, where its name says what it measured; the
    // superseded one under history/; all in the manifest, which
    // `sha256sum -c` and `package verify` check; links.pdf and the sheet
    // "Links" tell the link report.
    void tracesInThePackage_data() { ArchiveBackends::AddRows(); }
    void tracesInThePackage()
    {
        TArchiveSettings settings;
        const TFixture fixture = Fixture();
        QVERIFY(tracedJob(settings, fixture));
        QTemporaryDir out;
        const QString folder = out.filePath(QStringLiteral("pkg"));
        TArchive archive(settings);
        archive.Connection().BeginSnapshot();
        TArchiveJobSource source(archive.Connection());
        TArchiveRecordBytes records(archive.Connection());
        const TPackageRequest request{kJob, {}, PackageFormat::Package, folder};
        const TPackageResult result = WriteAsBuilt(source, records, request);
        QCOMPARE(result.traces, 4);
        QVERIFY2(PackageResultText(request, result).contains(QStringLiteral("4 OTDR traces")),
                 qPrintable(PackageResultText(request, result)));

        const QStringList files = FilesUnder(folder);
        QStringList traces = files.filter(QRegularExpression(QStringLiteral("^traces/")));
        const QStringList history = traces.filter(QRegularExpression(QStringLiteral("^traces/history/")));
        QCOMPARE(history.size(), 1);
        QVERIFY2(history.first().startsWith(QStringLiteral("traces/history/K1/F001/K1 F001 A-B 1310nm 2025-12-28 ")) &&
                     history.first().endsWith(QStringLiteral(" superseded.sor")),
                 qPrintable(history.first()));
        const QMap<QString, QByteArray> expected{
            {QStringLiteral("traces/K1/F001/K1 F001 A-B 1310nm.sor"), fixture.fromA},
            {QStringLiteral("traces/K1/F001/K1 F001 B-A 1310nm.sor"), fixture.fromB},
            {QStringLiteral("traces/K1/F001/K1 F001 A-B 1550nm.sor"), fixture.fromA1550},
            {history.first(), fixture.early}};
        traces.sort();
        QCOMPARE(traces, QStringList(expected.keys()));
        const QByteArray manifest = ReadFile(QDir(folder).filePath(QStringLiteral("MANIFEST.sha256")));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QVERIFY2(ReadFile(QDir(folder).filePath(it.key())) == it.value(), qPrintable(it.key()));
            QVERIFY2(manifest.contains((Sha256(it.value()) + QStringLiteral("  ") + it.key()).toUtf8()),
                     qPrintable(it.key()));
        }
        QVERIFY(manifest.contains(" links.pdf\n"));
        const TRun checked = Run(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("MANIFEST.sha256")}, folder);
        QVERIFY2(checked.status == 0, checked.out.constData());
        const TPackageVerifyResult verified = VerifyPackage(folder);
        QVERIFY2(verified.findings.isEmpty(), qPrintable(verified.findings.join(QLatin1Char('\n'))));
        const QByteArray info = ReadFile(QDir(folder).filePath(QStringLiteral("package-info.txt")));
        QVERIFY2(info.contains("traces in effect: 3\ntraces in history: 1\n"), info.constData());

        const TRun pdf = Run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-layout"), QDir(folder).filePath(QStringLiteral("links.pdf")), QStringLiteral("-")});
        QCOMPARE(pdf.status, 0);
        const QString text = QString::fromUtf8(pdf.out);
        for (const char *wanted :
             {"Link report - job J", "0.35 dB/km + 0.1 dB per splice + 2 connectors x 0.5 dB", "1 traced fibre, 1 over its budget",
              "0.050 / 0.070 = 0.060 pass", "0.120 / 0.080 = 0.100 fail", "0.030 / - A to B only",
              "2.000 dB of 2.600 pass", "2.700 dB of 2.600 fail", "1.500 dB of 2.600 pass", "Page 1 of 1"})
            QVERIFY2(text.contains(QString::fromLatin1(wanted)), qPrintable(QStringLiteral("%1 not in:\n%2").arg(wanted, text)));
        QVERIFY2(text.indexOf(QStringLiteral("0.060 pass")) < text.indexOf(QStringLiteral("0.100 fail")), qPrintable(text));

        // As a zip, the same files under the same names.
        const QString zip = out.filePath(QStringLiteral("pkg.zip"));
        WriteAsBuilt(source, records, {kJob, {}, PackageFormat::Package, zip});
        const TRun tested = Run(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
        QVERIFY2(tested.status == 0, tested.out.constData());
        for (const QString &path : expected.keys())
            QVERIFY2(tested.out.contains(path.toUtf8()), qPrintable(path));

        const QString book = QDir(folder).filePath(QStringLiteral("splice-matrix.xlsx"));
        const TRun sheets = Run(QStringLiteral("unzip"), {QStringLiteral("-p"), book, QStringLiteral("xl/workbook.xml")});
        QVERIFY2(sheets.out.contains("name=\"Links\""), sheets.out.constData());
        // Closures A1, M1 and Z1, Summary, then Links.
        const TRun sheet = Run(QStringLiteral("unzip"), {QStringLiteral("-p"), book, QStringLiteral("xl/worksheets/sheet5.xml")});
        for (const char *wanted : {"end to end, B to A", "<v>2.7</v>", "<v>2.6", "A to B only"})
            QVERIFY2(sheet.out.contains(wanted), qPrintable(QStringLiteral("%1 not in the sheet").arg(wanted)));
    }

    // Set by the command line, kept, shown; one figure or the parts, never
    // both; a wrong figure named and nothing changed.
    void budgetByCommandLine_data() { ArchiveBackends::AddRows(); }
    void budgetByCommandLine()
    {
        QFETCH(QString, backend);
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.FreshSaved(home, backend, settings));
        QVERIFY(RunCli({"job", "new", "J"}).status == 0);
        struct TStep
        {
            QStringList arguments;
            int status;
            const char *said; // on standard output, or standard error when it fails
            const char *kept; // the budget's text afterwards
        };
        const QList<TStep> steps{
            {{}, 0, "link budget none", "none"},
            {{"--per-km", "0.35", "--per-splice", "0.1", "--connectors", "2x0.5"}, 0,
             "0.35 dB/km + 0.1 dB per splice + 2 connectors x 0.5 dB", "0.35 dB/km + 0.1 dB per splice + 2 connectors x 0.5 dB"},
            {{}, 0, "0.35 dB/km + 0.1 dB per splice + 2 connectors x 0.5 dB", "0.35 dB/km + 0.1 dB per splice + 2 connectors x 0.5 dB"},
            {{"--link", "5", "--per-km", "0.3"}, 2, "not more than one", "0.35 dB/km + 0.1 dB per splice + 2 connectors x 0.5 dB"},
            {{"--connectors", "2x"}, 2, "\"2x\" gives no connectors", "0.35 dB/km + 0.1 dB per splice + 2 connectors x 0.5 dB"},
            {{"--per-km", "-1"}, 2, "--per-km: \"-1\"", "0.35 dB/km + 0.1 dB per splice + 2 connectors x 0.5 dB"},
            {{"--per-km", "0.3", "--connectors", "1.2"}, 0, "0.3 dB/km + 0 dB per splice + 1.2 dB for connectors",
             "0.3 dB/km + 0 dB per splice + 1.2 dB for connectors"},
            {{"--link", "5"}, 0, "5 dB a link", "5 dB a link"},
            {{"--none"}, 0, "link budget none", "none"},
        };
        for (const TStep &step : steps) {
            const CliResult r = RunCli(QStringList{"job", "budget", "J"} + step.arguments);
            QVERIFY2(r.status == step.status, Said(r));
            QVERIFY2((step.status == 0 ? r.out : r.err).contains(step.said), Said(r));
            TArchive archive(settings);
            QCOMPARE(ReadJobOtdr(archive.Connection(), kJob).budget.Text(), QString::fromLatin1(step.kept));
        }
    }

    // The window's dialog shows the budget in force, gives back what is
    // typed, refuses one figure and parts at once; stored with the limit.
    void budgetInTheWindow_data() { ArchiveBackends::AddRows(); }
    void budgetInTheWindow()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        TArchive archive(settings);
        TJobStore(archive.Connection()).CreateJob(kJob, {});
        TJobStore(archive.Connection()).ImportPlan(kJob, Plan());
        TJobTraceStore(archive.Connection()).SetLinkBudget(kJob, Budget());
        const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(kJob);

        TFrmOtdrMeasuring dialog(job, ReadJobOtdr(archive.Connection(), kJob), TMatchSettings{});
        QCOMPARE(dialog.EdtBudgetPerKm->text(), QStringLiteral("0.35"));
        QCOMPARE(dialog.EdtBudgetConnectors->text(), QStringLiteral("2x0.5"));
        QVERIFY(dialog.EdtBudgetLink->text().isEmpty());
        dialog.EdtBudgetLink->setText(QStringLiteral("6"));
        QVERIFY_THROWS_EXCEPTION(EAppError, dialog.Measuring());
        for (QLineEdit *edit : {dialog.EdtBudgetPerKm, dialog.EdtBudgetPerSplice, dialog.EdtBudgetConnectors})
            edit->clear();
        const TOtdrMeasuring measuring = dialog.Measuring();
        QCOMPARE(measuring.budget, TLinkBudget{6.0});
        TJobTraceStore(archive.Connection()).SetOtdrMeasuring(kJob, 0.1, {}, measuring.budget);
        const TJobOtdr kept = ReadJobOtdr(archive.Connection(), kJob);
        QCOMPARE(kept.budget.Text(), QStringLiteral("6 dB a link"));
        QCOMPARE(kept.limitDb, std::optional<double>(0.1));
    }

    // An archive of version 8: no budget, and each trace kept gets the
    // loss end to end its own file's bytes say.
    void upgradeFromVersion8_data() { ArchiveBackends::AddRows(); }
    void upgradeFromVersion8()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        {
            TArchiveConnection c(settings);
            UpgradeArchiveSchema(c, 8);
            c.Exec(QStringLiteral("INSERT INTO jobs (name, limit_loss, limit_angle, created_by, created_pc, "
                                  "created_at_ms) VALUES ('J', NULL, NULL, 'a', 'pc', 1)"));
            const QVariant job = c.Scalar(QStringLiteral("SELECT id FROM jobs WHERE name = 'J'"));
            const QList<QPair<QByteArray, QByteArray>> rows{
                {"one", WriteSor(Trace(TTraceDirection::AToB, 0.05, 0.12, 2.345))}, {"cut", "not a trace"}};
            for (const auto &[name, bytes] : rows)
                c.Exec(QStringLiteral("INSERT INTO job_traces (job_id, digest, file_name, cable_id, fibre_id, "
                                      "location_a, location_b, wavelength_nm, length_m, events, tied_by_hand, "
                                      "imported_by, imported_pc, imported_at_ms, file_bytes) VALUES (?, ?, ?, '', '', "
                                      "'', '', 1310, 4000, '', 0, 'a', 'pc', 1, ?)"),
                       {job, name, QString::fromLatin1(name + ".sor"), bytes});
        }
        TArchive archive(settings);
        QCOMPARE(archive.Status().schemaVersion, kArchiveSchemaVersion);
        const TJobOtdr otdr = ReadJobOtdr(archive.Connection(), kJob);
        QVERIFY(!otdr.budget.IsSet());
        QCOMPARE(otdr.traces.size(), 2);
        QCOMPARE(otdr.traces.at(0).totalLossDb, std::optional<double>(2.345));
        QVERIFY(!otdr.traces.at(1).totalLossDb);
    }
};

QTEST_MAIN(TstAsBuiltLinks)
#include "tst_asbuiltlinks.moc"
