// The archive as the records table's source: for the same record files it
// shows what the folder shows (rows, order in every column both ways,
// filters, summary, histogram, exports), on both back ends; the table
// window works on it; a failing server is shown, not thrown.
#include "ArchiveRecordSource.h"
#include "ArchiveSupport.h"
#include "FolderRecordSource.h"
#include "ReportExporter.h"
#include "ReportSupport.h"
#include "TFrmRecordsTable.h"
#include "TestSupport.h"

#include <QBuffer>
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
        TArchiveRecordSource archive(settings);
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
            ExportArchive(settings, QStringLiteral("csv"), filter, fromArchive);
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
            TArchiveFilter first;
            first.text = QStringLiteral("R00001");
            const QByteArray dateTime = archive.Page(first, {}, 0, 1).constFirst().record.DateTime;
            TRecordOrigin origin;
            origin.fileName = "R00001_copy.txt";
            const QByteArray other = RecordFileText("R00001", dateTime, {{"Arc1Time", "301"}});
            QCOMPARE(archive.Store(other, origin), StoreOutcome::Conflict);
        }
        TArchiveRecordSource archive(settings);
        TReportFilter filter;
        filter.text = QStringLiteral("R00001");
        const QList<TReportRow> rows = archive.Rows(filter, {}, 0, 10);
        QCOMPARE(rows.size(), 2);
        for (const TReportRow &row : rows)
            QCOMPARE(row.Note(), TArchiveRecordSource::ConflictNote());
        filter.text = QStringLiteral("R00002");
        QVERIFY(!archive.Rows(filter, {}, 0, 10).constFirst().HasNote());
    }

    // The records table window, unchanged, on the archive.
    void tableWindowOnTheArchive_data() { backends(); }
    void tableWindowOnTheArchive()
    {
        TArchiveSettings settings;
        QVERIFY(imported(settings));
        TArchiveRecordSource archive(settings);
        TFrmRecordsTable onArchive(&archive);
        TFrmRecordsTable onFolder(&m_folderSource);
        onArchive.show();
        QCOMPARE(onArchive.Model()->rowCount(), m_folderSource.TotalCount());
        QCOMPARE(onArchive.LblSummary->text(), onFolder.LblSummary->text());
        onArchive.ChkOnlyFailing->setChecked(true);
        onFolder.ChkOnlyFailing->setChecked(true);
        onArchive.ApplyFilter();
        onFolder.ApplyFilter();
        QVERIFY(onArchive.Model()->rowCount() > 0);
        QCOMPARE(onArchive.Model()->rowCount(), onFolder.Model()->rowCount());
        QCOMPARE(onArchive.LblSummary->text(), onFolder.LblSummary->text());
        onArchive.Model()->sort(ReportColumn::OfParam(1), Qt::DescendingOrder);
        onFolder.Model()->sort(ReportColumn::OfParam(1), Qt::DescendingOrder);
        for (int row = 0; row < onFolder.Model()->rowCount(); ++row)
            QCOMPARE(onArchive.Model()->RowAt(row).Key(), onFolder.Model()->RowAt(row).Key());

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
        QCOMPARE(onArchive.Model()->rowCount(), onFolder.Model()->rowCount() + 1);
    }

    // The server goes away under the table: it says so, shows nothing, and
    // comes back on Refresh. An export fails instead of writing part.
    void failingServerShownNotThrown()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        TArchive{settings}.ImportFolder(m_folder.path());
        TArchiveRecordSource archive(settings);
        QSignalSpy busy(&archive, &TRecordSource::BusyChanged);
        QCOMPARE(archive.RowCount({}), m_folderSource.TotalCount());
        server->stop();
        QCOMPARE(archive.RowCount({}), 0);
        QVERIFY(archive.Rows({}, {}, 0, 10).isEmpty());
        QCOMPARE(archive.Summary({}).count, 0);
        QVERIFY2(archive.Busy().contains(settings.database), qPrintable(archive.Busy()));
        QVERIFY(WaitUntil([&] { return !busy.isEmpty(); }));

        const QString path = m_backends.Folder() + QStringLiteral("/export.csv");
        QVERIFY_THROWS_EXCEPTION(EAppError, ExportArchiveToFile(settings, QStringLiteral("csv"), {}, path));
        QVERIFY(!QFileInfo::exists(path));

        QVERIFY2(server->start(), qPrintable(server->error()));
        archive.Refresh();
        QVERIFY(archive.Busy().isEmpty());
        QCOMPARE(archive.RowCount({}), m_folderSource.TotalCount());
    }
};

QTEST_MAIN(TstArchiveSource)
#include "tst_archivesource.moc"
