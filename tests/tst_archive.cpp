// The records archive on both back ends, an SQLite file and a real
// PostgreSQL server started by this program: records stored once whichever
// PC sends them, conflicts kept beside, folders imported, the records
// table's queries, schema upgrade and refusal, the writer with its offline
// queue, two processes importing one folder at once.
#include "Archive.h"
#include "ArchiveQueue.h"
#include "ArchiveSchema.h"
#include "JobTraceStore.h"
#include "ArchiveSupport.h"
#include "ArchiveWriter.h"
#include "ArchiveImportJob.h"
#include "ArchiveJobSource.h"
#include "JobStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// The defaults stand for an ordinary sender, so a test names only the part of the origin it is
// about: the PC when it tells two senders apart, or just the file name.
TRecordOrigin From(const QByteArray &fileName, const QString &pc = QStringLiteral("pc1"),
                   const QString &folder = QStringLiteral("/rec"))
{
    TRecordOrigin origin;
    origin.fileName = fileName;
    origin.sourcePc = pc;
    origin.sourceFolder = folder;
    return origin;
}

// Stores one record through a batch-free call and gives back its outcome. The file name is worked
// out from the name and date-time parsed out of the bytes, so the same bytes come with the same
// file name and only the PC differs between two calls.
StoreOutcome StoreRecord(TArchive &archive, const QByteArray &bytes, const QString &pc = QStringLiteral("pc1"))
{
    const TCdtInfo record = ParseRecordText(bytes);
    return archive.Store(bytes, From(RecordFileName(record.Name, record.DateTime), pc));
}

// Keeps the rows' order, so comparing the result with a list checks the sort order as well as
// which records were found.
QList<QByteArray> Names(const QList<TArchiveRow> &rows)
{
    QList<QByteArray> names;
    for (const TArchiveRow &row : rows)
        names << row.record.Name;
    return names;
}

// Ids are taken here as the order of arrival. The archive's own pages cannot show it, since
// without a sort column they come in the list's order of file names.
QList<QByteArray> NamesInIdOrder(TArchiveConnection &connection)
{
    QSqlQuery query = connection.Exec(QStringLiteral("SELECT name FROM records ORDER BY id"));
    QList<QByteArray> names;
    while (query.next())
        names << query.value(0).toByteArray();
    return names;
}

// An existing file is overwritten. A failed check returns only from this helper: Qt Test records
// the failure, but the calling test goes on to its next line.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), qPrintable(path));
}

// Text that does not compress (a server compresses long index entries):
// letters from a simple generator.
QByteArray Incompressible(qsizetype size, quint32 seed)
{
    // The same seed gives the same text on every run, because unsigned arithmetic wraps at 32
    // bits. The letter comes from the upper half of the state, as the low bits of such a generator
    // repeat after short cycles. With seed 1 the state becomes 1103527590, shifted right by 16 it
    // is 16838, and 16838 % 26 = 16 gives 'q' as the first letter.
    QByteArray text(size, 'a');
    for (char &c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    return text;
}

// Makes the archive refuse records named "Refuse-me", as a server's limit
// or constraint would: a trigger on SQLite, a CHECK constraint on
// PostgreSQL.
void RefuseRecordsNamedRefuseMe(TArchiveConnection &c)
{
    // Both variants put the word refuse_me into the database's error, through the trigger's own
    // text or through the constraint's name, so tests can look for it on either back end. The name
    // is cast to a BLOB for SQLite because a text never equals a blob there.
    if (c.IsSqlite())
        c.Exec(QStringLiteral("CREATE TRIGGER refuse_me BEFORE INSERT ON records WHEN NEW.name = CAST('Refuse-me' AS BLOB) "
                              "BEGIN SELECT RAISE(ABORT, 'refuse_me: this archive takes no record of that name'); END"));
    else
        c.Exec(QStringLiteral("ALTER TABLE records ADD CONSTRAINT refuse_me CHECK (name <> 'Refuse-me'::bytea)"));
}

// The command line of a child that imports the folder into the archive.
QStringList ImportChildArguments(const TArchiveSettings &settings, const QString &folder)
{
    // ImportChild reads these by position. With the program's path at 0, the mode is at 1, the
    // back end at 2 and the folder at 8. The fields of both back ends are passed whichever is in
    // use, so the positions stay fixed. Settings not listed here, such as the TLS mode, keep their
    // defaults in the child.
    return {QStringLiteral("--import-child"),
            settings.backend == ArchiveBackend::Sqlite ? QStringLiteral("sqlite") : QStringLiteral("postgresql"),
            settings.sqliteFile, settings.host, QString::number(settings.port), settings.database, settings.user,
            folder};
}

} // namespace

// Lets a StoreOutcome be held in a QVariant. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace above.
Q_DECLARE_METATYPE(StoreOutcome)

class TstArchive : public QObject
{
    Q_OBJECT

    IsolatedHome m_home;
    // Shared by all tests, so the PostgreSQL server behind it outlives each one; isolation comes
    // from asking for a fresh archive per test. It is declared after m_home, so the isolated home
    // is set up before it and taken down after it.
    ArchiveBackends m_backends;

    // Called by the _data slots, which Qt Test runs before the test of the same name. The rows
    // added here make that test run once per back end.
    void backends() { ArchiveBackends::AddRows(); }

    // Fills in settings for an archive no other test has used, on the back end of the current data
    // row. It needs that row, so it works only in tests with a _data slot; the others call
    // m_backends.Fresh with the back end's name or build their settings by hand.
    bool fresh(TArchiveSettings &settings)
    {
        QFETCH(QString, backend);
        return m_backends.Fresh(backend, settings);
    }

private slots:
    // Qt Test calls this slot before the first test. If the check fails, none of the tests run, so
    // they may count on a server that has been started once.
    void initTestCase()
    {
        // Started once for the whole program: starting a server costs about
        // a second.
        QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError()));
    }

    void storedOnceConflictsKept_data() { backends(); }
    void storedOnceConflictsKept()
    {
        // What makes a record the same is its bytes, not its sender: equal bytes are a duplicate,
        // while an equal name and date-time with other bytes are a conflict. The steps below go
        // through both cases and then the unrelated name.
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive archive(settings);
        const QByteArray first = RecordBytes("A1", "2024/03/07 10:22:31");
        QCOMPARE(StoreRecord(archive, first, QStringLiteral("pc1")), StoreOutcome::Stored);
        // The same record from a second PC, and again from the first.
        QCOMPARE(StoreRecord(archive, first, QStringLiteral("pc2")), StoreOutcome::Duplicate);
        QCOMPARE(StoreRecord(archive, first, QStringLiteral("pc1")), StoreOutcome::Duplicate);
        QCOMPARE(archive.Count({}), 1);
        // The duplicate from pc2 changed nothing: the row still names the PC that sent the record
        // first.
        QCOMPARE(archive.Page({}, {}, 0, 10).constFirst().sourcePc, QStringLiteral("pc1"));
        QCOMPARE(archive.Status().conflicts, 0);

        // Same name and date-time, other bytes: kept beside, both marked.
        const QByteArray second = RecordBytes("A1", "2024/03/07 10:22:31", Params({{"EstimationLoss", "0.05"}}));
        QCOMPARE(StoreRecord(archive, second, QStringLiteral("pc2")), StoreOutcome::Conflict);
        // The record kept as a conflict takes part in the duplicate check too. Were only the first
        // record of a name compared, each resend of the second would add another conflict.
        QCOMPARE(StoreRecord(archive, second, QStringLiteral("pc1")), StoreOutcome::Duplicate);
        // A record of another name is no conflict of theirs.
        QCOMPARE(StoreRecord(archive, RecordBytes("A2", "2024/03/07 10:22:31")), StoreOutcome::Stored);

        const TArchiveStatus status = archive.Status();
        QCOMPARE(status.records, 3);
        // The status counts the record that was added beside another, so the pair makes 1, while
        // both rows of the pair carry the conflict mark checked below.
        QCOMPARE(status.conflicts, 1);
        QCOMPARE(status.schemaVersion, kArchiveSchemaVersion);
        QVERIFY(status.lastArchived.isValid());
        // Compared as a set, since the order between two rows of the same name and date-time is
        // not what this test is about.
        QSet<QByteArray> kept;
        for (const TArchiveRow &row : archive.Page({}, {}, 0, 10)) {
            QCOMPARE(row.conflict, row.record.Name == "A1");
            kept << archive.FileBytes(row.id);
        }
        QCOMPARE(kept, (QSet<QByteArray>{first, second, RecordBytes("A2", "2024/03/07 10:22:31")}));
    }

    // Whatever a name holds reaches the database as a bound value and comes
    // back byte for byte; the filter's own wildcards match only themselves.
    void awkwardNamesRoundTrip_data() { backends(); }
    void awkwardNamesRoundTrip()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive archive(settings);
        // Each name aims at one danger: quotes that could end an SQL string, backslashes, the two
        // LIKE wildcards, bytes that are not UTF-8, and a zero byte. The last needs its length of
        // 8 spelled out, because the constructor would otherwise stop at the zero and keep only
        // "nul".
        const QList<QByteArray> names{QByteArray("O'Brien\"; DROP TABLE records; --"),
                                      QByteArray("back\\slash\\'"),
                                      QByteArray("50%_off"),
                                      QByteArray("500 off"),
                                      QByteArray("\xb9\xe2\xcf\xcb"), // GBK, not UTF-8
                                      QByteArray("nul\0byte", 8)};
        for (const QByteArray &name : names)
            QCOMPARE(StoreRecord(archive, RecordBytes(name, "2024/01/01 00:00:00")), StoreOutcome::Stored);
        QCOMPARE(archive.Count({}), names.size());
        QSet<QByteArray> back;
        for (const TArchiveRow &row : archive.Page({}, {}, 0, 100)) {
            back << row.record.Name;
            // The expected bytes are rebuilt from the name that came back, so a name damaged on
            // the way fails here even before the sets are compared.
            QCOMPARE(archive.FileBytes(row.id), RecordBytes(row.record.Name, "2024/01/01 00:00:00"));
        }
        QCOMPARE(back, QSet<QByteArray>(names.begin(), names.end()));

        // Runs the text filter alone, in the list's order. The page limit of 100 is well above the
        // six records, so a short answer means no match and not a cut-off page.
        const auto matching = [&](const QString &text) {
            TReportFilter filter;
            filter.text = text;
            return Names(archive.Page(filter, {}, 0, 100));
        };
        // Typed in lower case against a name with capitals, so this also checks that the search
        // ignores case.
        QCOMPARE(matching(QStringLiteral("o'brien\"; drop")), QList<QByteArray>{names.at(0)});
        QCOMPARE(matching(QStringLiteral("slash\\'")), QList<QByteArray>{names.at(1)});
        // If the percent sign acted as a wildcard, "500 off" would be found as well, since it
        // contains "50" too. That is why the two names are stored side by side.
        QCOMPARE(matching(QStringLiteral("50%")), QList<QByteArray>{names.at(2)});
        // The list shows a name up to its first "_"; an underscore typed in
        // the filter is no wildcard.
        QCOMPARE(matching(QStringLiteral("_")), QList<QByteArray>{});
        QCOMPARE(matching(QStringLiteral("0 o")), QList<QByteArray>{names.at(3)});
        // The filter text is Unicode while the stored name is GBK bytes, so the match can only
        // come from comparing the name as decoded text. One character of the two is enough, as the
        // filter looks for a part of the name.
        QCOMPARE(matching(QString::fromUtf8("光纤").left(1)), QList<QByteArray>{names.at(4)});
        QCOMPARE(archive.Count({}), names.size()); // the table is still there
    }

    // Numbers beyond a double (as large as a double goes, below the normal
    // doubles, nearer zero than any) are stored, sorted and judged as the
    // numbers they are.
    void numbersBeyondADouble_data() { backends(); }
    void numbersBeyondADouble()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive archive(settings);
        // A one followed by 400 zeros, or 10^400. The largest finite double is about 1.8 × 10^308,
        // so reading this text as a double overflows.
        const QByteArray huge = "1" + QByteArray(400, '0');
        // Subnormal is 10^-311: below the smallest normal double of about 2.2 × 10^-308, but still
        // representable with fewer digits. Tiny is 10^-401, under even the smallest subnormal of
        // about 4.9 × 10^-324, so it cannot be told from zero as a double.
        const QList<QPair<QByteArray, QByteArray>> losses{{"Huge", huge},
                                                          {"Below", "-" + huge},
                                                          {"Subnormal", "0." + QByteArray(310, '0') + "1"},
                                                          {"Tiny", "0." + QByteArray(400, '0') + "1"}};
        for (const auto &[name, loss] : losses)
            QCOMPARE(StoreRecord(archive, RecordBytes(name, "2024/01/01 00:00:00", Params({{"EstimationLoss", loss}}))),
                     StoreOutcome::Stored);
        // The parameter columns follow one another from FirstParam, and EstimationLoss is the
        // second of them, hence the one added.
        const TReportSort byLoss{ReportColumn::FirstParam + 1, Qt::AscendingOrder};
        QCOMPARE(Names(archive.Page({}, byLoss, 0, 10)), (QList<QByteArray>{"Below", "Tiny", "Subnormal", "Huge"}));
        TReportFilter failing;
        failing.onlyFailing = true;
        // A loss too large for a double still counts as over its limit, and a hugely negative one
        // does not. Taking either for unreadable text would leave Huge out of the failing records.
        QCOMPARE(Names(archive.Page(failing, {}, 0, 10)), QList<QByteArray>{"Huge"});
        // The summary sums only what has a size, as the folder's does.
        const TArchiveSummary summary = archive.Summary({});
        // All four records are counted, but only two losses enter the figures. The largest of
        // those is Subnormal's 1e-311, which shows that Huge is not among them: one infinite value
        // would spoil the sum and the mean.
        QCOMPARE(summary.count, 4);
        QCOMPARE(summary.lossCount, 2);
        QCOMPARE(summary.lossMax, 1e-311);
    }

    // The records table's questions on a small set whose answers are known.
    void tableQueries_data() { backends(); }
    void tableQueries()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive archive(settings);
        // A fixture lists only what differs from the parameters that Params supplies by default,
        // so an empty list means the default record with its SM fiber and its loss of 0.02.
        struct Fixture
        {
            QByteArray name, dateTime;
            ParamList changes;
        };
        // The six are chosen to meet every case of the queries below: names in mixed case, two
        // equal losses (B2 and E5), a loss that is text, a blank fiber type, an unreadable
        // date-time and one record with its own threshold. Changing one of them changes many
        // expected answers at once.
        const QList<Fixture> fixtures{
            {"B2", "2024/01/10 10:00:00", {}},                                          // Pass, SM, 0.02
            {"a1", "2024/01/11 08:30:00", {{"EstimationLoss", "0.30"}}},                // Fail, SM
            {"C3", "2024/02/01 12:00:00", {{"FiberType", "MM"}, {"EstimationLoss", "0.05"}}}, // Pass
            {"7", "2024/02/02 12:00:00", {{"FiberType", "MM"}, {"EstimationLoss", "0.04dB"}}}, // ?, loss text
            {"d4", "garbage", {{"FiberType", ""}, {"EstimationLoss", "0.12"}}},         // Fail, no time
            {"E5", "2024/03/01 00:00:00", {{"FiberType", "DS"}, {"LossThreshold", "0.08"}}}, // Pass, 0.02
        };
        for (const Fixture &f : fixtures)
            QCOMPARE(StoreRecord(archive, RecordBytes(f.name, f.dateTime, Params(f.changes))), StoreOutcome::Stored);

        // A column of -1 means that no column is sorted by, which leaves the list's own order.
        const auto names = [&](const TReportFilter &filter, int column, Qt::SortOrder order = Qt::AscendingOrder) {
            return Names(archive.Page(filter, TReportSort{column, order}, 0, 100));
        };
        using L = QList<QByteArray>;
        // Orders: the list's (file names, any case); numbers before texts
        // before blanks; time; Fail, ?, Pass; ties by the list's order.
        QCOMPARE(names({}, -1), (L{"7", "a1", "B2", "C3", "d4", "E5"}));
        QCOMPARE(names({}, ReportColumn::File), (L{"7", "a1", "B2", "C3", "d4", "E5"}));
        const int loss = ReportColumn::FirstParam + 1; // EstimationLoss
        // B2 and E5 share the loss 0.02 and so fall back to the list's order, B2 first. The loss
        // "0.04dB" of record 7 is text and comes after every number, although its digits would
        // place it between 0.02 and 0.05.
        QCOMPARE(names({}, loss), (L{"B2", "E5", "C3", "d4", "a1", "7"}));
        // Descending is the exact mirror of ascending, ties included: E5 now precedes B2. A query
        // that reversed only the loss and left the tie-break ascending would fail here.
        QCOMPARE(names({}, loss, Qt::DescendingOrder), (L{"7", "a1", "d4", "C3", "E5", "B2"}));
        // The date-time "garbage" of d4 cannot be read as a time, so d4 comes after all records
        // that have one.
        QCOMPARE(names({}, ReportColumn::DateTime), (L{"B2", "a1", "C3", "7", "E5", "d4"}));
        // DS, then the two MM, then the two SM, and the blank type of d4 last. Inside each type
        // the list's order decides, so 7 precedes C3 and a1 precedes B2.
        QCOMPARE(names({}, ReportColumn::FirstParam), (L{"E5", "7", "C3", "a1", "B2", "d4"})); // fiber type
        QCOMPARE(names({}, ReportColumn::Result), (L{"a1", "d4", "7", "B2", "C3", "E5"}));
        // Pages of one order neither overlap nor skip.
        QCOMPARE(Names(archive.Page({}, TReportSort{loss, Qt::AscendingOrder}, 2, 3)), (L{"C3", "d4", "a1"}));

        TReportFilter failing;
        failing.onlyFailing = true;
        QCOMPARE(names(failing, -1), (L{"a1", "d4"}));
        TReportFilter january;
        // The record's date-time carries no zone. The filter's bounds are given in UTC so that
        // 10:00 in a record meets 10:00 in the filter, whatever zone the test machine is set to.
        january.from = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        january.to = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC);
        // The filter chooses the records but does not order them: a1 is a day later than B2 and
        // still comes first, by the list's order.
        QCOMPARE(names(january, -1), (L{"a1", "B2"}));
        TReportFilter upTo;
        upTo.to = QDateTime(QDate(2024, 1, 10), QTime(10, 0), Qt::UTC); // an end is inclusive
        // With only an end set, earlier records are unlimited, yet d4 is not among them: a record
        // without a readable time falls outside any time range.
        QCOMPARE(names(upTo, -1), (L{"B2"}));
        TReportFilter mm;
        mm.fiberType = QStringLiteral("MM");
        QCOMPARE(names(mm, -1), (L{"7", "C3"}));
        TReportFilter text;
        text.text = QStringLiteral("mm"); // the fiber type "MM", in any case
        QCOMPARE(names(text, -1), (L{"7", "C3"}));
        // The text is looked for in the name as well as in the fiber type. Only a1 holds these two
        // characters next to each other.
        text.text = QStringLiteral("A1");
        QCOMPARE(names(text, -1), (L{"a1"}));
        // All conditions must hold together. January leaves a1 and B2, failing leaves a1 of those,
        // and its fiber type is SM, so one record remains.
        TReportFilter all = january;
        all.onlyFailing = true;
        all.fiberType = QStringLiteral("SM");
        QCOMPARE(archive.Count(all), 1);

        // An empty filter covers the whole set. B2, C3 and E5 pass, a1 and d4 fail, and 7 cannot
        // be judged because its loss is not a number, so the three figures add up to the count of
        // 6.
        const TArchiveSummary s = archive.Summary({});
        QCOMPARE(s.count, 6);
        QCOMPARE(s.pass, 3);
        QCOMPARE(s.fail, 2);
        QCOMPARE(s.unknown, 1);
        // Record 7 is counted as a record but not as a loss. The other five give 0.02, 0.02, 0.05,
        // 0.12 and 0.30: their sum of 0.51 makes a mean of 0.102, and the third of them is the
        // median, 0.05.
        QCOMPARE(s.lossCount, 5);
        QCOMPARE(s.lossMean, (0.02 + 0.30 + 0.05 + 0.12 + 0.02) / 5);
        QCOMPARE(s.lossMedian, 0.05);
        QCOMPARE(s.lossMin, 0.02);
        QCOMPARE(s.lossMax, 0.30);
        // Ordered by how many records have the type, larger counts first, and by the type's text
        // where counts are equal. That puts MM before SM, and the blank type, here a null QString
        // that equals an empty one, before DS.
        const QList<QPair<QString, qint64>> types{
            {QStringLiteral("MM"), 2}, {QStringLiteral("SM"), 2}, {QString(), 1}, {QStringLiteral("DS"), 1}};
        QCOMPARE(s.fiberTypes, types);
        // Five records share the default threshold and E5 has 0.08. The summary gives the shared
        // value together with the number of different ones, so a reader can tell that 0.10 does
        // not hold for all.
        QCOMPARE(s.lossThreshold, std::optional<double>(0.10));
        QCOMPARE(s.lossThresholdKinds, 2);
        // The first and last times are taken from readable date-times only, so d4 plays no part:
        // the span runs from B2 to E5.
        QCOMPARE(s.first, std::optional<QDateTime>(QDateTime(QDate(2024, 1, 10), QTime(10, 0), Qt::UTC)));
        QCOMPARE(s.last, std::optional<QDateTime>(QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC)));

        // The summary obeys the filter. The two losses left are 0.12 and 0.30, and with an even
        // number the median is the mean of the middle two, 0.21.
        const TArchiveSummary f = archive.Summary(failing);
        QCOMPARE(f.count, 2);
        QCOMPARE(f.fail, 2);
        QCOMPARE(f.lossMedian, (0.12 + 0.30) / 2);
        // Two records have the type MM, but the loss of 7 is text, which leaves only that of C3.
        QCOMPARE(archive.Summary(mm).lossCount, 1);
        // With no record matching, the counts are zero and the optional values are absent, so that
        // nobody takes a zero for a measured time or threshold.
        TReportFilter none;
        none.text = QStringLiteral("nothing like it");
        const TArchiveSummary empty = archive.Summary(none);
        QCOMPARE(empty.count, 0);
        QCOMPARE(empty.lossCount, 0);
        QVERIFY(!empty.first && !empty.lossThreshold);

        // Each different loss appears once, in ascending order, with the number of records that
        // have it. The 2 beside 0.02 stands for B2 and E5, and the numbers add up to the lossCount
        // of 5.
        const QList<QPair<double, qint64>> losses{{0.02, 2}, {0.05, 1}, {0.12, 1}, {0.30, 1}};
        QCOMPARE(s.losses, losses);
        // Unlike the summary's list, this one is in the order of the types' text, with the blank
        // type first, and covers the whole archive.
        QCOMPARE(archive.FiberTypes(), (QStringList{QString(), QStringLiteral("DS"), QStringLiteral("MM"),
                                                    QStringLiteral("SM")}));
    }

    void importFolder_data() { backends(); }
    void importFolder()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        QTemporaryDir folder;
        // Keyed by the name on disk, so that each stored row can later be checked against the very
        // file it came from.
        QMap<QByteArray, QByteArray> records; // file name -> bytes
        // The day is written as "0" plus the number, which gives a valid two-digit day only up to
        // 9.
        for (int i = 1; i <= 5; ++i) {
            const QByteArray name = "R" + QByteArray::number(i);
            records.insert(RecordFileName(name, "2024/05/0" + QByteArray::number(i) + " 09:00:00"),
                           RecordBytes(name, "2024/05/0" + QByteArray::number(i) + " 09:00:00"));
        }
        // The extension is matched in any case, and the file name is kept as it is on disk even
        // though it is not the name built from the record.
        records.insert("UPPER.TXT", RecordBytes("Upper", "2024/05/09 09:00:00"));
        for (auto it = records.cbegin(); it != records.cend(); ++it)
            WriteFile(folder.filePath(QString::fromUtf8(it.key())), it.value());
        // Not records: another extension, a hidden file, a folder, a huge file.
        WriteFile(folder.filePath(QStringLiteral("notes.md")), RecordBytes("X", "2024/05/01 00:00:00"));
        WriteFile(folder.filePath(QStringLiteral(".hidden.txt")), RecordBytes("H", "2024/05/01 00:00:00"));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub.txt")));
        // One byte over 1 MiB. Unlike the other three this one is looked at: it counts among the
        // files and is reported as a failure by name.
        WriteFile(folder.filePath(QStringLiteral("big.txt")), QByteArray(1024 * 1024 + 1, 'x'));

        TArchive archive(settings);
        QList<QPair<qint64, qint64>> progress;
        TImportOptions options;
        // A small batch makes the import report several times. Seven files in batches of two make
        // four batches, the last holding a single file, hence the four progress calls expected
        // below.
        options.batchSize = 2;
        options.sourcePc = QStringLiteral("depot");
        options.progress = [&](qint64 done, qint64 total) { progress.append({done, total}); };
        TImportResult result = archive.ImportFolder(folder.path(), options);
        // Five records, UPPER.TXT and big.txt. The Markdown file, the hidden file and the folder
        // with a .txt name are passed over without being counted.
        QCOMPARE(result.files, 7);
        QCOMPARE(result.stored, 6);
        QCOMPARE(result.duplicates + result.conflicts, 0);
        QCOMPARE(result.failures.size(), 1);
        QVERIFY2(result.failures.constFirst().contains(QLatin1String("big.txt")), qPrintable(result.failures.join('\n')));
        QCOMPARE(progress.constLast(), (QPair<qint64, qint64>{7, 7}));
        QCOMPARE(progress.size(), 4);

        const QList<TArchiveRow> rows = archive.Page({}, {}, 0, 100);
        QCOMPARE(rows.size(), 6);
        for (const TArchiveRow &row : rows) {
            // QMap::value gives an empty array for an unknown key, so a row whose file name was
            // altered fails this comparison as surely as one with altered bytes.
            QCOMPARE(archive.FileBytes(row.id), records.value(row.fileName));
            QCOMPARE(row.sourcePc, QStringLiteral("depot"));
            QCOMPARE(row.sourceFolder, QFileInfo(folder.path()).absoluteFilePath());
        }

        // Again: nothing new, nothing lost.
        result = archive.ImportFolder(folder.path(), options);
        QCOMPARE(result.stored, 0);
        // All six records are recognised by their bytes. The file that is too big fails again as
        // before and is no duplicate.
        QCOMPARE(result.duplicates, 6);
        QCOMPARE(archive.Count({}), 6);

        // Set before the import starts, so nothing at all should be handled. The options hold only
        // a pointer to the flag, so the flag has to live until ImportFolder has returned.
        std::atomic<bool> cancel{true};
        options.cancel = &cancel;
        result = archive.ImportFolder(folder.path(), options);
        QVERIFY(result.cancelled);
        QCOMPARE(result.stored + result.duplicates, 0);

        // A folder that is not there is an error of the whole call and is thrown, whereas a single
        // bad file is reported in the result.
        QVERIFY_THROWS_EXCEPTION(EAppError, archive.ImportFolder(folder.filePath(QStringLiteral("missing"))));
    }

    // An archive as the first version left it is brought up to date in
    // place, its records judged and keyed from their stored bytes.
    void upgradeFromFirstVersion_data() { backends(); }
    void upgradeFromFirstVersion()
    {
        // The old archive is made in an inner block, whose connection closes at its end. The
        // upgrade then meets a database that nobody else has open, as at a program start.
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        const QByteArray bytes = RecordBytes("Old", "2023/12/24 18:00:00", Params({{"EstimationLoss", "0.25"}}));
        const QByteArray fileName = RecordFileName("Old", "2023/12/24 18:00:00");
        {
            TArchiveConnection c(settings);
            // The second argument is the version to stop at. Building the old layout with the real
            // upgrade steps means the INSERT statements below have to name the columns of version
            // 1 only.
            UpgradeArchiveSchema(c, 1);
            QCOMPARE(ArchiveSchemaVersion(c), 1);
            const TCdtInfo record = ParseRecordText(bytes);
            // The digest is SHA-256 over the complete file bytes. It has to be computed exactly as
            // the archive does it, or the store at the end of this test would not recognise the
            // record as a duplicate.
            QSqlQuery insert = c.Exec(
                QStringLiteral("INSERT INTO records (name, date_time, digest, file_name, source_pc, source_folder, "
                               "archived_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id"),
                {record.Name, record.DateTime, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256), fileName,
                 QStringLiteral("old-pc"), QStringLiteral("/old"), qlonglong(1700000000000)});
            QVERIFY(insert.next());
            const qint64 id = insert.value(0).toLongLong();
            // Only one row was read, and the query object lives on to the end of the block.
            // Finishing it releases the statement, which on SQLite could otherwise keep its
            // transaction open during the next insert.
            insert.finish();
            QStringList columns{QStringLiteral("record_id"), QStringLiteral("file_bytes")};
            QVariantList values{id, bytes};
            for (int i = 0; i < kCdtParamCount; ++i) {
                columns << ArchiveParamColumn(i);
                const QByteArray value = record.*CdtParams[static_cast<size_t>(i)].member;
                // A parameter the record lacks is a null array, which would count as SQL NULL. It
                // is replaced by an empty value that is not null.
                values << (value.isNull() ? QByteArray("") : value);
            }
            // The first question mark stands in the text and the rest are repeated, one fewer than
            // there are columns, so the placeholders match the values however many parameters
            // there are. Four columns would give "?, ?, ?, ?".
            c.Exec(QStringLiteral("INSERT INTO record_data (%1) VALUES (?%2)")
                       .arg(columns.join(QStringLiteral(", ")), QStringLiteral(", ?").repeated(columns.size() - 1)),
                   values);
        }
        // This has to come before a TArchive is opened, because opening one upgrades the schema
        // too and nothing would be left to report.
        QVERIFY(TestArchiveConnection(settings).contains(QLatin1String("brought up to date")));

        TArchive archive(settings);
        QCOMPARE(archive.Status().schemaVersion, kArchiveSchemaVersion);
        // Both conditions need what the first version never wrote: the judgement of the loss 0.25
        // and a time that can be compared. Finding the row proves that the upgrade worked them out
        // from the stored bytes.
        TReportFilter failing;
        failing.onlyFailing = true;
        failing.from = QDateTime(QDate(2023, 12, 24), QTime(0, 0), Qt::UTC);
        const QList<TArchiveRow> rows = archive.Page(failing, {}, 0, 10);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.constFirst().sourcePc, QStringLiteral("old-pc"));
        QCOMPARE(archive.Summary({}).lossMax, 0.25);
        QCOMPARE(StoreRecord(archive, bytes), StoreOutcome::Duplicate);
        QCOMPARE(StoreRecord(archive, RecordBytes("New", "2024/01/01 00:00:00")), StoreOutcome::Stored);
    }

    // Job events stored before splicers were named read as of no splicer;
    // those made after the upgrade name theirs, in the ledger and in the
    // placements a job's status reads.
    void upgradeNamesSplicers_data() { backends(); }
    void upgradeNamesSplicers()
    {
        IsolatedHome home;
        // NewJobEvent is not given a splicer anywhere in this test; it takes the name from these
        // settings. The file must therefore be written before the event is made.
        home.writeIni("[Job]\nSplicerName=FS-9\n");
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        const QByteArray oldBytes = RecordBytes("Old", "2024/01/01 10:00:00");
        const TJobRecordRef old = TJobRecordRef::FromFile(oldBytes, "Old.txt");
        {
            TArchiveConnection c(settings);
            // Version 4 has the job tables but no splicer column in job_events, so the row
            // inserted below cannot name one.
            UpgradeArchiveSchema(c, 4);
            QSqlQuery job = c.Exec(QStringLiteral("INSERT INTO jobs (name, created_by, created_pc, created_at_ms) "
                                                  "VALUES ('J', 'ada', 'pc', 1) RETURNING id"));
            QVERIFY(job.next());
            const qint64 jobId = job.value(0).toLongLong();
            job.finish();
            c.Exec(QStringLiteral("INSERT INTO job_events (event_key, job_id, kind, closure, tray, slot, cable_a, "
                                  "fibre_a, cable_b, fibre_b, record_key, record_name, record_date_time, "
                                  "record_file_name, batch_key, technician, source_pc, at_ms, stored_at_ms) VALUES "
                                  "(?, ?, 'place', 'C1', 1, 1, '', 0, '', 0, ?, ?, ?, ?, ?, 'ada', 'pc', 1, 1)"),
                   {QByteArray("event-1"), jobId, old.key, old.name, old.dateTime, old.fileName, QByteArray("b1")});
        }
        TArchive archive(settings);
        QCOMPARE(archive.Status().schemaVersion, kArchiveSchemaVersion);
        TJobEvent placed = NewJobEvent(JobEventKind::Place, QStringLiteral("J"), NewJobKey());
        placed.record = TJobRecordRef::FromFile(RecordBytes("New", "2024/01/02 10:00:00"), "New.txt");
        // The next slot of the same tray, as the old event already occupies slot 1.
        placed.point.position = {QStringLiteral("C1"), 1, 2};
        // Events are passed in their serialised form, and one result comes back for each. Storing
        // through this function, not by SQL, is what puts the splicer into both places read below.
        QCOMPARE(StoreJobEvents(archive.Connection(), {placed.ToBytes()}).first().outcome, StoreOutcome::Stored);
        TArchiveJobSource source(archive.Connection());
        const QList<TJobEvent> ledger = source.Events(QStringLiteral("J"));
        QCOMPARE(ledger.size(), 2);
        QCOMPARE(ledger.at(0).technician, QStringLiteral("ada"));
        // An event from before the upgrade yields an empty splicer, not the FS-9 now in the
        // settings: the present name must not be written onto old work.
        QCOMPARE(ledger.at(0).splicer, QString());
        QCOMPARE(ledger.at(1).splicer, QStringLiteral("FS-9"));
        const QList<TAttempt> attempts = source.Attempts(source.Definition(QStringLiteral("J")), QStringLiteral("C1"));
        // The ledger shows two events but the closure only one attempt. The row that the test put
        // straight into job_events does not appear here, only the event stored through
        // StoreJobEvents.
        QCOMPARE(attempts.size(), 1);
        QCOMPARE(attempts.first().placement.splicer, QStringLiteral("FS-9"));
    }

    // An archive as version 5 left it, with a job, gains the OTDR traces
    // (none), closures without a distance and jobs without an OTDR limit.
    void upgradeFromFifthVersion_data() { backends(); }
    void upgradeFromFifthVersion()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        {
            TArchiveConnection c(settings);
            UpgradeArchiveSchema(c, 5);
            QCOMPARE(ArchiveSchemaVersion(c), 5);
            // Uses only columns that version 5 already has. The job comes with a loss limit of its
            // own, so the check below also shows that this limit is not taken for the OTDR limit.
            c.Exec(QStringLiteral("INSERT INTO jobs (name, limit_loss, limit_angle, created_by, created_pc, "
                                  "created_at_ms) VALUES ('J', 0.1, NULL, 'a', 'pc', 1)"));
            const QVariant id = c.Scalar(QStringLiteral("SELECT id FROM jobs WHERE name = 'J'"));
            c.Exec(QStringLiteral("INSERT INTO job_closures (job_id, name, location) VALUES (?, 'C1', 'Depot')"), {id});
        }
        TArchive archive(settings);
        QCOMPARE(archive.Status().schemaVersion, kArchiveSchemaVersion);
        // After the upgrade the new values are absent rather than zero, since a distance or a
        // limit of 0 would be a statement about the job.
        TJobOtdr otdr = ReadJobOtdr(archive.Connection(), QStringLiteral("J"));
        QVERIFY(!otdr.limitDb && otdr.closureDistanceM.isEmpty() && otdr.traces.isEmpty());
        TJobTraceStore(archive.Connection()).SetClosureDistance(QStringLiteral("J"), QStringLiteral("C1"), 1250.0);
        TJobTraceStore(archive.Connection()).SetOtdrLimit(QStringLiteral("J"), 0.15);
        // Read again, because the first answer was taken before the two values were set.
        otdr = ReadJobOtdr(archive.Connection(), QStringLiteral("J"));
        QCOMPARE(otdr.closureDistanceM.value(QStringLiteral("C1")), 1250.0);
        QCOMPARE(otdr.limitDb, std::optional<double>(0.15));
    }

    void newerSchemaRefused_data() { backends(); }
    void newerSchemaRefused()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        {
            TArchive archive(settings);
            StoreRecord(archive, RecordBytes("A", "2024/01/01 00:00:00"));
            // A future schema is imitated by raising the stored version number by one and adding a
            // table this program does not know. Both must still be there at the end.
            archive.Connection().Exec(QStringLiteral("UPDATE archive_meta SET value = ? WHERE key = ?"),
                                      {QString::number(kArchiveSchemaVersion + 1), QStringLiteral("schema_version")});
            archive.Connection().Exec(QStringLiteral("CREATE TABLE future_things (x INTEGER)"));
        }
        try {
            TArchive archive(settings);
            QFAIL("a newer schema was opened");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("schema version %1").arg(kArchiveSchemaVersion + 1))
                         && e.message().contains(QLatin1String("newer version of the program")),
                     qPrintable(e.message()));
        }
        // For this case the connection test answers with a text and does not throw, unlike opening
        // a TArchive.
        QVERIFY(TestArchiveConnection(settings).contains(QLatin1String("newer")));
        // The writer says so too, and keeps the record waiting.
        {
            TArchiveWriter writer(settings);
            // A minute between attempts keeps repeated tries out of this short check.
            writer.SetRetryInterval(60000);
            // Connected before Start, so a problem reported right away is not missed.
            QSignalSpy problems(&writer, &TArchiveWriter::ProblemChanged);
            writer.Start();
            writer.Submit(RecordBytes("B", "2024/01/01 00:00:00"), "B.txt", QStringLiteral("/rec"));
            QVERIFY(WaitUntil([&] { return !problems.isEmpty(); }));
            QVERIFY(problems.constLast().constFirst().toString().contains(QLatin1String("newer")));
            QCOMPARE(writer.Waiting(), 1);
        }
        // The bare connection does not check the schema version, so it can look into an archive
        // that TArchive refuses. Version, unknown table and record count show that neither the
        // refused openings nor the writer's record changed anything.
        TArchiveConnection c(settings);
        QCOMPARE(ArchiveSchemaVersion(c), kArchiveSchemaVersion + 1);
        QVERIFY(c.Db().tables().contains(QStringLiteral("future_things")));
        QCOMPARE(c.Scalar(QStringLiteral("SELECT COUNT(*) FROM records")).toInt(), 1);
    }

    // Records handed to the writer reach the archive in order; closing with
    // records just handed over loses none.
    void writerArchivesInOrder_data() { backends(); }
    void writerArchivesInOrder()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        QList<QByteArray> sent;
        {
            TArchiveWriter writer(settings);
            QSignalSpy conflicts(&writer, &TArchiveWriter::ConflictStored);
            writer.Start();
            for (int i = 0; i < 5; ++i) {
                // The names run from W9 down to W5, against the alphabet, so an archive that
                // stored them sorted would not pass for one that kept the order of arrival.
                sent << "W" + QByteArray::number(9 - i); // not in the list's order
                writer.Submit(RecordBytes(sent.last(), "2024/06/01 10:00:00"), RecordFileName(sent.last(), "x"),
                              QStringLiteral("/rec"));
            }
            QVERIFY(WaitUntil([&] { return writer.Waiting() == 0; }));
            // The same name and date-time as the first record sent but another parameter, so it
            // arrives as a conflict. Waiting for the queue to empty beforehand ensures that the
            // first W9 is already stored.
            writer.Submit(RecordBytes("W9", "2024/06/01 10:00:00", Params({{"Arc1Strength", "99"}})), "W9.txt",
                          QStringLiteral("/rec"));
            QVERIFY(WaitUntil([&] { return !conflicts.isEmpty(); }));
            QVERIFY(conflicts.constFirst().constFirst().toString().contains(QLatin1String("\"W9\"")));
            // A conflict is stored as a row of its own, so W9 is expected twice in the final
            // order.
            sent << "W9";
            for (int i = 0; i < 3; ++i) {
                sent << "L" + QByteArray::number(i);
                writer.Submit(RecordBytes(sent.last(), "2024/06/02 10:00:00"), "L.txt", QStringLiteral("/rec"));
            }
        } // closed at once, three records still on their way

        // With a server, closing may leave some of the last three records in the local queue. How
        // many depends on timing, so only the sum is fixed: 5 + 1 + 3 = 9 records, each in exactly
        // one of the two places. For SQLite no second writer is started, so there all nine must
        // already be in the archive.
        if (settings.backend == ArchiveBackend::PostgreSql) {
            const qint64 onServer = TArchive(settings).Count({});
            const qint64 queued = TArchiveQueue(settings).Length();
            QCOMPARE(onServer + queued, sent.size());
            TArchiveWriter next(settings); // the next start sends them
            next.Start();
            // Both are awaited: the queue file must be empty and the writer must have nothing left
            // in hand.
            QVERIFY(WaitUntil([&] { return TArchiveQueue(settings).Length() == 0 && next.Waiting() == 0; }));
        }
        TArchive archive(settings);
        QCOMPARE(NamesInIdOrder(archive.Connection()), sent);
    }

    // No value a record file can hold breaks an index: a record with a 3 KB
    // fiber type, one with a 3 KB name and one with a 1 MiB fiber type are
    // stored, found, filtered and summed like any other.
    void longValuesStored_data() { backends(); }
    void longValuesStored()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive archive(settings);
        // A PostgreSQL B-tree entry may take about a third of an 8 KB page. Three thousand letters
        // exceed that, provided they do not compress, which a run of equal letters would. The
        // seeds differ so that the long values differ from each other.
        const QByteArray type3k = Incompressible(3000, 1);
        // The 1000 bytes taken off leave room for the other lines, so the whole record stays at
        // about 1 MiB.
        const QByteArray type1m = Incompressible(1024 * 1024 - 1000, 2);
        const QList<QByteArray> bytes{RecordBytes("Long3k", "2024/10/01 10:00:00", Params({{"FiberType", type3k}})),
                                      RecordBytes(Incompressible(3000, 3), "2024/10/01 10:00:00"),
                                      RecordBytes("Long1m", "2024/10/01 10:00:00", Params({{"FiberType", type1m}}))};
        QList<TArchiveInput> inputs;
        for (const QByteArray &b : bytes)
            inputs.append({b, From("L" + QByteArray::number(inputs.size()) + ".txt")});
        for (const TStored &stored : archive.StoreBatch(inputs))
            QVERIFY2(stored.outcome == StoreOutcome::Stored, qPrintable(stored.reason));
        // The same batch again: the duplicate check has to work for long values as well, not only
        // the insert.
        for (const TStored &stored : archive.StoreBatch(inputs))
            QCOMPARE(stored.outcome, StoreOutcome::Duplicate);

        QSet<QByteArray> kept;
        for (const TArchiveRow &row : archive.Page({}, {}, 0, 10))
            kept << archive.FileBytes(row.id);
        QCOMPARE(kept, QSet<QByteArray>(bytes.cbegin(), bytes.cend()));
        // The filter gets the complete type, and the summary must give it back complete. A type
        // cut short for an index must not show through in either answer.
        for (const QByteArray &type : {type3k, type1m}) {
            TReportFilter filter;
            filter.fiberType = QString::fromLatin1(type);
            QCOMPARE(archive.Count(filter), 1);
            QCOMPARE(archive.Summary(filter).fiberTypes.constFirst().first, filter.fiberType);
        }
        QVERIFY(archive.FiberTypes().contains(QString::fromLatin1(type1m)));
    }

    // A record the archive still refuses is answered as refused, with the
    // archive's reason; the others of its batch, and of an import, go in.
    void refusedRecordHoldsNothingBack_data() { backends(); }
    void refusedRecordHoldsNothingBack()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive archive(settings);
        // Set on the archive that is already open, so the refusal comes from the database during
        // the insert and not from a check the program makes itself.
        RefuseRecordsNamedRefuseMe(archive.Connection());
        // The refused record stands in the middle, so one result shows that what came before it
        // survives and the other that what follows is still tried. The results come in the order
        // of the inputs.
        const QList<TStored> results =
            archive.StoreBatch({{RecordBytes("Good1", "2024/10/02 10:00:00"), From("g1.txt")},
                                {RecordBytes("Refuse-me", "2024/10/02 10:00:00"), From("r.txt")},
                                {RecordBytes("Good2", "2024/10/02 10:00:00"), From("g2.txt")}});
        QCOMPARE(results.size(), 3);
        QCOMPARE(results.at(0).outcome, StoreOutcome::Stored);
        QCOMPARE(results.at(1).outcome, StoreOutcome::Refused);
        QVERIFY2(results.at(1).reason.contains(QLatin1String("refuse_me")), qPrintable(results.at(1).reason));
        QCOMPARE(results.at(2).outcome, StoreOutcome::Stored);
        QCOMPARE(archive.Count({}), 2);

        QTemporaryDir folder;
        WriteFile(folder.filePath(QStringLiteral("a.txt")), RecordBytes("Good3", "2024/10/02 11:00:00"));
        WriteFile(folder.filePath(QStringLiteral("b.txt")), RecordBytes("Refuse-me", "2024/10/02 11:00:00"));
        WriteFile(folder.filePath(QStringLiteral("c.txt")), RecordBytes("Good4", "2024/10/02 11:00:00"));
        TImportOptions options;
        // All three files fit into one batch, so the refusal really shares a batch with the good
        // records.
        options.batchSize = 3;
        const TImportResult imported = archive.ImportFolder(folder.path(), options);
        QCOMPARE(imported.stored, 2);
        // A refusal is listed apart from the failures, and its line names both the file and the
        // database's reason.
        QCOMPARE(imported.refusals.size(), 1);
        QVERIFY2(imported.refusals.constFirst().contains(QLatin1String("b.txt"))
                     && imported.refusals.constFirst().contains(QLatin1String("refuse_me")),
                 qPrintable(imported.refusals.constFirst()));
        QVERIFY2(ImportSummaryText(imported).contains(QLatin1String("1 refused")), qPrintable(ImportSummaryText(imported)));
        QCOMPARE(archive.Count({}), 4);
    }

    // A file without a name and a date-time is not a record: named, never
    // stored, never a conflict, however often it is imported.
    void filesThatAreNotRecords_data() { backends(); }
    void filesThatAreNotRecords()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        QTemporaryDir folder;
        // Four ways of not being a record: no fields at all, a name that is empty, a name without
        // a date-time, and an empty file. Were they taken in with blank keys, they would meet as
        // conflicts of one another.
        WriteFile(folder.filePath(QStringLiteral("notes.txt")), "hello");
        WriteFile(folder.filePath(QStringLiteral("name-only.txt")), "Name=\r\n");
        WriteFile(folder.filePath(QStringLiteral("no-date.txt")), "Name=X\r\nEND\r\n");
        WriteFile(folder.filePath(QStringLiteral("empty.txt")), "");
        WriteFile(folder.filePath(QStringLiteral("real.txt")), RecordBytes("Real", "2024/10/03 10:00:00"));
        TArchive archive(settings);
        // The second run finds the real record as a duplicate, while the other four are reported
        // once more, since nothing about them was kept.
        for (int run = 0; run < 2; ++run) {
            const TImportResult result = archive.ImportFolder(folder.path());
            QCOMPARE(result.stored, run == 0 ? 1 : 0);
            QCOMPARE(result.conflicts, 0);
            QCOMPARE(result.notRecords.size(), 4);
            for (const QString &line : result.notRecords)
                QVERIFY2(line.contains(QLatin1String("not a record")), qPrintable(line));
            QVERIFY(ImportSummaryText(result).contains(QLatin1String("4 not records")));
        }
        QCOMPARE(archive.Count({}), 1);
        QCOMPARE(archive.Status().conflicts, 0);
    }

    // Two PCs store records of the same names and date-times but other
    // bytes at the same moment: every conflict stored is told once, and the
    // counts agree with the archive's status.
    void twoProcessesTellEachConflictOnce_data() { backends(); }
    void twoProcessesTellEachConflictOnce()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        // Opening the archive once makes its tables before the two children start. The braces are
        // needed: with parentheses this line would declare a variable named settings.
        TArchive{settings};
        constexpr int kRecords = 1000;
        QTemporaryDir folderA, folderB;
        for (int i = 0; i < kRecords; ++i) {
            const QByteArray name = "C" + QByteArray::number(i);
            // Both folders use the same file names, and only the loss inside differs, so each name
            // yields one pair of conflicting records.
            const QString file = QString::fromLatin1(RecordFileName(name, "2024/08/02 10:00:00"));
            WriteFile(folderA.filePath(file), RecordBytes(name, "2024/08/02 10:00:00"));
            WriteFile(folderB.filePath(file), RecordBytes(name, "2024/08/02 10:00:00", Params({{"EstimationLoss", "0.07"}})));
        }
        // Both are started before either is waited for; waiting in between would run them one
        // after the other and test nothing.
        QProcess a, b;
        a.start(QCoreApplication::applicationFilePath(), ImportChildArguments(settings, folderA.path()));
        b.start(QCoreApplication::applicationFilePath(), ImportChildArguments(settings, folderB.path()));
        QVERIFY(a.waitForFinished(120000) && b.waitForFinished(120000));
        QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
        QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
        const QList<QByteArray> fromA = a.readAllStandardOutput().trimmed().split(' ');
        const QList<QByteArray> fromB = b.readAllStandardOutput().trimmed().split(' ');
        // The children print stored, duplicates and conflicts, so index 0 plus index 2 is what a
        // child added. Together that is all 2000 records.
        QCOMPARE(fromA[0].toInt() + fromA[2].toInt() + fromB[0].toInt() + fromB[2].toInt(), 2 * kRecords);
        // For each name whichever record arrives second is the conflict. How the 1000 split
        // between the two children depends on timing; only their sum is fixed. Two children that
        // both took themselves for the first would make it smaller.
        QCOMPARE(fromA[2].toInt() + fromB[2].toInt(), kRecords);
        const TArchiveStatus status = TArchive(settings).Status();
        QCOMPARE(status.records, 2 * kRecords);
        QCOMPARE(status.conflicts, kRecords);
    }

    // The writer sets a refused record, and a file that is no record, aside
    // with the reason, and the records behind them go in.
    void writerSetsRefusedAside_data() { backends(); }
    void writerSetsRefusedAside()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        {
            // The block closes this connection before the writer opens its own; the rule stays in
            // the database.
            TArchive archive(settings);
            RefuseRecordsNamedRefuseMe(archive.Connection());
        }
        TArchiveWriter writer(settings);
        QSignalSpy refused(&writer, &TArchiveWriter::RefusedChanged);
        writer.Start();
        writer.Submit(RecordBytes("Before", "2024/10/04 10:00:00"), "before.txt", QStringLiteral("/rec"));
        writer.Submit(RecordBytes("Refuse-me", "2024/10/04 10:00:00"), "refuse.txt", QStringLiteral("/rec"));
        writer.Submit("hello", "notes.txt", QStringLiteral("/rec"));
        writer.Submit(RecordBytes("After", "2024/10/04 10:00:00"), "after.txt", QStringLiteral("/rec"));
        // Waiting alone would not do: the refused records must have left the queue and have been
        // counted as refused as well.
        QVERIFY(WaitUntil([&] { return writer.Waiting() == 0 && writer.Refused() == 2; }));
        QVERIFY(!refused.isEmpty());
        QCOMPARE(refused.constLast().at(0).toLongLong(), 2);
        // The page is in the list's order, so After precedes Before although it was sent last. Its
        // presence shows that the two refused ones did not block the queue.
        QCOMPARE(Names(TArchive(settings).Page({}, {}, 0, 10)), (QList<QByteArray>{"After", "Before"}));
        // Read through a queue object of its own, not the writer's, so the records set aside and
        // their reasons are kept where a later reader finds them.
        const TRefusedSummary aside = TArchiveQueue(settings).Refused();
        QCOMPARE(aside.count, 2);
        QVERIFY2(aside.reasons.join('\n').contains(QLatin1String("refuse_me"))
                     && aside.reasons.join('\n').contains(QLatin1String("not a record")),
                 qPrintable(aside.reasons.join('\n')));
    }

    void disabledWriterTakesNothing()
    {
        // The path lies in the tests' folder but is never created: a disabled writer drops the
        // record without opening an archive, so neither the count nor the disk shows a trace.
        TArchiveSettings settings;
        settings.enabled = false;
        settings.sqliteFile = m_backends.Folder() + QStringLiteral("/never.sqlite");
        TArchiveWriter writer(settings);
        writer.Submit(RecordBytes("A", "2024/01/01 00:00:00"), "A.txt", QStringLiteral("/rec"));
        QCOMPARE(writer.Waiting(), 0);
        QVERIFY(!QFileInfo::exists(settings.sqliteFile));
    }

    // The server goes away: records wait in the local file, across a
    // restart of the program, and go out in order when it is back.
    void offlineQueue()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        TArchiveSettings settings;
        // No data rows here, because only a server can go away; the back end is therefore named
        // directly.
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), settings));
        TArchive{settings}; // the archive exists; the server then goes away
        server->stop();
        const QList<QByteArray> names{"Q1", "Q2", "Q3", "Q4"};
        {
            TArchiveWriter writer(settings);
            // A short interval, so that several retries fail while the test waits and the records
            // must survive them.
            writer.SetRetryInterval(50);
            QSignalSpy problems(&writer, &TArchiveWriter::ProblemChanged);
            QSignalSpy waiting(&writer, &TArchiveWriter::WaitingChanged);
            writer.Start();
            for (const QByteArray &name : names.mid(0, 3))
                writer.Submit(RecordBytes(name, "2024/07/01 10:00:00"), name + ".txt", QStringLiteral("/rec"));
            // Both signals are awaited, since the problem may be reported before the third record
            // has been counted.
            QVERIFY(WaitUntil([&] { return !problems.isEmpty() && !waiting.isEmpty() && waiting.constLast().constFirst() == 3; }));
            const QString problem = problems.constLast().constFirst().toString();
            QVERIFY2(problem.contains(settings.database), qPrintable(problem));
            QCOMPARE(writer.Waiting(), 3);
        } // the program closes while they wait
        // The writer is gone by now, so the three can only have come from the local file.
        QCOMPARE(TArchiveQueue(settings).Length(), 3);

        QVERIFY2(server->start(), qPrintable(server->error()));
        {
            TArchiveWriter writer(settings);
            writer.SetRetryInterval(50);
            QSignalSpy problems(&writer, &TArchiveWriter::ProblemChanged);
            QSignalSpy waiting(&writer, &TArchiveWriter::WaitingChanged);
            writer.Start();
            // The window learns how many an earlier run left, then sees them go.
            QVERIFY(WaitUntil([&] { return !waiting.isEmpty() && waiting.constLast().constFirst() == 0; }));
            // The very first count reported is the one left by the earlier run, before any of it
            // has been sent.
            QCOMPARE(waiting.constFirst().constFirst(), 3);
            QCOMPARE(TArchiveQueue(settings).Length(), 0);

            // Away again while the program runs; back; sent without a restart.
            server->stop();
            writer.Submit(RecordBytes(names.at(3), "2024/07/01 10:00:00"), "Q4.txt", QStringLiteral("/rec"));
            // An empty text means that there is no problem, so it is not enough that the signal
            // came; its last text must say something.
            QVERIFY(WaitUntil([&] { return !problems.isEmpty() && !problems.constLast().constFirst().toString().isEmpty(); }));
            QCOMPARE(writer.Waiting(), 1);
            QVERIFY2(server->start(), qPrintable(server->error()));
            // Asks for an attempt now, without waiting for the retry interval.
            writer.RetryNow();
            QVERIFY(WaitUntil([&] { return writer.Waiting() == 0; }, 15000));
            QVERIFY(WaitUntil([&] { return problems.constLast().constFirst().toString().isEmpty(); }));
        }
        TArchive archive(settings);
        // Q1 to Q3 waited through a restart and Q4 through an outage in the middle of a run, and
        // still the ids follow the order in which they were submitted.
        QCOMPARE(NamesInIdOrder(archive.Connection()), names);
    }

    // What could not be reached, and why, in the message.
    void connectionFailuresSayWhat()
    {
        QTemporaryDir dir;
        // An ordinary file, used below where a folder would be needed: an archive path beneath it
        // cannot be created.
        WriteFile(dir.filePath(QStringLiteral("plain")), "x");
        struct Case
        {
            TArchiveSettings settings;
            QStringList expected;
        };
        QList<Case> cases;
        TArchiveSettings s;
        s.sqliteFile = dir.path();
        cases.append({s, {QStringLiteral("Cannot open the archive file"), dir.path(), QStringLiteral("folder")}});
        s.sqliteFile = dir.filePath(QStringLiteral("plain/archive.sqlite"));
        cases.append({s, {dir.filePath(QStringLiteral("plain")), QStringLiteral("cannot be created")}});
        // Starts again from the defaults, so the SQLite path of the cases before does not carry
        // over.
        s = TArchiveSettings();
        s.backend = ArchiveBackend::PostgreSql;
        // The PostgreSQL client library takes a host that begins with a slash as the folder of a
        // Unix socket. As this folder does not exist, the failure is the system's "No such file or
        // directory", with no network involved.
        s.host = dir.filePath(QStringLiteral("no-server-here"));
        s.database = QStringLiteral("splices");
        s.user = QStringLiteral("crew");
        cases.append({s, {QStringLiteral("Cannot open the archive database \"splices\""), s.host,
                          QStringLiteral("as user \"crew\""), QStringLiteral("No such file or directory")}});
        for (const Case &c : cases) {
            try {
                TArchive archive(c.settings);
                QFAIL(qPrintable(c.settings.Describe() + QStringLiteral(" opened")));
            } catch (const EAppError &e) {
                for (const QString &part : c.expected)
                    QVERIFY2(e.message().contains(part), qPrintable(e.message()));
            }
        }
    }

    // A crew's PC as the README sets it up: over TCP with TLS, the password
    // from a password file, a role that may add and read records and no more.
    void crewRoleOverTls()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        if (!server->hasTls())
            QSKIP("openssl is not installed, so the test server has no certificate");
        TArchiveSettings owner;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), owner));
        // As the README has it: an "office" role owns the database and the
        // program makes its tables as that role; "crew" may add and read.
        for (const QString &sql :
             {QStringLiteral("DROP ROLE IF EXISTS crew"), QStringLiteral("CREATE ROLE crew LOGIN PASSWORD 'crew pass'"),
              QStringLiteral("DO $$ BEGIN CREATE ROLE office LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$"),
              QStringLiteral("ALTER DATABASE %1 OWNER TO office").arg(owner.database),
              QStringLiteral("GRANT CONNECT ON DATABASE %1 TO crew").arg(owner.database)})
            QVERIFY2(!server->psql(sql).isNull(), qPrintable(server->error()));
        // The tables belong to the role that opens the archive first, so this has to happen as
        // office and before crew connects.
        owner.user = QStringLiteral("office");
        TArchive{owner};
        // The grants are made as the tables' owner and name single tables, with no right to update
        // or delete. The psql helper answers with a null result on failure, which is what the
        // check looks at.
        QVERIFY2(!server->psql(QStringLiteral("SET ROLE office; GRANT SELECT, INSERT ON records, record_data TO crew; "
                                              "GRANT SELECT ON archive_meta TO crew"),
                               owner.database)
                      .isNull(),
                 qPrintable(server->error()));

        TArchiveSettings crew = owner;
        // A numeric address leads to a TCP connection, for which TLS applies; the other tests
        // reach the server with the settings Fresh gives them.
        crew.host = QStringLiteral("127.0.0.1");
        crew.user = QStringLiteral("crew");
        crew.sslMode = QStringLiteral("require");
        QTemporaryDir home;
        const QString passFile = home.filePath(QStringLiteral("pgpass"));
        const QByteArray oldPassFile = qgetenv("PGPASSFILE");
        // PGPASSFILE replaces the password file in the user's home for the client library, so the
        // test neither reads nor changes a real one.
        qputenv("PGPASSFILE", QFile::encodeName(passFile));
        // The variable belongs to the whole process and would reach later tests. The guard puts it
        // back however this test ends, including a failed check that returns early. A null value
        // means it was not set before, which differs from being set to nothing.
        const auto restore = qScopeGuard([&] {
            if (oldPassFile.isNull())
                qunsetenv("PGPASSFILE");
            else
                qputenv("PGPASSFILE", oldPassFile);
        });

        // No password file yet: the message says where the password belongs.
        try {
            TArchive archive(crew);
            QFAIL("connected without a password");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().contains(QLatin1String("~/.pgpass")), qPrintable(e.message()));
            QVERIFY(!e.message().contains(QLatin1String("crew pass")));
        }

        // One line of five fields separated by colons: host, port, database, user and password.
        // The first four must match the connection for the password to be used.
        WriteFile(passFile, QStringLiteral("127.0.0.1:%1:%2:crew:crew pass\n").arg(crew.port).arg(crew.database).toUtf8());
        // On Unix the client library ignores a password file that others can read, so the
        // permissions must be narrowed before connecting.
        QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
        const QString tested = TestArchiveConnection(crew);
        QVERIFY2(tested.contains(QLatin1String("(TLS)")), qPrintable(tested));
        {
            TArchive archive(crew);
            QCOMPARE(StoreRecord(archive, RecordBytes("Crew", "2024/09/01 10:00:00")), StoreOutcome::Stored);
            // Recognising a duplicate must need no more than reading and adding, or this role
            // would get an error here.
            QCOMPARE(StoreRecord(archive, RecordBytes("Crew", "2024/09/01 10:00:00")), StoreOutcome::Duplicate);
            QCOMPARE(archive.Count({}), 1);
            QVERIFY_THROWS_EXCEPTION(EAppError, archive.Connection().Exec(QStringLiteral("DROP TABLE records")));
            QVERIFY_THROWS_EXCEPTION(EAppError, archive.Connection().Exec(QStringLiteral("DELETE FROM records")));
        }
        // The server takes TCP clients over TLS only.
        crew.sslMode = QStringLiteral("disable");
        // The password file and the role are the same as in the connection that worked, so the
        // missing TLS is the only reason left for the refusal.
        QVERIFY_THROWS_EXCEPTION(EAppError, TArchive{crew});
    }

    // A crew's PC set up before the office made the tables, or a role
    // without the README's grants: the message says what to do, not just
    // the server's "permission denied".
    void crewToldWhatIsMissing()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        TArchiveSettings owner;
        QVERIFY(m_backends.Fresh(QStringLiteral("postgresql"), owner));
        // Roles belong to the whole server and outlast a test's database, and PostgreSQL has no
        // CREATE ROLE IF NOT EXISTS. The DO block swallows just the error for a role that exists,
        // so the order of the tests does not matter. A role of its own, early_crew, keeps the
        // other test's grants out of this one.
        for (const QString &sql :
             {QStringLiteral("DO $$ BEGIN CREATE ROLE office LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$"),
              QStringLiteral("DO $$ BEGIN CREATE ROLE early_crew LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$"),
              QStringLiteral("ALTER DATABASE %1 OWNER TO office").arg(owner.database),
              QStringLiteral("GRANT CONNECT ON DATABASE %1 TO early_crew").arg(owner.database)})
            QVERIFY2(!server->psql(sql).isNull(), qPrintable(server->error()));
        owner.user = QStringLiteral("office");
        TArchiveSettings crew = owner;
        crew.user = QStringLiteral("early_crew");
        // Opens the archive and stores one record, and gives back the message of whichever step
        // fails first. Called again after each repair, it moves on to the next obstacle: no
        // tables, no reading, no adding.
        const auto refusal = [&]() -> QString {
            try {
                TArchive archive(crew);
                StoreRecord(archive, RecordBytes("Early", "2024/09/02 10:00:00"));
            } catch (const EAppError &e) {
                return e.message();
            }
            return QStringLiteral("(no error)");
        };
        QString said = refusal();
        QVERIFY2(said.contains(QLatin1String("tables are not there yet")) && said.contains(QLatin1String("owner role")),
                 qPrintable(said));
        // The office's first opening makes the tables, but early_crew has no rights to them yet,
        // so the complaint must change from missing tables to missing grants.
        TArchive{owner};
        said = refusal();
        QVERIFY2(said.contains(QLatin1String("may not read archive_meta")) && said.contains(QLatin1String("GRANT lines")),
                 qPrintable(said));
        QVERIFY2(!server->psql(QStringLiteral("SET ROLE office; GRANT SELECT ON archive_meta, records, record_data TO "
                                              "early_crew"),
                               owner.database)
                      .isNull(),
                 qPrintable(server->error()));
        // Reading is now allowed, so the archive opens and the failure moves to the insert of the
        // record.
        said = refusal();
        QVERIFY2(said.contains(QLatin1String("may not add to records")) && said.contains(QLatin1String("GRANT lines")),
                 qPrintable(said));
    }

    // Two programs import one folder at the same moment: every record once.
    void twoProcessesImportOneFolder_data() { backends(); }
    void twoProcessesImportOneFolder()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive{settings}; // made before, so both see the same schema
        QTemporaryDir folder;
        constexpr int kRecords = 400;
        for (int i = 0; i < kRecords; ++i) {
            const QByteArray name = "P" + QByteArray::number(i);
            WriteFile(folder.filePath(QString::fromLatin1(RecordFileName(name, "2024/08/01 10:00:00"))),
                      RecordBytes(name, "2024/08/01 10:00:00"));
        }
        // Both children get the same folder, so each record is offered twice, with equal bytes.
        const QStringList arguments = ImportChildArguments(settings, folder.path());
        QProcess a, b;
        a.start(QCoreApplication::applicationFilePath(), arguments);
        b.start(QCoreApplication::applicationFilePath(), arguments);
        QVERIFY(a.waitForFinished(120000) && b.waitForFinished(120000));
        QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
        QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
        const QList<QByteArray> fromA = a.readAllStandardOutput().trimmed().split(' ');
        const QList<QByteArray> fromB = b.readAllStandardOutput().trimmed().split(' ');
        // The sizes are checked before the fields are used by index, so unexpected output fails as
        // a comparison.
        QCOMPARE(fromA.size(), 3);
        QCOMPARE(fromB.size(), 3);
        // Each record is stored by one child and found by the other. If one stored 150, it found
        // 250, and the other the reverse, so both sums are 400 however the race goes.
        QCOMPARE(fromA[0].toInt() + fromB[0].toInt(), kRecords); // stored
        QCOMPARE(fromA[1].toInt() + fromB[1].toInt(), kRecords); // found there already

        TArchive archive(settings);
        QCOMPARE(archive.Count({}), kRecords);
        // The row count alone would not notice one record stored twice while another was lost;
        // counting the different digests does.
        QCOMPARE(archive.Connection()
                     .Scalar(QStringLiteral("SELECT COUNT(DISTINCT digest) FROM records"))
                     .toInt(),
                 kRecords);
    }

    // The window and its archive writer open a new SQLite file at the same
    // moment on the first start: each gets the archive, none is told that
    // the file is locked (switching a new file to its log mode is refused at
    // once, without SQLite's wait, while another connection opens it).
    void newFileOpenedAtOnce()
    {
        constexpr int kRounds = 20;
        constexpr int kOpeners = 4;
        QStringList errors;
        // Guards errors, which several openers may append to. The main thread reads the list only
        // after it has waited for all of them.
        QMutex mutex;
        for (int round = 0; round < kRounds && errors.isEmpty(); ++round) {
            TArchiveSettings settings;
            settings.backend = ArchiveBackend::Sqlite;
            // A new file for each round, because the race exists only while the file is being set
            // up. The rounds repeat it, as one try may miss the moment.
            settings.sqliteFile = QDir(m_backends.Folder()).filePath(QStringLiteral("atonce%1.sqlite").arg(round));
            std::atomic<int> ready{0};
            std::vector<std::unique_ptr<QThread>> openers;
            for (int i = 0; i < kOpeners; ++i) {
                // The lambda uses the settings and the counter by reference. Both belong to the
                // round, which is why the threads are waited for before the round ends.
                openers.emplace_back(QThread::create([&] {
                    ++ready;
                    // Each opener spins until all four have arrived, so they go on to open the
                    // file within a very short time of each other. Starting the threads alone
                    // would spread them out.
                    while (ready.load() < kOpeners) {
                    }
                    // Caught inside the thread, since an exception must not leave a thread's
                    // function; the message is handed over to the check at the end.
                    try {
                        TArchive archive(settings);
                    } catch (const EAppError &e) {
                        QMutexLocker lock(&mutex);
                        errors << e.message();
                    }
                }));
                openers.back()->start();
            }
            for (const auto &opener : openers)
                QVERIFY(opener->wait(60000));
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    }
};

// Child mode for the tests of two processes at once: imports the folder in
// small batches and prints "stored duplicates conflicts".
static int ImportChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    // The largest index used below is 8, so nine arguments are needed. The exit codes are 2 for a
    // bad command line, 1 for an archive error and 0 for success, and the parent shows the error
    // output when the code is not 0.
    if (a.size() < 9)
        return 2;
    TArchiveSettings settings;
    settings.backend = a.at(2) == QLatin1String("sqlite") ? ArchiveBackend::Sqlite : ArchiveBackend::PostgreSql;
    settings.sqliteFile = a.at(3);
    settings.host = a.at(4);
    settings.port = a.at(5).toInt();
    settings.database = a.at(6);
    settings.user = a.at(7);
    try {
        TArchive archive(settings);
        TImportOptions options;
        // Small batches make the two children take turns at the archive many times: 400 files are
        // 40 batches each.
        options.batchSize = 10;
        const TImportResult result = archive.ImportFolder(a.at(8), options);
        // The parent splits this line at the spaces and reads the fields by position, so nothing
        // else may go to standard output.
        QTextStream(stdout) << result.stored << ' ' << result.duplicates << ' ' << result.conflicts << '\n';
        return 0;
    } catch (const EAppError &e) {
        QTextStream(stderr) << e.message() << '\n';
        return 1;
    }
}

int main(int argc, char **argv)
{
    // Checked before Qt Test sees the arguments, which would reject an option it does not know.
    // Each path makes its own QCoreApplication, as only one may exist at a time.
    if (argc > 1 && qstrcmp(argv[1], "--import-child") == 0)
        return ImportChild(argc, argv);
    QCoreApplication app(argc, argv);
    TstArchive test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_archive.moc"
