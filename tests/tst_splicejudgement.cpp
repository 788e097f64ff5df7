// Judging a splice by the limits in its own record, the numbers that judging
// reads, the date-time read as a point in time, and a record file's bytes
// read back into its fields.
#include "CdtInfo.h"
#include "SpliceJudgement.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Checks, mostly row by row, how text becomes values. ParseReportNumber and ParseRecordTime return
// an optional that is empty when the text is refused; JudgeSplice turns five text fields of a
// TCdtInfo into a SpliceResult; ParseRecordText fills a TCdtInfo from bytes. The rows carry
// std::optional<double> and SpliceResult through addColumn and QFETCH, which need types known to
// Qt's metatype system, hence these declarations. No test writes the global CdtInfo, and
// recordText relies on that.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(SpliceResult)

class TstSpliceJudgement : public QObject
{
    Q_OBJECT
private slots:
    void numbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::optional<double>>("number");
        const std::optional<double> none;
        QTest::newRow("plain") << QByteArray("0.02") << std::optional<double>(0.02);
        QTest::newRow("whole") << QByteArray("20") << std::optional<double>(20);
        QTest::newRow("plus sign") << QByteArray("+0.5") << std::optional<double>(0.5);
        QTest::newRow("minus sign") << QByteArray("-3") << std::optional<double>(-3);
        QTest::newRow("blanks around") << QByteArray("  1.25 ") << std::optional<double>(1.25);
        QTest::newRow("leading point") << QByteArray(".5") << std::optional<double>(0.5);
        QTest::newRow("trailing point") << QByteArray("5.") << std::optional<double>(5);
        // Text after the number refuses the whole of it; it is not cut down to 0.04.
        QTest::newRow("unit after it") << QByteArray("0.04dB") << none;
        QTest::newRow("decimal comma") << QByteArray("0,04") << none;
        QTest::newRow("exponent") << QByteArray("1e3") << none;
        QTest::newRow("two points") << QByteArray("1.2.3") << none;
        QTest::newRow("sign alone") << QByteArray("-") << none;
        QTest::newRow("point alone") << QByteArray(".") << none;
        QTest::newRow("empty") << QByteArray() << none;
        QTest::newRow("blanks only") << QByteArray("   ") << none;
        QTest::newRow("blank inside") << QByteArray("1 2") << none;
        // The literal is split because "\05" would be a single octal escape. The length 5 is
        // needed too: without it QByteArray would stop at the NUL and hold "0.0", a valid number.
        QTest::newRow("NUL inside") << QByteArray("0.0\0" "5", 5) << none;
        QTest::newRow("text") << QByteArray("AUTO") << none;
        // Beyond a double: still numbers, as large or as small as a double
        // can say.
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("1 and 400 digits") << "1" + QByteArray(400, '0') << std::optional<double>(infinity);
        QTest::newRow("-1 and 400 digits") << "-1" + QByteArray(400, '0') << std::optional<double>(-infinity);
        QTest::newRow("401 digits before a point") << "9" + QByteArray(400, '0') + ".5"
                                                                << std::optional<double>(infinity);
        QTest::newRow("0. 400 zeros 1") << "0." + QByteArray(400, '0') + "1" << std::optional<double>(0.0);
        QTest::newRow("-0. 400 zeros 1") << "-0." + QByteArray(400, '0') + "1" << std::optional<double>(-0.0);
        // The value is 1e-311, under the smallest normal double (about 2.2e-308) but still
        // representable, so it must not collapse to zero.
        QTest::newRow("0. 310 zeros 1, below the normal doubles") << "0." + QByteArray(310, '0') + "1"
                                                                   << std::optional<double>(1e-311);
        // Being too large does not excuse bad syntax: the letter after the digits still refuses
        // the text.
        QTest::newRow("400 digits and a letter") << "1" + QByteArray(400, '0') + "x" << none;
    }

    void numbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<double>, number);
        const std::optional<double> got = ParseReportNumber(text);
        // A mismatch ends the test here, so below both optionals are either full or empty and
        // testing one of them is enough before reading both.
        QCOMPARE(got.has_value(), number.has_value());
        if (number) {
            QCOMPARE(*got, *number);
            // 0.0 and -0.0 compare equal, so only the sign bit shows that "-0." with 400 zeros and
            // a 1 gives negative zero.
            QCOMPARE(std::signbit(*got), std::signbit(*number));
        }
    }

    // Loss against its threshold, both angles against the angle threshold.
    void passOrFail_data()
    {
        QTest::addColumn<QByteArray>("loss");
        QTest::addColumn<QByteArray>("lossLimit");
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<QByteArray>("right");
        QTest::addColumn<QByteArray>("angleLimit");
        QTest::addColumn<SpliceResult>("result");
        const auto row = [](const char *name, const QByteArray &loss, const QByteArray &lossLimit,
                            const QByteArray &left, const QByteArray &right, const QByteArray &angleLimit,
                            SpliceResult result) {
            QTest::newRow(name) << loss << lossLimit << left << right << angleLimit << result;
        };
        using R = SpliceResult;
        row("all within", "0.02", "0.1", "0.3", "0.4", "1.0", R::Pass);
        // Limits are inclusive: a value fails only when it is above its limit.
        row("loss equal to its limit", "0.1", "0.1", "0.3", "0.4", "1.0", R::Pass);
        row("angles equal to their limit", "0.02", "0.1", "1.0", "1.0", "1.0", R::Pass);
        row("loss over", "0.11", "0.1", "0.3", "0.4", "1.0", R::Fail);
        row("left angle over", "0.02", "0.1", "1.5", "0.4", "1.0", R::Fail);
        row("right angle over", "0.02", "0.1", "0.3", "1.01", "1.0", R::Fail);
        // One limit surely exceeded settles the matter: 0.5 is over 0.1, so the result is Fail
        // even though no angle can be judged.
        row("loss over, angles unknown", "0.5", "0.1", "", "x", "", R::Fail);
        row("angle over, loss unknown", "0.04dB", "0.1", "2", "0.4", "1.0", R::Fail);
        // With nothing over its limit, a single missing number is enough to prevent a Pass,
        // however good the others are.
        row("loss missing", "", "0.1", "0.3", "0.4", "1.0", R::Unknown);
        row("loss limit not a number", "0.02", "N/A", "0.3", "0.4", "1.0", R::Unknown);
        row("angle limit missing", "0.02", "0.1", "0.3", "0.4", "", R::Unknown);
        row("nothing at all", "", "", "", "", "", R::Unknown);
        // Angles are compared with their sign: -0.5 is below the limit 0, whereas its magnitude
        // would exceed it.
        row("negative values", "-0.01", "0", "-0.5", "0", "0", R::Pass);
        const QByteArray huge = "1" + QByteArray(400, '0'), tiny = "0." + QByteArray(400, '0') + "1";
        row("loss too large for a double", huge, "0.1", "0.3", "0.4", "1.0", R::Fail);
        row("loss too small for a double", tiny, "0.1", "0.3", "0.4", "1.0", R::Pass);
        row("limit too large for a double", "0.02", huge, "0.3", "0.4", huge, R::Pass);
        // The left angle becomes minus infinity, which is below 1.0; treating every overflow as
        // too large would wrongly give Fail.
        row("angle too large, below zero", "0.02", "0.1", "-" + huge, "0.4", "1.0", R::Pass);
    }

    void passOrFail()
    {
        QFETCH(QByteArray, loss);
        QFETCH(QByteArray, lossLimit);
        QFETCH(QByteArray, left);
        QFETCH(QByteArray, right);
        QFETCH(QByteArray, angleLimit);
        QFETCH(SpliceResult, result);
        // The other fields stay as constructed, so the result has to follow from the five set
        // here.
        TCdtInfo record;
        record.EstimationLoss = loss;
        record.LossThreshold = lossLimit;
        record.LeftFiberCleaveAngle = left;
        record.RightFiberCleaveAngle = right;
        record.CleaveAngleThreshold = angleLimit;
        QCOMPARE(JudgeSplice(record).Result, result);
    }

    void resultTexts()
    {
        QCOMPARE(QByteArray(ResultText(SpliceResult::Pass)), QByteArray("Pass"));
        QCOMPARE(QByteArray(ResultText(SpliceResult::Fail)), QByteArray("Fail"));
        QCOMPARE(QByteArray(ResultText(SpliceResult::Unknown)), QByteArray("?"));
    }

    void recordTimes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("time");
        // The text names no zone and is read as UTC. QDateTime compares points in time, so reading
        // it as local time would be off by the machine's offset.
        const QDateTime t(QDate(2014, 3, 7), QTime(10, 22, 31), Qt::UTC);
        const QDateTime none;
        QTest::newRow("as received") << QByteArray("2014/03/07 10:22:31") << t;
        QTest::newRow("as in the file name") << QByteArray("2014-03-07 10-22-31") << t;
        QTest::newRow("as the list shows it") << QByteArray("2014/03/07 10/22/31 ") << t;
        // Missing seconds count as zero.
        QTest::newRow("without seconds") << QByteArray("2014/03/07 10:22")
                                         << QDateTime(QDate(2014, 3, 7), QTime(10, 22), Qt::UTC);
        QTest::newRow("dots, two blanks") << QByteArray("2014.03.07  10:22:31") << t;
        // A date without a year is refused, not completed with a guessed one.
        QTest::newRow("no year") << QByteArray("12/31 23:59") << none;
        QTest::newRow("no such day") << QByteArray("2014/02/30 10:22:31") << none;
        QTest::newRow("hour 24") << QByteArray("2014/03/07 24:00:00") << none;
        // Several separators are accepted, but the two within a date must be the same.
        QTest::newRow("mixed date separators") << QByteArray("2014/03-07 10:22:31") << none;
        QTest::newRow("text after it") << QByteArray("2014/03/07 10:22:31 UTC") << none;
        QTest::newRow("empty") << QByteArray() << none;
    }

    void recordTimes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, time);
        const std::optional<QDateTime> got = ParseRecordTime(text);
        // An invalid QDateTime in the row stands for text that must be refused.
        QCOMPARE(got.has_value(), time.isValid());
        if (got)
            QCOMPARE(*got, time);
    }

    // A record file read back: every line parsed as View parses it, the last
    // of a key given twice kept, a missing key left empty.
    void recordText()
    {
        // The line ends are mixed on purpose: CR LF, a lone CR and a lone LF each end a line. The
        // END in the middle does not stop the reading, since FiberType after it is still expected,
        // and the last END has no line end at all.
        const QByteArray bytes = "Name=A1\r\nDateTime=2014/03/07 10:22:31\r\nEND\r\nFiberType=SM\r\n"
                                 "EstimationLoss=0.02\rEstimationLoss=0.05\nFileNum=3\r\nEND";
        const TCdtInfo record = ParseRecordText(bytes);
        QCOMPARE(record.Name, QByteArray("A1"));
        QCOMPARE(record.DateTime, QByteArray("2014/03/07 10:22:31"));
        QCOMPARE(record.FiberType, QByteArray("SM"));
        // Both losses are read in order and the later 0.05 replaces 0.02.
        QCOMPARE(record.EstimationLoss, QByteArray("0.05"));
        QCOMPARE(record.LossThreshold, QByteArray());
        QCOMPARE(CdtInfo.Name, QByteArray()); // the program's record is not touched
    }
};

QTEST_GUILESS_MAIN(TstSpliceJudgement)
#include "tst_splicejudgement.moc"
