// The archive as the records table's source: for the same record files it
// shows what the folder shows (rows, order in every column both ways,
// filters, summary, histogram, exports), on both back ends; the table
// window works on it, asking on a worker thread; a failing or locked server
// is shown, not thrown, and never holds the window; an export is one
// snapshot.
#include "ArchiveRecordSource.h"
#include "ArchiveSnapshot.h"
#include "ArchiveSupport.h"
#include "FolderRecordSource.h"
#include "ReportExporter.h"
#include "ReportSupport.h"
#include "TFrmRecordsTable.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {

// Records that exercise every ordering rule: names that read as numbers or
// differ only in case, values that are numbers, text or blank, a date-time
// that is no time, a GBK name, and generated everyday splices.
void WriteFixture(const QString &dir)
{
    WriteGeneratedRecords(dir, 120);
    WriteRecordFile(dir, "7", "2014/03/07 12:00:00", {{"EstimationLoss", "0.04dB"}});
    WriteRecordFile(dir, "10", "2014/03/07 12:00:00", {{"EstimationLoss", ""}, {"FiberType", "mm"}});
    WriteRecordFile(dir, "abc", "2014/03/08 09:00:00", {{"FiberType", "MM"}, {"EstimationLoss", "0.50"}});
    WriteRecordFile(dir, "ABC", "2014/03/08 09:00:00", {{"FiberType", ""}, {"Arc2Strength", "strong"}});
    WriteRecordFile(dir, "\xb9\xe2\xcf\xcb", "2014/03/09 07:00:00", {{"FiberType", "\xb9\xe2"}});
    WriteRecordFile(dir, "under_score", "2014/03/09 07:30:00");
    WriteRawFile(dir, "no time.txt", RecordFileText("no time", "soon"));
    WriteRawFile(dir, "list_2014-03-10_08-15.txt", RecordFileText("list", "2013/01/01 00:00:00"));
}

QStringList Shown(const QList<TReportRow> &rows, bool withNote)
{
    QStringList lines;
    for (const TReportRow &row : rows) {
        QStringList cells{QString::fromLatin1(row.Key().toHex())};
        for (int c = 0; c < (withNote ? ReportColumn::Count : ReportColumn::Note); ++c)
            cells << row.Text(c);
        lines << cells.join(QLatin1Char('|'));
    }
    return lines;
}

QList<QPair<QString, TReportFilter>> Filters()
{
    QList<QPair<QString, TReportFilter>> filters;
    filters.append({QStringLiteral("none"), {}});
    TReportFilter f;
    f.text = QStringLiteral("a");
    filters.append({QStringLiteral("text"), f});
    f = {};
    f.onlyFailing = true;
    filters.append({QStringLiteral("failing"), f});
    f = {};
    f.from = QDateTime(QDate(2014, 3, 8), QTime(0, 0), Qt::UTC);
    f.to = QDateTime(QDate(2014, 3, 9), QTime(23, 59, 59), Qt::UTC);
    filters.append({QStringLiteral("dates"), f});
    f = {};
    f.fiberType = QStringLiteral("MM");
    filters.append({QStringLiteral("fiber type"), f});
    f.onlyFailing = true;
    f.from = QDateTime(QDate(2014, 3, 7), QTime(12, 0), Qt::UTC);
    filters.append({QStringLiteral("all of them"), f});
    return filters;
}

} // namespace

class TstArchiveSource : public QObject
{
    Q_OBJECT

    IsolatedHome m_home;
    ArchiveBackends m_backends;
    TempFolder m_folder;
    TFolderRecordSource m_folderSource;

    void backends() { ArchiveBackends::AddRows(); }

    // A fresh archive holding the fixture folder.
    bool imported(TArchiveSettings &settings)
    {
        QFETCH(QString, backend);
        if (!m_backends.Fresh(backend, settings))
            return false;
        TArchive archive(settings);
        return archive.ImportFolder(m_folder.path()).stored == m_folderSource.TotalCount();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError()));
        WriteFixture(m_folder.path());
        m_folderSource.LoadDirectory(m_folder.path());
    }

    void sameAsTheFolder_data() { backends(); }
    void sameAsTheFolder()
    {
        TArchiveSettings settings;
        QVERIFY(imported(settings));
        TArchiveSnapshotSource archive(settings);
        for (const auto &[name, filter] : Filters()) {
            QCOMPARE(archive.RowCount(filter), m_folderSource.RowCount(filter));
            for (int column = -1; column < ReportColumn::Count; ++column) {
                for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                    const TReportSort sort{column, order};
                    const QStringList expected = Shown(m_folderSource.Rows(filter, sort, 0, 1000), true);
                    const QStringList got = Shown(archive.Rows(filter, sort, 0, 1000), true);
                    if (got != expected) {
                        for (int i = 0; i < qMin(got.size(), expected.size()); ++i)
                            if (got[i] != expected[i])
                                qWarning("row %d:\n  archive %s\n  folder  %s", i, qPrintable(got[i]),
                                         qPrintable(expected[i]));
                        QFAIL(qPrintable(QStringLiteral("filter %1, column %2, order %3").arg(name).arg(column).arg(order)));
                    }
                }
            }
            // Pages of the archive's order join up to the whole.
            const TReportSort byLoss{ReportColumn::OfParam(1), Qt::AscendingOrder};
            QCOMPARE(Shown(archive.Rows(filter, byLoss, 0, 7) + archive.Rows(filter, byLoss, 7, 1000), true),
                     Shown(m_folderSource.Rows(filter, byLoss, 0, 1000), true));

            const TReportSummary a = archive.Summary(filter);
            const TReportSummary f = m_folderSource.Summary(filter);
            QCOMPARE(a.count, f.count);
            QCOMPARE(a.pass, f.pass);
            QCOMPARE(a.fail, f.fail);
            QCOMPARE(a.unknown, f.unknown);
            QCOMPARE(a.lossCount, f.lossCount);
            QVERIFY(qAbs(a.lossMean - f.lossMean) < 1e-9);
            QCOMPARE(a.lossMedian, f.lossMedian);
            QCOMPARE(a.lossMin, f.lossMin);
            QCOMPARE(a.lossMax, f.lossMax);
            QCOMPARE(a.fiberTypes, f.fiberTypes);
            QCOMPARE(a.lossThreshold, f.lossThreshold);
            QCOMPARE(a.lossThresholdKinds, f.lossThresholdKinds);
            QCOMPARE(a.first, f.first);
            QCOMPARE(a.last, f.last);
            QCOMPARE(SummaryText(a), SummaryText(f));
            const THistogramBins bins = HistogramBinsFor(f);
            QCOMPARE(archive.HistogramCounts(filter, bins), m_folderSource.HistogramCounts(filter, bins));
        }

        // The same CSV, byte for byte.
        for (const auto &[name, filter] : Filters()) {
            QBuffer fromArchive, fromFolder;
            fromArchive.open(QIODevice::WriteOnly);
            fromFolder.open(QIODevice::WriteOnly);
            ExportRecords(archive, QStringLiteral("csv"), filter, fromArchive);
            ExportFolder(m_folder.path(), QStringLiteral("csv"), filter, fromFolder);
            QCOMPARE(fromArchive.data(), fromFolder.data());
        }
    }

    // Records whose name and date-time match but whose bytes differ show
    // side by side, each with a note saying so.
    void conflictsNoted_data() { backends(); }
    void conflictsNoted()
    {
        TArchiveSettings settings;
        QVERIFY(imported(settings));
        {
            TArchive archive(settings);
            TReportFilter first;
            first.text = QStringLiteral("R00001");
            const QByteArray dateTime = archive.Page(first, {}, 0, 1).constFirst().record.DateTime;
            TRecordOrigin origin;
            origin.fileName = "R00001_copy.txt";
            const QByteArray other = RecordFileText("R00001", dateTime, {{"Arc1Time", "301"}});
            QCOMPARE(archive.Store(other, origin), StoreOutcome::Conflict);
        }
        TArchiveSnapshotSource archive(settings);
        TReportFilter filter;
        filter.text = QStringLiteral("R00001");
        const QList<TReportRow> rows = archive.Rows(filter, {}, 0, 10);
        QCOMPARE(rows.size(), 2);
        for (const TReportRow &row : rows)
            QCOMPARE(row.Note(), ArchiveConflictNote());
        filter.text = QStringLiteral("R00002");
        QVERIFY(!archive.Rows(filter, {}, 0, 10).constFirst().HasNote());
    }

    // The records table window, unchanged, on the archive: what the worker
    // answers shows, and matches the folder.
    void tableWindowOnTheArchive_data() { backends(); }
    void tableWindowOnTheArchive()
    {
        TArchiveSettings settings;
        QVERIFY(imported(settings));
        TArchiveRecordSource archive(settings);
        TFrmRecordsTable onArchive(&archive);
        TFrmRecordsTable onFolder(&m_folderSource);
        onArchive.show();
        const auto answered = [&] { return WaitUntil([&] { return !archive.Asking(); }); };
        QVERIFY(WaitUntil([&] { return onArchive.Model()->rowCount() == m_folderSource.TotalCount(); }));
        QVERIFY(answered());
        QCOMPARE(onArchive.LblSummary->text(), onFolder.LblSummary->text());
        onArchive.ChkOnlyFailing->setChecked(true);
        onFolder.ChkOnlyFailing->setChecked(true);
        onArchive.ApplyFilter();
        onFolder.ApplyFilter();
        QVERIFY(onFolder.Model()->rowCount() > 0);
        QVERIFY(WaitUntil([&] { return onArchive.Model()->rowCount() == onFolder.Model()->rowCount(); }));
        QVERIFY(answered());
        QCOMPARE(onArchive.LblSummary->text(), onFolder.LblSummary->text());
        onArchive.Model()->sort(ReportColumn::OfParam(1), Qt::DescendingOrder);
        onFolder.Model()->sort(ReportColumn::OfParam(1), Qt::DescendingOrder);
        const auto sameOrder = [&] {
            for (int row = 0; row < onFolder.Model()->rowCount(); ++row)
                if (onArchive.Model()->RowAt(row).Key() != onFolder.Model()->RowAt(row).Key())
                    return false;
            return true;
        };
        QVERIFY(WaitUntil(sameOrder));

        // A record archived later shows after Refresh.
        QSignalSpy changed(&archive, &TRecordSource::Changed);
        {
            TArchive writer(settings);
            TRecordOrigin origin;
            origin.fileName = "late_2014-03-20 10-00-00.txt";
            writer.Store(RecordFileText("late", "2014/03/20 10:00:00", {{"EstimationLoss", "0.90"}}), origin);
        }
        archive.Refresh();
        QCOMPARE(changed.size(), 1);
        QVERIFY(WaitUntil([&] { return onArchive.Model()->rowCount() == onFolder.Model()->rowCount() + 1; }));
    }

    // The server goes away, or another session locks the table, under the
    // table window: the window goes on answering at once, shows what it
    // knew with a note saying what failed, and shows the records again
    // after Refresh once the server is back. An export fails as a whole.
    void failingServerNeverHoldsTheWindow()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        TArchive{settings}.ImportFolder(m_folder.path());
        TArchiveRecordSource archive(settings);
        TFrmRecordsTable window(&archive);
        window.show();
        QVERIFY(WaitUntil([&] { return window.Model()->rowCount() == m_folderSource.TotalCount(); }));

        {
            HeldArchiveLock lock(settings, server);
            QVERIFY2(lock.Held(), qPrintable(lock.Error()));
            archive.Refresh();
            window.ChkOnlyFailing->setChecked(true);
            window.ApplyFilter();
            // Back already, while the question waits on the lock.
            QVERIFY2(archive.Asking(), "the window waited for the locked table");
            QVERIFY(WaitUntil([&] { return archive.Busy().startsWith(QLatin1String("Asking")); }));
            QVERIFY(window.LblSummary->text().startsWith(QLatin1String("Asking")));
            QVERIFY(WaitUntil([&] { return archive.Busy().contains(QLatin1String("busy")); }, 20000));
            QVERIFY(window.LblSummary->text().contains(QLatin1String("busy")));
        }
        window.ChkOnlyFailing->setChecked(false);
        window.ApplyFilter();

        const auto restart = qScopeGuard([&] {
            if (!server->running())
                server->start();
        });
        server->stop();
        archive.Refresh();
        QVERIFY(WaitUntil([&] { return archive.Busy().contains(settings.database); }, 20000));
        QCOMPARE(window.Model()->rowCount(), m_folderSource.TotalCount()); // what it knew
        QVERIFY(window.LblSummary->text().contains(settings.database));

        const QString path = m_backends.Folder() + QStringLiteral("/export.csv");
        QVERIFY_THROWS_EXCEPTION(EAppError, TArchiveSnapshotSource{settings});
        QVERIFY(!QFileInfo::exists(path));

        QVERIFY2(server->start(), qPrintable(server->error()));
        archive.Refresh();
        QVERIFY(WaitUntil([&] { return !archive.Asking() && archive.Busy().isEmpty(); }));
        QCOMPARE(window.Model()->rowCount(), m_folderSource.TotalCount());
    }

    // An export reads one snapshot: records stored while it is written are
    // neither in it nor counted, and none shows twice.
    void exportIsOneSnapshot_data() { backends(); }
    void exportIsOneSnapshot()
    {
        TArchiveSettings settings;
        QVERIFY(imported(settings));
        TArchiveSnapshotSource snapshot(settings);
        const int before = snapshot.RowCount({});
        const QList<TReportRow> firstPage = snapshot.Rows({}, {}, 0, 50);
        {
            // Records whose names sort first: with pages read at different
            // moments, the rows of the first page would show again.
            TArchive writer(settings);
            QList<TArchiveInput> batch;
            for (int i = 0; i < 60; ++i) {
                const QByteArray name = "0early" + QByteArray::number(i);
                batch.append({RecordFileText(name, "2014/03/01 10:00:00"), {name + ".txt", {}, {}, {}}});
            }
            writer.StoreBatch(batch);
        }
        QList<TReportRow> all = firstPage + snapshot.Rows({}, {}, 50, 100000);
        QCOMPARE(all.size(), before);
        QCOMPARE(snapshot.Summary({}).count, before);
        QSet<QByteArray> keys;
        for (const TReportRow &row : all)
            keys.insert(row.Key());
        QCOMPARE(keys.size(), before);
        QCOMPARE(TArchiveSnapshotSource(settings).RowCount({}), before + 60);
    }
};

QTEST_MAIN(TstArchiveSource)
#include "tst_archivesource.moc"
