// The job page's reads (JobPageReads) against what the package and the
// dashboard read from the whole ledger, on an SQLite file and a database of
// a PostgreSQL server the test starts: a job whose closures sort by number
// ("C2" before "C10"), with passing, failing and unknown splices, a
// re-splice that mended a fail and one that failed, extras (a spare
// position placed, a position the plan lacks) and positions not done. The
// page lists the first exceptions, counts all of them and draws the same
// map and figures.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "AsBuiltReads.h"
#include "CdtInfo.h"
#include "JobEvent.h"
#include "JobMap.h"
#include "pages/JobMapSvg.h"
#include "JobStore.h"
#include "PackageContent.h"
#include "TestSupport.h"
#include "WebServerSupport.h"
#include "pages/JobPageReads.h"
#include "pages/WebPageParts.h"
#include "pages/WebPages.h"

#include <QtTest>

#include <algorithm>

namespace {

const QString kJob = QStringLiteral("J");

TClosureChange At(const QString &name, double latitude, double longitude)
{
    TClosureChange change;
    change.name = name;
    change.coordinatesGiven = true;
    change.latitude = latitude;
    change.longitude = longitude;
    return change;
}

struct TPlaced
{
    QByteArray name;
    QByteArray dateTime; // empty: the record has none, its day is the placement's
    QByteArray loss;     // empty: the splice cannot be judged
    TJobPosition at;
    QString technician;
    QString splicer;
};

// Plan (limit 0.10 dB): C2 T1 S1-S4 splices and S5 spare, C10 T1 S1-S3
// splices, cable K2 through both. Placed, oldest first at each position.
void FillJob(TArchive &archive)
{
    TJobStore store(archive.Connection());
    store.CreateJob(kJob, {0.10, std::nullopt});
    const QString c2 = QStringLiteral("C2"), c10 = QStringLiteral("C10");
    QList<TPlanRow> plan;
    for (int slot = 1; slot <= 5; ++slot)
        plan.append({{c2, 1, slot},
                     {QStringLiteral("K1"), slot, QStringLiteral("K2"), slot},
                     slot == 5 ? PlanType::Spare : PlanType::Splice});
    for (int slot = 1; slot <= 3; ++slot)
        plan.append({{c10, 1, slot}, {QStringLiteral("K2"), slot, QStringLiteral("K3"), slot}});
    TPlanImportOptions options;
    options.closures = {At(c2, 52.10, 4.30), At(c10, 52.12, 4.33)};
    store.ImportPlan(kJob, plan, options);

    const QList<TPlaced> placed{
        {"R1", "2024/05/01 10:00:00", "0.02", {c2, 1, 1}, QStringLiteral("Ada"), QStringLiteral("S-1")},
        {"R2", "2024/05/01 11:00:00", "0.30", {c2, 1, 2}, QStringLiteral("Ada"), QStringLiteral("S-1")},
        {"R3", "2024/05/02 09:00:00", "0.04", {c2, 1, 2}, QStringLiteral("Bob"), QStringLiteral("S-2")},
        {"R4", "2024/05/02 10:00:00", "0.03", {c2, 1, 3}, QStringLiteral("Bob"), QStringLiteral("S-2")},
        {"R5", "2024/05/03 10:00:00", "0.25", {c2, 1, 3}, QStringLiteral("Ada"), QStringLiteral("S-1")},
        {"R6", "2024/05/03 11:00:00", "", {c2, 1, 4}, QStringLiteral("Ada"), QStringLiteral("S-1")},
        {"R7", "2024/05/03 12:00:00", "0.05", {c2, 1, 5}, QStringLiteral("Bob"), QStringLiteral("S-2")},
        {"R8", "2024/05/03 13:00:00", "0.06", {c2, 9, 1}, QStringLiteral("Bob"), QString()},
        {"R9", "2024/05/04 10:00:00", "0.40", {c10, 1, 1}, QString(), QStringLiteral("S-1")},
        {"R10", "", "0.04", {c10, 1, 3}, QStringLiteral("Ada"), QStringLiteral("S-2")},
        {"R11", "", "", {c10, 1, 3}, QStringLiteral("Bob"), QStringLiteral("S-2")}};
    QList<QByteArray> events;
    for (const TPlaced &p : placed) {
        const QByteArray bytes = RecordBytes(p.name, p.dateTime, Params({{"EstimationLoss", p.loss}}));
        const TCdtInfo record = ParseRecordText(bytes);
        const QByteArray fileName = RecordFileName(record.Name, record.DateTime);
        archive.Store(bytes, {fileName, {}, {}, {}});
        TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
        e.record = TJobRecordRef::FromFile(bytes, fileName);
        e.point.position = p.at;
        e.point.fibres = {QStringLiteral("K2"), p.at.slot, QStringLiteral("K3"), p.at.slot};
        e.technician = p.technician;
        e.splicer = p.splicer;
        events << e.ToBytes();
    }
    StoreJobEvents(archive.Connection(), events);
}

// Every exception as the package finds them from every position, in the
// page's order.
QList<TPackageException> LedgerExceptions(const QList<TPositionState> &states, const TMatrixOtdr &otdr)
{
    QList<TPackageException> all = PackageExceptions(states, otdr);
    std::stable_sort(all.begin(), all.end(), [](const TPackageException &a, const TPackageException &b) {
        return JobPageExceptionRank(a.kind) < JobPageExceptionRank(b.kind);
    });
    return all;
}

QStringList Lines(const QList<TPackageException> &exceptions)
{
    return PackageExceptionLines(exceptions);
}

QStringList Lines(const QList<TClosureProgress> &progress)
{
    QStringList lines;
    for (const TClosureProgress &p : progress)
        lines << QStringLiteral("%1 %2/%3 fails %4 unknown %5")
                     .arg(p.closure)
                     .arg(p.done)
                     .arg(p.planned)
                     .arg(p.fails)
                     .arg(p.unknown);
    return lines;
}

// What the page shows of each group, as text (the losses to 1 µdB: a sum
// made in another order may differ in its last bits).
QStringList Lines(const QList<TSpliceFigures> &figures)
{
    const auto db = [](const std::optional<double> &v) { return v ? QString::number(*v, 'f', 6) : QStringLiteral("-"); };
    QStringList lines;
    for (const TSpliceFigures &f : figures)
        lines << QStringLiteral("%1: %2 splices, %3 positions, mean %4, median %5, fail %6, re-spliced %7")
                     .arg(f.name)
                     .arg(f.splices)
                     .arg(f.positions)
                     .arg(db(f.meanLossDb), db(f.medianLossDb))
                     .arg(f.failRate, 0, 'f', 6)
                     .arg(f.respliceRate, 0, 'f', 6);
    return lines;
}

// The map as it was drawn from every position.
QString LedgerMapSvg(const TJobDefinition &definition, const QList<TPositionState> &states)
{
    TAsBuiltJob content;
    content.definition = definition;
    content.states = states;
    for (const TJobClosure &c : definition.closures) {
        TAsBuiltClosure closure{c.name, ClosureLocationText(c), {}};
        for (const TPositionState &s : states)
            if (s.position.closure == c.name)
                closure.states.append(s);
        content.closures.append(closure);
    }
    return JobMapSvg(BuildJobMap(content), [&](const QString &closure) { return ClosureUrl(kJob, closure); });
}

} // namespace

class TstWebJobPage : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

private slots:
    void sameAsLedger_data() { ArchiveBackends::AddRows(); }
    // The page's reads equal the whole ledger's: the first exceptions cut
    // within a kind and across kinds, all counted, the draft line, the
    // progress per closure, the figures and the map.
    void sameAsLedger()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        TArchive archive(settings);
        FillJob(archive);
        TArchiveConnection &c = archive.Connection();
        TArchiveJobSource source(c);
        TJobDefinition definition;
        const QList<TPositionState> states = ReadPositions(source, kJob, {}, &definition);
        const QList<TPackageException> all = LedgerExceptions(states, ReadMatrixOtdr(source, kJob, {}, states));
        QCOMPARE(PackageDraftText(all),
                 QStringLiteral("Draft: 1 position not done, 2 failing, 2 unknown, 2 extra")); // the fixture's kinds

        for (const qsizetype listed : {0, 1, 2, 3, 5, 200}) {
            const TJobPageContent read = ReadJobPageContent(c, kJob, listed);
            QCOMPARE(Lines(read.exceptions), Lines(all.mid(0, listed)));
            QCOMPARE(read.exceptionCount, all.size());
            QCOMPARE(read.draft, PackageDraftText(all));
        }
        const TJobPageContent read = ReadJobPageContent(c, kJob, 200);
        QCOMPARE(Lines(ClosureProgress(read.counts)), Lines(ClosureProgress(states)));
        const TDashboardFigures dashboard = ReadDashboardFigures(c, kJob);
        QCOMPARE(Lines(read.figures.byDay), Lines(dashboard.byDay));
        QCOMPARE(Lines(read.figures.byTechnician), Lines(dashboard.byTechnician));
        QCOMPARE(Lines(read.figures.bySplicer), Lines(dashboard.bySplicer));
        QCOMPARE(Lines(read.figures.byTechnician), Lines(SpliceStatistics(states, StatsBy::Technician)));

        TWebContext context{c, QStringLiteral("anna"), QByteArrayLiteral("token"), false};
        const QString page = JobPage(context, kJob).main;
        const QString svg = LedgerMapSvg(definition, states);
        QVERIFY(svg.contains(QStringLiteral("<circle")) && svg.contains(QStringLiteral("<polyline")));
        QVERIFY2(page.contains(svg), qPrintable(page));
    }
};

QTEST_MAIN(TstWebJobPage)
#include "tst_webjobpage.moc"
