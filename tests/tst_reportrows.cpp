// Record files read as rows of the records table: the row parser gives what
// View shows for the same bytes, and files that are odd, cut, huge, gone or
// not files at all still give a row that says what it can.
#include "ByteFiles.h"
#include "CdtInfo.h"
#include "RecordFileRows.h"
#include "ReportSupport.h"

#include <QtTest>

#include <random>

namespace {

// The 26 fields as ParseRecordText fills them, and as the row parser does.
QList<QByteArray> ViewFields(const QByteArray &bytes)
{
    const TCdtInfo record = ParseRecordText(bytes);
    QList<QByteArray> fields{record.Name, record.DateTime};
    for (const TCdtParam &param : CdtParams)
        fields << record.*param.member;
    return fields;
}

QList<QByteArray> RowFields(const QByteArray &bytes)
{
    QList<QByteArray> fields;
    for (const QByteArrayView field : ParseRecordFields(bytes))
        fields << field.toByteArray();
    return fields;
}

QByteArray Dir(const TempFolder &dir)
{
    return dir.bytes();
}

const int kLoss = ReportColumn::OfParam(1);
const int kFiberType = ReportColumn::OfParam(0);

} // namespace

Q_DECLARE_METATYPE(RecordValues)

class TstReportRows : public QObject
{
    Q_OBJECT
private slots:
    // The row parser is a faster road to the same values as View's parser.
    void sameFieldsAsView_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("typical record") << RecordFileText("7", "2014/03/07 10:22:31");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("key twice, last wins") << QByteArray("FiberType=SM\r\nFiberType=MM\r\n");
        QTest::newRow("key inside a word") << QByteArray("xxFiberType=SM\r\n");
        QTest::newRow("two keys on a line") << QByteArray("Arc1Time=Arc2Time=5\r\n");
        QTest::newRow("blank before the equals sign") << QByteArray("FiberType =SM\r\n");
        QTest::newRow("blanks and tabs around the value") << QByteArray(" FiberType=\t SM \t\r\n");
        QTest::newRow("equals sign in the value") << QByteArray("Name=A=B\r\n");
        QTest::newRow("a longer key holding Name=") << QByteArray("FileName=x\r\n");
        QTest::newRow("empty value") << QByteArray("Name=\r\nName\r\n");
        QTest::newRow("NUL in a value") << QByteArray("CoreOffset=0.\0" "1\r\n", 16);
        QTest::newRow("CR only, LF only, none at the end")
            << QByteArray("FiberType=SM\rEstimationLoss=0.02\nLossThreshold=0.1");
        QTest::newRow("empty lines") << QByteArray("\r\n\r\n\n\rPushNum=3\r\n\r\n");
        QTest::newRow("key at the very end") << QByteArray("value PushNum=");
        QTest::newRow("GBK bytes") << QByteArray("Name=\xb9\xe2\xcf\xcb\r\nFiberType=\xb5\xa5\xc4\xa3\r\n");
    }

    void sameFieldsAsView()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(RowFields(bytes), ViewFields(bytes));
    }

    // Lines made of key fragments, equals signs, blanks, line ends and odd
    // bytes, mixed at random: both parsers must agree on every one.
    void sameFieldsAsViewOnNoise()
    {
        std::mt19937 random(20240501);
        QList<QByteArray> pieces{"=", "==", " ", "\t", "\r", "\n", "\r\n", QByteArray("\0", 1), "\xb9\xe2", "x", "0.5",
                                 "Name", "Date", "Time", "Arc1", "Arc2", "Stretch", "END"};
        for (const TCdtParam &param : CdtParams) {
            pieces << param.key;
            pieces << QByteArray(param.key).chopped(1);
        }
        for (int sample = 0; sample < 3000; ++sample) {
            QByteArray bytes;
            const int count = static_cast<int>(random() % 40);
            for (int i = 0; i < count; ++i)
                bytes += pieces[static_cast<int>(random() % pieces.size())];
            QCOMPARE(RowFields(bytes), ViewFields(bytes));
        }
    }

    // The buffer grows from one page to the limit: every size around a
    // step reads whole, and one byte past the limit says the file was cut.
    void readFileHead_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("cut");
        const int limit = 20000;
        for (const int size : {0, 1, 4095, 4096, 4097, 16384, 16385, limit - 1, limit})
            QTest::addRow("%d bytes", size) << size << false;
        QTest::addRow("limit + 1") << limit + 1 << true;
        QTest::addRow("far past the limit") << limit * 5 << true;
    }

    void readFileHead()
    {
        QFETCH(int, size);
        QFETCH(bool, cut);
        TempFolder dir;
        QByteArray content(size, 'x');
        for (int i = 0; i < size; ++i)
            content[i] = static_cast<char>('a' + i % 26);
        WriteRawFile(dir.path(), "f.txt", content);
        bool wasCut = !cut;
        const QByteArray got = ReadFileHead(Dir(dir) + "f.txt", 20000, &wasCut);
        QCOMPARE(wasCut, cut);
        QCOMPARE(got, content.left(20000));
    }

    // What a row shows for record files that are not what the splicer
    // writes: as much as can be read, and never a crash.
    void oddFiles_data()
    {
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("file");     // "File" column
        QTest::addColumn<QString>("loss");     // EstimationLoss column
        QTest::addColumn<QString>("fiberType");
        QTest::addColumn<QString>("result");
        QTest::newRow("typical")
            << QByteArray("7_2014-03-07 10-22-31.txt") << RecordFileText("7", "2014/03/07 10:22:31") << "7" << "0.02"
            << "SM" << "Pass";
        QTest::newRow("empty file") << QByteArray("e.txt") << QByteArray() << "e" << "" << "" << "?";
        QTest::newRow("keys missing")
            << QByteArray("m.txt") << RecordFileText("m", "", {{"LossThreshold", {}}, {"FiberType", {}}}) << "m"
            << "0.02" << "" << "?";
        QTest::newRow("loss with a unit") << QByteArray("u.txt")
                                          << RecordFileText("u", "", {{"EstimationLoss", "0.04dB"}}) << "u"
                                          << "0.04dB" << "SM" << "?";
        QTest::newRow("loss given twice, the last over its threshold")
            << QByteArray("t.txt") << RecordFileText("t", "", {{"EstimationLoss", "0.02"}}) + "EstimationLoss=0.5\r\n"
            << "t" << "0.5" << "SM" << "Fail";
        QTest::newRow("NUL in a value") << QByteArray("n.txt") << QByteArray("FiberType=S\0M\r\n", 14) << "n"
                                        << "" << "S\\0M" << "?";
        QTest::newRow("GBK name and fiber type")
            << QByteArray("\xb9\xe2\xcf\xcb_2014-03-07 10-22-31.txt")
            << RecordFileText("\xb9\xe2\xcf\xcb", "2014/03/07 10:22:31", {{"FiberType", "\xb5\xa5\xc4\xa3"}})
            << QString::fromUtf8("光纤") << "0.02" << QString::fromUtf8("单模") << "Pass";
        QTest::newRow("not text at all") << QByteArray("b.txt") << QByteArray("\x00\xff\xfe\x01\x02", 5) << "b"
                                         << "" << "" << "?";
    }

    void oddFiles()
    {
        QFETCH(QByteArray, fileName);
        QFETCH(QByteArray, bytes);
        TempFolder dir;
        WriteRawFile(dir.path(), fileName, bytes);
        const TReportRow row = ReadRecordRow(Dir(dir), fileName);
        QTEST(row.Text(ReportColumn::File), "file");
        QTEST(row.Text(kLoss), "loss");
        QTEST(row.Text(kFiberType), "fiberType");
        QTEST(row.Text(ReportColumn::Result), "result");
        QCOMPARE(row.Key(), fileName);
        QCOMPARE(row.Note(), QString());
        for (int column = 0; column < ReportColumn::Count; ++column)
            QVERIFY2(!row.Text(column).contains(QChar::ReplacementCharacter), qPrintable(ColumnTitle(column)));
    }

    // Of a huge file only the first MiB is read, a line cut by that limit
    // is left out, and the row says so.
    void hugeFile()
    {
        TempFolder dir;
        QByteArray bytes = RecordFileText("h", "2014/03/07 10:22:31");
        bytes += "CoreOffset=" + QByteArray(kRecordReadLimit - bytes.size() - 11 - 2, '7') + "\r\n";
        QCOMPARE(bytes.size(), kRecordReadLimit);
        bytes += "EstimationLoss=0.9\r\n"; // past the limit: not read
        WriteRawFile(dir.path(), "h.txt", bytes);
        TReportRow row = ReadRecordRow(Dir(dir), "h.txt");
        QCOMPARE(row.Text(kLoss), QStringLiteral("0.02"));
        QCOMPARE(row.Cell(ReportColumn::OfParam(4)).size(), kRecordReadLimit - RecordFileText("h", "2014/03/07 10:22:31").size() - 13);
        QCOMPARE(row.Note(), QStringLiteral("Only the first 1 MiB of this file was read"));
        QCOMPARE(row.ShortText(ReportColumn::OfParam(4)), QString(200, QLatin1Char('7')) + QChar(0x2026));

        // The same file with its long line running over the limit: that
        // line is not shown cut, the value before it stays.
        bytes = RecordFileText("h", "2014/03/07 10:22:31") + "CoreOffset=" + QByteArray(kRecordReadLimit, '7') + "\r\n";
        WriteRawFile(dir.path(), "h.txt", bytes);
        row = ReadRecordRow(Dir(dir), "h.txt");
        QCOMPARE(row.Text(ReportColumn::OfParam(4)), QStringLiteral("0.1"));
        QVERIFY(row.HasNote());
    }

    // A file gone since it was listed, or a name that is a folder: the row
    // keeps what its name shows and the note says what went wrong.
    void unreadable_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("vanished") << false << QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("a folder") << true << QString::fromLocal8Bit(std::strerror(EISDIR));
    }

    void unreadable()
    {
        QFETCH(bool, folder);
        QFETCH(QString, reason);
        TempFolder dir;
        const QByteArray name = "G1_2014-03-07 10-22-31.txt";
        if (folder)
            QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(name)));
        const TReportRow row = ReadRecordRow(Dir(dir), name);
        QCOMPARE(row.Text(ReportColumn::File), QStringLiteral("G1"));
        QCOMPARE(row.Text(ReportColumn::DateTime), QStringLiteral("2014/03/07 10/22/31 ")); // as the list shows it
        QCOMPARE(row.Result(), SpliceResult::Unknown);
        QVERIFY2(row.Note().contains(dir.path() + QLatin1Char('/') + QString::fromLatin1(name)), qPrintable(row.Note()));
        QVERIFY2(row.Note().endsWith(reason), qPrintable(row.Note()));
    }

    // The tooltip of the Result cell says which test failed or could not
    // be made.
    void resultReason_data()
    {
        QTest::addColumn<RecordValues>("changes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("pass") << RecordValues{} << "Within every limit";
        QTest::newRow("loss over") << RecordValues{{"EstimationLoss", " 0.15"}}
                                   << "EstimationLoss 0.15 > LossThreshold 0.10";
        QTest::newRow("both angles over")
            << RecordValues{{"LeftFiberCleaveAngle", "2"}, {"RightFiberCleaveAngle", "3"}}
            << "LeftFiberCleaveAngle 2 > CleaveAngleThreshold 1.5; RightFiberCleaveAngle 3 > CleaveAngleThreshold 1.5";
        QTest::newRow("unknown") << RecordValues{{"EstimationLoss", "0.04dB"}, {"CleaveAngleThreshold", {}}}
                                 << "Not a number or missing: EstimationLoss, CleaveAngleThreshold";
    }

    void resultReason()
    {
        QFETCH(RecordValues, changes);
        QTEST(RowFromFileBytes("r.txt", RecordFileText("r", "", changes), false).ResultReason(), "reason");
    }

    // The row's time: the date-time the list shows, else the record's own.
    void time_data()
    {
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QByteArray>("dateTime");
        QTest::addColumn<QString>("time");
        QTest::newRow("from the file name") << QByteArray("a_2014-03-07 10-22-31.txt") << QByteArray("2000/01/01 00:00:00")
                                            << "2014-03-07T10:22:31Z";
        QTest::newRow("from the record") << QByteArray("a.txt") << QByteArray("2014/03/09 08:47:15")
                                         << "2014-03-09T08:47:15Z";
        QTest::newRow("none") << QByteArray("a.txt") << QByteArray("yesterday") << "";
    }

    void time()
    {
        QFETCH(QByteArray, fileName);
        QFETCH(QByteArray, dateTime);
        QFETCH(QString, time);
        const TReportRow row = RowFromFileBytes(fileName, RecordFileText("a", dateTime), false);
        QCOMPARE(row.Time() ? row.Time()->toString(Qt::ISODate) : QString(), time);
    }
};

QTEST_GUILESS_MAIN(TstReportRows)
#include "tst_reportrows.moc"
