// Which rows the records table shows and in what order, the summary and the
// histogram bins over them, and the folder's rows following the record list
// through saves, deletions and another folder.
#include "AppError.h"
#include "ByteFiles.h"
#include "FolderRecordSource.h"
#include "RecordFileRows.h"
#include "ReportSupport.h"
#include "TFileList.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

// The sort cases depend on parameter 0 being FiberType and parameter 1 EstimationLoss: they change
// those keys in the record text and then sort by these columns.
const int kFiberType = ReportColumn::OfParam(0);
const int kLoss = ReportColumn::OfParam(1);

// Builds a row in memory, without a file on disk. Keys not named in changes keep defaults that
// pass (loss 0.02, threshold 0.10, fiber type SM), and with dateTime left empty the row's time can
// come only from the file name.
TReportRow Row(const QByteArray &fileName, const RecordValues &changes = {}, const QByteArray &dateTime = {})
{
    return RowFromFileBytes(fileName, RecordFileText("x", dateTime, changes), false);
}

QList<QByteArray> KeysOf(const QList<TReportRow> &rows)
{
    QList<QByteArray> keys;
    for (const TReportRow &row : rows)
        keys << row.Key();
    return keys;
}

// Takes the rows by value, so the caller's list keeps its order. std::sort is not stable, so the
// result is definite only because SortsBefore settles ties itself.
QList<QByteArray> Sorted(QList<TReportRow> rows, const TReportSort &sort)
{
    std::sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) { return SortsBefore(a, b, sort); });
    return KeysOf(rows);
}

// Row times are in UTC, so the filter limits are made in UTC too and the cases do not depend on
// the machine's time zone.
QDateTime Utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

} // namespace

// Lets a filter be a column type in filter_data. The macro has to stand outside any namespace and
// before that use.
Q_DECLARE_METATYPE(TReportFilter)

class TstReportQuery : public QObject
{
    Q_OBJECT
private slots:
    // Each case: rows, a column, and the keys in ascending order; the
    // descending order must be its exact reverse.
    void sortOrder_data()
    {
        QTest::addColumn<QList<TReportRow>>("rows");
        QTest::addColumn<int>("column");
        QTest::addColumn<QList<QByteArray>>("ascending");
        const auto loss = [](const char *value) { return RecordValues{{"EstimationLoss", value}}; };
        // The values run -1, 0.02, 0.1, 10, then "abc", then the empty cell. A plain text
        // comparison would put the empty one first.
        QTest::newRow("numbers as numbers, then text, then empty")
            << QList<TReportRow>{Row("a.txt", loss("0.1")), Row("b.txt", loss("")), Row("c.txt", loss("10")),
                                 Row("d.txt", loss("abc")), Row("e.txt", loss("-1")), Row("f.txt", loss("0.02"))}
            << kLoss << QList<QByteArray>{"e.txt", "f.txt", "a.txt", "c.txt", "d.txt", "b.txt"};
        const auto fiber = [](const char *value) { return RecordValues{{"FiberType", value}}; };
        QTest::newRow("text without regard to case")
            << QList<TReportRow>{Row("a.txt", fiber("sm")), Row("b.txt", fiber("MM")), Row("c.txt", fiber("Ds")),
                                 Row("d.txt", fiber("nz"))}
            << kFiberType << QList<QByteArray>{"c.txt", "b.txt", "d.txt", "a.txt"};
        // As text "9-05-00" would come after "10-22-31". The name e.txt holds no time, so its
        // record's own 09:30 places it between the two, and d.txt, with no time at all, goes last.
        QTest::newRow("date-time as time, not as text")
            << QList<TReportRow>{Row("a_2014-03-07_9-05-00.txt"), Row("b_2014-03-07_10-22-31.txt"),
                                 Row("c_2013-12-31_23-59-59.txt"), Row("d.txt"),
                                 Row("e.txt", {}, "2014/03/07 09:30:00")}
            << int(ReportColumn::DateTime)
            << QList<QByteArray>{"c_2013-12-31_23-59-59.txt", "a_2014-03-07_9-05-00.txt", "e.txt",
                                 "b_2014-03-07_10-22-31.txt", "d.txt"};
        // A loss of 0.5 is over the default threshold 0.10 and fails, "?" is no number and gives
        // unknown, and the two default rows pass and fall back on their names.
        QTest::newRow("result: failing first, then unknown, then passing")
            << QList<TReportRow>{Row("a.txt"), Row("b.txt", loss("0.5")), Row("c.txt", loss("?")), Row("d.txt")}
            << int(ReportColumn::Result) << QList<QByteArray>{"b.txt", "c.txt", "a.txt", "d.txt"};
        // 7 comes before 10 by value, where text order would put "10" first; A1 is not a number
        // and follows both.
        QTest::newRow("names that are numbers before other names")
            << QList<TReportRow>{Row("A1.txt"), Row("10.txt"), Row("7.txt")} << int(ReportColumn::File)
            << QList<QByteArray>{"7.txt", "10.txt", "A1.txt"};
        // All four rows hold the default fiber type, so the name alone decides. Names that differ
        // only in case still need a fixed order, here A.txt before a.txt.
        QTest::newRow("ties go by file name as the list orders them")
            << QList<TReportRow>{Row("b.txt"), Row("a.txt"), Row("A.txt"), Row("a0.txt")} << kFiberType
            << QList<QByteArray>{"A.txt", "a.txt", "a0.txt", "b.txt"};
        // With column -1 the losses must play no part. C.txt comes after b.txt because the list's
        // order ignores case.
        QTest::newRow("no column: the list's order")
            << QList<TReportRow>{Row("b.txt", loss("0.01")), Row("C.txt"), Row("a.txt", loss("0.5"))} << -1
            << QList<QByteArray>{"a.txt", "b.txt", "C.txt"};
    }

    void sortOrder()
    {
        QFETCH(QList<TReportRow>, rows);
        QFETCH(int, column);
        QFETCH(QList<QByteArray>, ascending);
        QCOMPARE(Sorted(rows, {column, Qt::AscendingOrder}), ascending);
        // The reversal covers ties and empty cells as well: in descending order empty cells come
        // first, and of two equal values the later name leads.
        std::reverse(ascending.begin(), ascending.end());
        QCOMPARE(Sorted(rows, {column, Qt::DescendingOrder}), ascending);
    }

    void filter_data()
    {
        QTest::addColumn<TReportFilter>("filter");
        QTest::addColumn<QList<QByteArray>>("shown");
        // Starts from a default filter, which lets every row through, so each case is limited only
        // by the fields it sets. The rows that the expected keys refer to are built in filter().
        const auto make = [](auto change) {
            TReportFilter filter;
            change(filter);
            return filter;
        };
        QTest::newRow("none") << TReportFilter() << QList<QByteArray>{"A1_2014-03-07_10-00-00.txt", "b2.txt",
                                                                    "c3_2014-03-08_23-59-59.txt", "d4_2014-03-09_00-00-00.txt"};
        QTest::newRow("text in a name, any case") << make([](TReportFilter &f) { f.text = QStringLiteral("a1"); })
                                                  << QList<QByteArray>{"A1_2014-03-07_10-00-00.txt"};
        QTest::newRow("text in a fiber type") << make([](TReportFilter &f) { f.text = QStringLiteral("mm"); })
                                              << QList<QByteArray>{"b2.txt"};
        // Three file names contain 2014, but only in their date-time part, which the text search
        // leaves out.
        QTest::newRow("text not in the date-time") << make([](TReportFilter &f) { f.text = QStringLiteral("2014"); })
                                                   << QList<QByteArray>{};
        QTest::newRow("fiber type exactly") << make([](TReportFilter &f) { f.fiberType = QStringLiteral("SM"); })
                                            << QList<QByteArray>{"A1_2014-03-07_10-00-00.txt", "c3_2014-03-08_23-59-59.txt"};
        // The start equals A1's time exactly and the end is the last millisecond of 8 March, so c3
        // at 23:59:59 is in and d4 at midnight is out. b2 has no time and is out as well.
        QTest::newRow("dates, both ends included") << make([](TReportFilter &f) {
            f.from = Utc(2014, 3, 7, 10, 0);
            f.to = QDateTime(QDate(2014, 3, 8), QTime(23, 59, 59, 999), Qt::UTC);
        }) << QList<QByteArray>{"A1_2014-03-07_10-00-00.txt", "c3_2014-03-08_23-59-59.txt"};
        QTest::newRow("a start only leaves out rows without a time")
            << make([](TReportFilter &f) { f.from = Utc(2000, 1, 1); })
            << QList<QByteArray>{"A1_2014-03-07_10-00-00.txt", "c3_2014-03-08_23-59-59.txt", "d4_2014-03-09_00-00-00.txt"};
        // c3 fails by its loss, 0.2 over 0.10, and d4 by its right cleave angle, 3 over 1.5.
        QTest::newRow("only failing") << make([](TReportFilter &f) { f.onlyFailing = true; })
                                      << QList<QByteArray>{"c3_2014-03-08_23-59-59.txt", "d4_2014-03-09_00-00-00.txt"};
        // The end is d4's own time, so the date alone would let d4 in; its fiber type DS is what
        // rules it out. A1 drops out because it passes.
        QTest::newRow("all at once") << make([](TReportFilter &f) {
            f.onlyFailing = true;
            f.fiberType = QStringLiteral("SM");
            f.text = QStringLiteral("C");
            f.to = Utc(2014, 3, 9);
        }) << QList<QByteArray>{"c3_2014-03-08_23-59-59.txt"};
    }

    void filter()
    {
        QFETCH(TReportFilter, filter);
        QFETCH(QList<QByteArray>, shown);
        // The expected lists follow the order of these rows, since matching is collected without
        // sorting. Only b2 has no time, neither in its name nor in its record.
        const QList<TReportRow> rows{Row("A1_2014-03-07_10-00-00.txt"), Row("b2.txt", {{"FiberType", "MM"}}),
                                     Row("c3_2014-03-08_23-59-59.txt", {{"EstimationLoss", "0.2"}}),
                                     Row("d4_2014-03-09_00-00-00.txt", {{"FiberType", "DS"}, {"RightFiberCleaveAngle", "3"}})};
        QList<QByteArray> matching;
        for (const TReportRow &row : rows)
            if (MatchesFilter(row, filter))
                matching << row.Key();
        QCOMPARE(matching, shown);
    }

    void summary()
    {
        TSummaryBuilder builder;
        const auto add = [&](const char *name, const char *loss, const char *threshold, const char *fiber) {
            builder.Add(Row(name, {{"EstimationLoss", loss}, {"LossThreshold", threshold}, {"FiberType", fiber}}));
        };
        // The outcomes are pass, pass, fail, unknown, pass, pass. Thresholds 0.10 and 0.05 come
        // three times each, and the dated rows are added latest first.
        add("a_2014-03-09_08-00-00.txt", "0.05", "0.10", "SM");
        add("b_2014-03-07_10-00-00.txt", "0.01", "0.05", "MM");
        add("c.txt", "0.15", "0.10", "SM");
        add("d.txt", "n/a", "0.05", "");
        add("e.txt", "0.02", "0.10", "MM");
        add("f.txt", "0.03", "0.05", "SM");
        const TReportSummary s = builder.Result();
        QCOMPARE(s.count, 6);
        QCOMPARE(s.pass, 4);
        QCOMPARE(s.fail, 1);
        QCOMPARE(s.unknown, 1);
        // The "n/a" row counts as shown but gives no loss to the mean, median or largest.
        QCOMPARE(s.lossCount, 5);
        QCOMPARE(s.lossMean, (0.05 + 0.01 + 0.15 + 0.02 + 0.03) / 5);
        // The middle of 0.01, 0.02, 0.03, 0.05, 0.15.
        QCOMPARE(s.lossMedian, 0.03);
        QCOMPARE(s.lossMax, 0.15);
        QCOMPARE(s.lossThresholdKinds, 2);
        // The tie exists only because the "n/a" row's threshold counts although its loss does not;
        // without it 0.10 would lead three to two.
        QCOMPARE(*s.lossThreshold, 0.05); // three rows each: the stricter
        QCOMPARE(s.fiberTypes, (QList<QPair<QString, int>>{{"SM", 3}, {"MM", 2}, {"", 1}}));
        // The 9 March row was added before the 7 March one, so the range must come from the
        // earliest and latest times, not from the order of adding.
        QCOMPARE(DateRangeText(s), QStringLiteral("2014/03/07 to 2014/03/09"));
        QCOMPARE(SummaryText(s), QStringLiteral("6 shown: 4 pass, 1 fail, 1 unknown | EstimationLoss mean 0.052, "
                                                "median 0.030, largest 0.150 | SM 3, MM 2, (none) 1"));

        // The builder goes on taking rows after Result() was called. The sixth loss makes the two
        // middle values 0.03 and 0.04, so the median is 0.035.
        builder.Add(Row("g.txt", {{"EstimationLoss", "0.04"}}));
        QCOMPARE(builder.Result().lossMedian, (0.03 + 0.04) / 2); // even count
        // With no rows the loss and fiber type parts are left out of the text altogether.
        QCOMPARE(SummaryText(TSummaryBuilder().Result()), QStringLiteral("0 shown: 0 pass, 0 fail, 0 unknown"));
    }

    // Bins are closed on the right, so a loss equal to its threshold stays
    // on the passing side of the mark.
    void histogramBins()
    {
        TReportSummary summary;
        summary.lossCount = 4;
        summary.lossMin = 0;
        summary.lossMax = 0.15;
        summary.lossThreshold = 0.10;
        // A range of 0 to 0.15 gives 15 bins of 0.01. Bin 9 covers losses above 0.09 up to and
        // including 0.10, so the threshold is the edge between bins 9 and 10.
        THistogramBins bins = HistogramBinsFor(summary);
        QCOMPARE(bins.low, 0.0);
        QCOMPARE(bins.width, 0.01);
        QCOMPARE(bins.count, 15);
        QCOMPARE(bins.BinOf(0), 0);
        QCOMPARE(bins.BinOf(0.01), 0);
        QCOMPARE(bins.BinOf(0.011), 1);
        QCOMPARE(bins.BinOf(0.1), 9);
        QCOMPARE(bins.BinOf(0.10001), 10);
        QCOMPARE(bins.BinOf(0.15), 14);
        // Values off the axis go into the nearest end bin, so BinOf always yields a usable index
        // here.
        QCOMPARE(bins.BinOf(7), 14);
        QCOMPARE(bins.BinOf(-1), 0);

        // The threshold past every loss is still on the axis; a negative
        // loss moves the start below zero.
        summary.lossMax = 0.03;
        // The threshold 0.10 is still set from above, so the axis now has to reach from -0.02 to
        // 0.10.
        summary.lossMin = -0.02;
        bins = HistogramBinsFor(summary);
        QVERIFY(bins.low <= -0.02);
        // The small margin allows for rounding in the axis arithmetic.
        QVERIFY(bins.High() >= 0.10 - 1e-12);
        QVERIFY(bins.count <= 20);
        QCOMPARE(bins.BinOf(-0.02), 0);
    }

    // After each change and the list's re-read, the rows, in the order and
    // through the filter set before, equal those of a fresh reading.
    void followsTheList()
    {
        TempFolder dir;
        WriteGeneratedRecords(dir.path(), 40);
        TFileList list;
        list.PointAt(dir.path());
        TFolderRecordSource source;
        source.Follow(&list);
        // Follow() can return while the folder is still being read, so the count is firm only
        // after this wait.
        source.WaitUntilLoaded();
        QCOMPARE(source.TotalCount(), 40);

        TReportFilter filter;
        filter.text = QStringLiteral("R0001");
        const TReportSort sort{kLoss, Qt::DescendingOrder};
        QCOMPARE(source.RowCount(filter), 10);
        // Made after the first load, so it records only the signals of the steps below.
        QSignalSpy changed(&source, &TRecordSource::Changed);

        const QByteArray d = dir.bytes();
        // The steps run in this order on one folder, each building on what the last one left. The
        // lambdas hold the list by reference, so an index such as at(12) is looked up when the
        // step runs.
        const QList<std::pair<const char *, std::function<void()>>> steps{
            {"a new failing record", [&] {
                 WriteFileAtomically(d + "R00015b_2014-03-10 10-00-00.txt",
                                     RecordFileText("R00015b", "2014/03/10 10:00:00", {{"EstimationLoss", "0.3"}}));
             }},
            {"a record fetched again, replaced", [&] {
                 // The file name stays and only the bytes change, so comparing names alone would
                 // miss this step.
                 WriteFileAtomically(d + "R00012_2014-03-07 09-07-55.txt",
                                     RecordFileText("R00012", "2014/03/07 09:07:55", {{"EstimationLoss", "0.07"}}));
             }},
            {"a record deleted", [&] { QVERIFY(RemoveFile(d + list.Items().at(12))); }},
            {"a record the filter leaves out", [&] { WriteRecordFile(dir.path(), "R00099", "2014/03/11 10:00:00"); }},
            {"several at once", [&] {
                 QVERIFY(RemoveFile(d + list.Items().at(10)));
                 WriteRecordFile(dir.path(), "R00016c", "2014/03/11 11:00:00", {{"FiberType", "MM"}});
                 WriteRecordFile(dir.path(), "x", "");
             }},
            {"many at once, as a folder copied in", [&] {
                 // The losses run from 0 to 0.30 in steps of 0.05 and repeat every seven records,
                 // which gives many ties. Every name contains R0001 and so passes the filter.
                 for (int i = 0; i < 80; ++i)
                     WriteRecordFile(dir.path(), "R0001" + QByteArray::number(i) + "m", "2014/03/12 10:00:00",
                                     {{"EstimationLoss", QByteArray::number(i % 7 / 20.0)}});
                 QVERIFY(RemoveFile(d + list.Items().at(3)));
             }},
            {"one more after those", [&] { WriteRecordFile(dir.path(), "R00017z", "2014/03/12 11:00:00"); }},
            {"all deleted, as Clear does", [&] {
                 // Removing files leaves the list as it is until Update(), so its items can be
                 // walked meanwhile. The one record written afterwards is the single row expected
                 // after the loop.
                 for (const QByteArray &name : list.Items())
                     QVERIFY(RemoveFile(d + name));
                 WriteRecordFile(dir.path(), "R00018", "2014/03/12 12:00:00");
             }},
        };
        for (const auto &[what, change] : steps) {
            source.Rows(filter, sort, 0, 1000); // the view to keep up to date
            changed.clear();
            change();
            list.Update();
            // The list must be able to say which names changed, even for some eighty files at once
            // or an emptied folder.
            QVERIFY2(list.LastChangedNames().has_value(), what);
            // One re-read gives one signal, however many files the step touched, and the source is
            // up to date without another wait.
            QCOMPARE(changed.count(), 1);
            // A source that reads the folder by itself, without the list, gives the expected
            // result.
            TFolderRecordSource fresh;
            fresh.LoadDirectory(dir.path());
            QCOMPARE(source.TotalCount(), fresh.TotalCount());
            QCOMPARE(KeysOf(source.Rows(filter, sort, 0, 1000)), KeysOf(fresh.Rows(filter, sort, 0, 1000)));
            QCOMPARE(SummaryText(source.Summary(filter)), SummaryText(fresh.Summary(filter)));
            // Fixed bins from 0 to 0.40 make the two counts comparable. The empty filter brings in
            // the rows that the name filter hides.
            QCOMPARE(source.HistogramCounts({}, {0, 0.01, 40}), fresh.HistogramCounts({}, {0, 0.01, 40}));
        }

        QCOMPARE(source.TotalCount(), 1);

        // Every order the source gives, against sorting its rows one by one
        // with SortsBefore: ties (many equal losses and fiber types) as well.
        for (int i = 0; i < 30; ++i)
            WriteRecordFile(dir.path(), "S" + QByteArray::number(i), "2014/03/1" + QByteArray::number(i % 10) + " 10:00:00",
                            {{"EstimationLoss", QByteArray::number(i % 4 / 20.0)}, {"FiberType", i % 3 ? "SM" : "MM"}});
        // The thirty new records and the one left by the steps make 31. Their losses repeat every
        // four, their dates every ten.
        list.Update();
        const QList<TReportRow> all = source.Rows({}, {}, 0, 1000);
        QCOMPARE(all.size(), 31);
        for (const TReportSort &other : {TReportSort{kLoss, Qt::AscendingOrder}, TReportSort{kLoss, Qt::DescendingOrder},
                                         TReportSort{kFiberType, Qt::AscendingOrder},
                                         TReportSort{kFiberType, Qt::DescendingOrder},
                                         TReportSort{ReportColumn::DateTime, Qt::DescendingOrder},
                                         TReportSort{ReportColumn::Result, Qt::AscendingOrder}})
            QCOMPARE(KeysOf(source.Rows({}, other, 0, 1000)), Sorted(all, other));

        // Another folder: its rows, none of the first folder's.
        TempFolder other;
        WriteRecordFile(other.path(), "O1", "2014/03/07 10:22:31");
        // The source still follows the list, so pointing the list elsewhere is enough to switch
        // it; the new folder is read anew and needs its own wait.
        list.PointAt(other.path());
        source.WaitUntilLoaded();
        QCOMPARE(KeysOf(source.Rows({}, {}, 0, 100)), list.Items());
        QCOMPARE(source.Title(), QStringLiteral("Folder ") + other.path());
    }

    // A record saved while the folder is still being read shows once the
    // reading is done.
    void saveWhileReading()
    {
        TempFolder dir;
        WriteGeneratedRecords(dir.path(), 3000);
        TFileList list;
        list.PointAt(dir.path());
        TFolderRecordSource source;
        source.Follow(&list);
        // The test means something only if reading is still going on here, hence the 3000 records.
        QVERIFY(!source.Busy().isEmpty());
        const QByteArray saved = WriteRecordFile(dir.path(), "New", "2014/03/10 10:00:00");
        list.Update();
        source.WaitUntilLoaded();
        QVERIFY(source.Busy().isEmpty());
        // The new record must count exactly once, whether or not the running read came across its
        // file.
        QCOMPARE(source.TotalCount(), 3001);
        QCOMPARE(source.Rows({}, {}, 0, 4000).size(), 3001);
        TReportFilter filter;
        filter.text = QStringLiteral("new");
        QCOMPARE(KeysOf(source.Rows(filter, {}, 0, 10)), QList<QByteArray>{saved});
    }

    // Reading a folder changes nothing in it.
    void readingChangesNothing()
    {
        TempFolder dir;
        WriteGeneratedRecords(dir.path(), 5);
        // The length is given because a plain literal would end at its first NUL. The file holds
        // no fields but still counts as a row, the sixth.
        WriteRawFile(dir.path(), "odd.txt", QByteArray("\0\0", 2));
        // Hidden and system entries are listed too, so that a leftover helper file would show up.
        const QFileInfoList before = QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System);
        TFolderRecordSource source;
        source.LoadDirectory(dir.path());
        QCOMPARE(source.TotalCount(), 6);
        const QFileInfoList after = QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System);
        // Comes before the loop because a failed comparison ends the test, which keeps after[i]
        // within range.
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].fileName(), before[i].fileName());
            QCOMPARE(after[i].size(), before[i].size());
            // Catches a file rewritten with the same bytes, which name and size would not show.
            QCOMPARE(after[i].lastModified(), before[i].lastModified());
        }
    }

    void folderThatCannotBeRead()
    {
        TFolderRecordSource source;
        try {
            // Has to throw EAppError; returning normally runs into QFAIL, and the message must
            // name the folder so the user can tell which one failed.
            source.LoadDirectory(QStringLiteral("/nonexistent/records"));
            QFAIL("no error");
        } catch (const EAppError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("/nonexistent/records")), qPrintable(error.message()));
        }
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstReportQuery)
#include "tst_reportquery.moc"
