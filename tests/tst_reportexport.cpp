// The exports of the records table, read back: CSV byte for byte, the Excel
// workbook's cells and types from its XML, the PDF's text, pages and page
// numbers through poppler's tools; files written whole or not at all.
#include "AppError.h"
#include "FolderRecordSource.h"
#include "JobStatistics.h"
#include "OtdrStatusReport.h"
#include "ReportExporter.h"
#include "ReportSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QProcess>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

const char kChildEnv[] = "TST_REPORTEXPORT_UNDER_LIMIT";

// Three records that need every kind of care: a comma and a quote in a
// name, a line feed in a file name, GBK text, a failing splice, an empty file.
void WriteFixture(const QString &dir)
{
    WriteRecordFile(dir, "A,1", "2014/03/07 10:22:31");
    WriteRecordFile(dir, "Q\"2", "2014/03/08 08:00:00",
                    {{"FiberType", "\xb5\xa5\xc4\xa3"}, {"EstimationLoss", "0.15"}});
    WriteRawFile(dir, "n\nl.txt", {});
}

QByteArray Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qWarning() << program << arguments << process.readAllStandardError();
    return process.readAllStandardOutput();
}

// One cell of a sheet as its XML holds it.
struct Cell
{
    QString type;  // the t attribute: "" or "n" for numbers, "inlineStr" or "s" for text
    int style = 0; // index into the cell formats
    QString value;
};

QHash<QString, Cell> ReadCells(const QByteArray &sheetXml)
{
    QHash<QString, Cell> cells;
    QXmlStreamReader xml(sheetXml);
    QString ref;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("c")) {
            ref = xml.attributes().value(QLatin1String("r")).toString();
            cells[ref] = {xml.attributes().value(QLatin1String("t")).toString(),
                          xml.attributes().value(QLatin1String("s")).toInt(), {}};
        } else if (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t")) {
            cells[ref].value += xml.readElementText();
        }
    }
    return cells;
}

// What a cell format of styles.xml gives a cell.
struct CellStyle
{
    QString fill;         // the fill colour, "FFF8D7DA"
    QString numberFormat; // "0.00"; empty for General
};

// The cell formats of styles.xml, in order (a cell's "s" is an index).
QList<CellStyle> ReadStyles(const QByteArray &stylesXml)
{
    // The two built-in number formats a writer uses for "0" and "0.00".
    QHash<int, QString> formats{{1, QStringLiteral("0")}, {2, QStringLiteral("0.00")}};
    QStringList fills;
    QList<CellStyle> styles;
    QXmlStreamReader xml(stylesXml);
    bool inFills = false, inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        const auto name = xml.name();
        if (xml.isEndElement()) {
            inFills = inFills && name != QLatin1String("fills");
            inCellXfs = inCellXfs && name != QLatin1String("cellXfs");
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (name == QLatin1String("numFmt"))
            formats[a.value(QLatin1String("numFmtId")).toInt()] = a.value(QLatin1String("formatCode")).toString();
        else if (name == QLatin1String("fills"))
            inFills = true;
        else if (name == QLatin1String("cellXfs"))
            inCellXfs = true;
        else if (inFills && name == QLatin1String("fill"))
            fills << QString();
        else if (inFills && name == QLatin1String("fgColor"))
            fills.last() = a.value(QLatin1String("rgb")).toString();
        else if (inCellXfs && name == QLatin1String("xf"))
            styles << CellStyle{fills.value(a.value(QLatin1String("fillId")).toInt()),
                                formats.value(a.value(QLatin1String("numFmtId")).toInt())};
    }
    return styles;
}

// An export's workbook, its parts read with unzip.
class Workbook
{
public:
    explicit Workbook(const QString &file) : m_file(file) {}
    QByteArray part(const char *name) const
    {
        return Run(QStringLiteral("unzip"), {QStringLiteral("-p"), m_file, QLatin1String(name)});
    }
    QHash<QString, Cell> records() const { return ReadCells(part("xl/worksheets/sheet1.xml")); }
    QList<CellStyle> styles() const { return ReadStyles(part("xl/styles.xml")); }

private:
    QString m_file;
};

bool IsText(const Cell &cell)
{
    return cell.type == QLatin1String("inlineStr") || cell.type == QLatin1String("s")
        || cell.type == QLatin1String("str");
}

bool IsNumber(const Cell &cell)
{
    return cell.type.isEmpty() || cell.type == QLatin1String("n");
}

// Run in a child process: a CSV export under a file size limit, so the
// write fails part-way ("File too large"); prints the error.
int ExportUnderFileSizeLimit()
{
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16384, 16384};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    const QString dir = qEnvironmentVariable(kChildEnv);
    try {
        ExportFolderToFile(dir + QStringLiteral("/records"), QStringLiteral("csv"), {},
                           dir + QStringLiteral("/out/report.csv"));
    } catch (const EAppError &error) {
        std::fputs(error.message().toUtf8().constData(), stdout);
        return 0;
    }
    return 1;
}

} // namespace

class TstReportExport : public QObject
{
    Q_OBJECT
private slots:
    void csvBytes()
    {
        TempFolder dir;
        WriteFixture(dir.path());
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ExportFolder(dir.path(), QStringLiteral("csv"), {}, out);
        // "Datetime" in ISO 8601, which every spreadsheet reads as a date
        // (where the list's date-time reads as one); "Result" third.
        const QByteArray expected =
            "\xEF\xBB\xBF"
            "File,Datetime,Result,FiberType,EstimationLoss,LeftFiberCleaveAngle,RightFiberCleaveAngle,CoreOffset,"
            "CladOffset,CleaveAngleThreshold,LossThreshold,Arc1Strength,Arc1Time,Arc2Strength,Arc2Time,StretchFus,"
            "StretchArcStrength,StretchArcTime,StretchNum,StretchWaitTime,PushNum,ArcCompensationMode,"
            "ArcCompensationValue,FiberIntervalSet,FiberPreFusStrength,FiberPreFusTime,StretchTest,Note\r\n"
            "\"A,1\",2014-03-07 10:22:31,Pass,SM,0.02,0.3,0.4,0.1,0.2,1.5,0.10,20,300,120,2000,ON,30,500,1,300,10,AUTO,"
            "0,15,20,180,ON,\r\n"
            "\"n\nl\", ,?" + QByteArray(25, ',') + "\r\n"
            "\"Q\"\"2\",2014-03-08 08:00:00,Fail,\xe5\x8d\x95\xe6\xa8\xa1,0.15,0.3,0.4,0.1,0.2,1.5,0.10,20,300,120,2000,"
            "ON,30,500,1,300,10,AUTO,0,15,20,180,ON,\r\n";
        QCOMPARE(out.data(), expected);

        // Only failing, as the command line asks for it.
        QBuffer failing;
        failing.open(QIODevice::WriteOnly);
        TReportFilter filter;
        filter.onlyFailing = true;
        ExportFolder(dir.path(), QStringLiteral("csv"), filter, failing);
        const QList<QByteArray> lines = failing.data().split('\n');
        QCOMPARE(lines.size(), 3); // header, one row, nothing after the last CR LF
        QVERIFY(lines[1].startsWith("\"Q\"\"2\","));
    }

    void xlsxCells()
    {
        TempFolder dir;
        WriteFixture(dir.path());
        const QString file = dir.path() + QStringLiteral("/out/report.xlsx");
        QDir().mkpath(dir.path() + QStringLiteral("/out"));
        ExportFolderToFile(dir.path(), QStringLiteral("xlsx"), {}, file);
        const Workbook book(file);
        const auto part = [&](const char *name) { return book.part(name); };

        const QByteArray workbook = part("xl/workbook.xml");
        QVERIFY(workbook.contains("name=\"Records\""));
        QVERIFY(workbook.contains("name=\"Summary\""));

        const QByteArray sheet = part("xl/worksheets/sheet1.xml");
        QVERIFY2(sheet.contains("ySplit=\"1\"") && sheet.contains("state=\"frozen\""), "header row frozen");
        const QHash<QString, Cell> cells = ReadCells(sheet);
        // Columns: A File, B Datetime, C Result, D FiberType, E EstimationLoss,
        // ... K LossThreshold, ... AB Note.
        QCOMPARE(cells.value("A1").value, QStringLiteral("File"));
        QCOMPARE(cells.value("C1").value, QStringLiteral("Result"));
        QCOMPARE(cells.value("AB1").value, QStringLiteral("Note"));
        // Row 2 "A,1": text name, the date-time as a date, numbers as numbers.
        QVERIFY(IsText(cells.value("A2")));
        QCOMPARE(cells.value("A2").value, QStringLiteral("A,1"));
        QVERIFY(IsNumber(cells.value("B2")));
        QVERIFY(qAbs(cells.value("B2").value.toDouble() - 41705.432303) < 1e-5); // 2014-03-07 10:22:31
        QVERIFY(IsNumber(cells.value("E2")));
        QCOMPARE(cells.value("E2").value.toDouble(), 0.02);
        QVERIFY(IsNumber(cells.value("K2")));
        QCOMPARE(cells.value("K2").value.toDouble(), 0.1);
        QVERIFY(IsText(cells.value("D2")));
        QCOMPARE(cells.value("D2").value, QStringLiteral("SM"));
        QCOMPARE(cells.value("C2").value, QStringLiteral("Pass"));
        // Row 3, the empty file: no numbers, judged "?".
        QVERIFY(!cells.contains("E3") || cells.value("E3").value.isEmpty());
        QCOMPARE(cells.value("C3").value, QStringLiteral("?"));
        // Row 4, failing: GBK text as written, marked by fill and word.
        QCOMPARE(cells.value("D4").value, QString::fromUtf8("单模"));
        QCOMPARE(cells.value("C4").value, QStringLiteral("Fail"));
        const QList<CellStyle> styles = book.styles();
        QCOMPARE(styles.value(cells.value("A4").style).fill, QStringLiteral("FFF8D7DA"));
        QCOMPARE(styles.value(cells.value("E4").style).fill, QStringLiteral("FFF8D7DA"));
        QVERIFY(styles.value(cells.value("A2").style).fill != QStringLiteral("FFF8D7DA"));
        // Decimals as written: "0.10" keeps two.
        QCOMPARE(styles.value(cells.value("K2").style).numberFormat, QStringLiteral("0.00"));

        // The summary sheet: labels with their numbers.
        const QHash<QString, Cell> summary = ReadCells(part("xl/worksheets/sheet2.xml"));
        QHash<QString, QString> figures;
        for (int row = 1; row < 40; ++row)
            figures[summary.value(QStringLiteral("A%1").arg(row)).value] = summary.value(QStringLiteral("B%1").arg(row)).value;
        QCOMPARE(figures.value(QStringLiteral("Records")), QStringLiteral("3"));
        QCOMPARE(figures.value(QStringLiteral("Fail")), QStringLiteral("1"));
        QCOMPARE(figures.value(QStringLiteral("Unknown")), QStringLiteral("1"));
        QCOMPARE(figures.value(QStringLiteral("EstimationLoss largest")).toDouble(), 0.15);
        QCOMPARE(figures.value(QString::fromUtf8("单模")), QStringLiteral("1"));
    }

    // A text a spreadsheet would compute ("=1+41" shows 42) is written so it
    // shows as text: a leading ' inside the quotes. Real numbers stay
    // numbers. From a value and from a file name. (A tab or CR in front,
    // which the guard covers too, reaches no cell: values and the parts of
    // a file name are trimmed.)
    void csvFormulasAsText_data()
    {
        QTest::addColumn<bool>("inFileName");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("field");
        const auto row = [](const char *name, bool inFileName, const QByteArray &text, const QByteArray &field) {
            QTest::newRow(name) << inFileName << text << field;
        };
        row("=", false, "=1+41", "\"'=1+41\"");
        row("+", false, "+1+41", "\"'+1+41\"");
        row("-", false, "-1+41", "\"'-1+41\"");
        row("@", false, "@SUM(A1:A9)", "\"'@SUM(A1:A9)\"");
        row("quotes inside", false, "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
        row("a minus alone", false, "-", "\"'-\"");
        row("negative decimal", false, "-0.02", "-0.02");
        row("negative whole", false, "-3", "-3");
        row("a number with a plus", false, "+5", "+5");
        row("= further in", false, "a=1+41", "a=1+41");
        row("file name =", true, "=1+41", "\"'=1+41\"");
        row("file name a negative number", true, "-7", "-7");
    }

    void csvFormulasAsText()
    {
        QFETCH(bool, inFileName);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, field);
        TempFolder dir;
        const QByteArray date = ",2014-03-07 10:22:31,?";
        QByteArray line;
        if (inFileName) {
            WriteRawFile(dir.path(), text + "_2014-03-07 10-22-31.txt", {});
            line = field + date + QByteArray(25, ',') + "\r\n"; // 24 parameters and the note, all empty
        } else {
            WriteRawFile(dir.path(), "R_2014-03-07 10-22-31.txt", "FiberType=" + text + "\r\n");
            line = "R" + date + ',' + field + QByteArray(24, ',') + "\r\n";
        }
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ExportFolder(dir.path(), QStringLiteral("csv"), {}, out);
        const QByteArray bytes = out.data();
        const qsizetype headerEnd = bytes.indexOf("\r\n") + 2;
        QCOMPARE(bytes.mid(headerEnd), line);
    }

    // The job's CSVs are written by the same rule: a closure or cable named
    // like a formula stays text.
    void jobCsvFormulasAsText()
    {
        const TJobPosition position{QStringLiteral("=1+41"), 1, 2};
        TPositionOtdr figure;
        figure.wavelengthNm = 1310;
        figure.cable = QStringLiteral("@K1");
        figure.fibre = 2;
        const QByteArray otdr = OtdrStatusCsv({position}, {{position, {figure}}});
        QVERIFY2(otdr.endsWith("\"'=1+41\",1,2,\"'@K1\",2,1310,0.0,,,,,not found\r\n"), otdr.constData());

        TSpliceFigures technician;
        technician.name = QStringLiteral("-x");
        QVERIFY2(SpliceFiguresCsv({technician}, StatsBy::Technician).contains("\r\n\"'-x\","),
                 SpliceFiguresCsv({technician}, StatsBy::Technician).constData());
    }

    // Excel cells hold numbers where Excel shows them as the record wrote
    // them (decimals as written, up to 15); texts that only look like
    // numbers, and texts a spreadsheet would compute, are text cells.
    void xlsxTextsAndNumbersAsWritten()
    {
        struct Case
        {
            QByteArray value;
            QString numberFormat; // null: a text cell holding the value as written
        };
        const QList<Case> cases{
            {"007", {}},
            {"000300", {}},
            {"0.10", QStringLiteral("0.00")},
            {"0.0412345678", QStringLiteral("0.0000000000")},
            {"-3", QStringLiteral("0")},
            {"-0.02", QStringLiteral("0.00")},
            {"0", QStringLiteral("0")},
            {"123456789012.345", QStringLiteral("0.000")},
            {"0.123456789012345", QStringLiteral("0.") + QString(15, QLatin1Char('0'))},
            {"0.1234567890123456", {}}, // 16 decimals
            {"1234567890123456", {}},   // 16 digits
            {"1" + QByteArray(400, '0'), {}},
            {"+5", {}},
            {".5", {}},
            {"5.", {}},
            {"-0", {}},
            {"=1+41", {}},
            {"@SUM(A1:A9)", {}},
        };
        TempFolder dir;
        for (int i = 0; i < cases.size(); ++i)
            WriteRecordFile(dir.path(), QByteArray::number(100 + i), "2014/03/07 10:22:31",
                            {{"CoreOffset", cases[i].value}});
        WriteRawFile(dir.path(), "007_2014-03-07 10-22-31.txt", {});
        const QString file = dir.path() + QStringLiteral("/report.xlsx");
        ExportFolderToFile(dir.path(), QStringLiteral("xlsx"), {}, file);
        const Workbook book(file);
        const QHash<QString, Cell> cells = book.records();
        const QList<CellStyle> styles = book.styles();
        // Row 2 is the file "007", then one row per case, in the list's order.
        QVERIFY(IsText(cells.value("A2")));
        QCOMPARE(cells.value("A2").value, QStringLiteral("007"));
        QVERIFY(IsNumber(cells.value("A3")));
        QCOMPARE(cells.value("A3").value, QStringLiteral("100"));
        for (int i = 0; i < cases.size(); ++i) {
            const Cell cell = cells.value(QStringLiteral("H%1").arg(3 + i)); // CoreOffset
            const QString value = QString::fromLatin1(cases[i].value);
            if (cases[i].numberFormat.isNull()) {
                QVERIFY2(IsText(cell), qPrintable(value));
                QCOMPARE(cell.value, value);
            } else {
                QVERIFY2(IsNumber(cell), qPrintable(value));
                QCOMPARE(cell.value.toDouble(), value.toDouble());
                QCOMPARE(styles.value(cell.style).numberFormat, cases[i].numberFormat);
            }
        }
        QVERIFY2(!book.part("xl/worksheets/sheet1.xml").contains("<f>"), "no cell holds a formula");
    }

    // A loss beyond a double is judged, but has no size a mean, a largest
    // value or a histogram could show: the summary leaves it out, and no
    // export holds a number that is not one.
    void beyondADoubleLeftOutOfTheSummary()
    {
        TempFolder dir;
        WriteRecordFile(dir.path(), "Huge", "2014/03/07 10:22:31", {{"EstimationLoss", "1" + QByteArray(400, '0')}});
        WriteRecordFile(dir.path(), "Low", "2014/03/07 10:22:31", {{"EstimationLoss", "-1" + QByteArray(400, '0')}});
        WriteRecordFile(dir.path(), "Usual", "2014/03/07 10:22:31", {{"EstimationLoss", "0.02"}});
        WriteRecordFile(dir.path(), "Limitless", "2014/03/07 10:22:31", {{"LossThreshold", "9" + QByteArray(400, '9')}});
        const QString file = dir.path() + QStringLiteral("/report.xlsx");
        ExportFolderToFile(dir.path(), QStringLiteral("xlsx"), {}, file);
        const Workbook book(file);
        QHash<QString, QString> figures;
        const QHash<QString, Cell> summary = ReadCells(book.part("xl/worksheets/sheet2.xml"));
        for (int row = 1; row < 40; ++row)
            figures[summary.value(QStringLiteral("A%1").arg(row)).value] = summary.value(QStringLiteral("B%1").arg(row)).value;
        QCOMPARE(figures.value(QStringLiteral("Records")), QStringLiteral("4"));
        QCOMPARE(figures.value(QStringLiteral("Fail")), QStringLiteral("1"));
        QCOMPARE(figures.value(QStringLiteral("EstimationLoss values")), QStringLiteral("2"));
        QCOMPARE(figures.value(QStringLiteral("EstimationLoss largest")).toDouble(), 0.02);
        QCOMPARE(figures.value(QStringLiteral("LossThreshold (most common)")).toDouble(), 0.1);
        for (const char *part : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"})
            QVERIFY2(!book.part(part).contains(">inf<") && !book.part(part).contains(">nan<"), part);

        const QString pdf = dir.path() + QStringLiteral("/report.pdf");
        ExportFolderToFile(dir.path(), QStringLiteral("pdf"), {}, pdf);
        const QString text = QString::fromUtf8(Run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}));
        QVERIFY2(text.contains(QStringLiteral("largest 0.020")), qPrintable(text));
    }

    // A report over several pages: the names, the summary, the header on
    // every page, "Page i of n" agreeing with the real page count.
    void pdfReport()
    {
        TempFolder dir;
        WriteGeneratedRecords(dir.path(), 130);
        WriteRecordFile(dir.path(), "\xb9\xe2\xcf\xcb", "2014/03/07 10:22:31");
        const QString file = dir.path() + QStringLiteral("/report.pdf");
        ExportFolderToFile(dir.path(), QStringLiteral("pdf"), {}, file);

        const QByteArray info = Run(QStringLiteral("pdfinfo"), {file});
        QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info));
        QVERIFY2(pages.hasMatch(), info.constData());
        const int pageCount = pages.captured(1).toInt();
        QVERIFY2(pageCount >= 3, info.constData());
        QVERIFY(info.contains("Splice report"));
        QVERIFY(info.contains("841.89 x 595.276") || info.contains("842 x 595")); // A4 landscape, in points

        const auto page = [&](int number) {
            return QString::fromUtf8(Run(QStringLiteral("pdftotext"),
                                         {QStringLiteral("-f"), QString::number(number), QStringLiteral("-l"),
                                          QString::number(number), file, QStringLiteral("-")}));
        };
        const QString first = page(1);
        QVERIFY2(first.contains(QStringLiteral("Splice report")), qPrintable(first));
        QVERIFY2(first.contains(dir.path()), qPrintable(first));
        QVERIFY2(first.contains(QStringLiteral("Records: 131 (")), qPrintable(first));
        QVERIFY2(first.contains(QStringLiteral("EstimationLoss mean")), qPrintable(first));
        QVERIFY2(first.contains(QStringLiteral("Dates: 2014/03/07 to")), qPrintable(first));
        QVERIFY2(first.contains(QStringLiteral("R00001")), qPrintable(first));
        QString all;
        for (int number = 1; number <= pageCount; ++number) {
            const QString text = page(number);
            QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(number).arg(pageCount)), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Estimation")) && text.contains(QStringLiteral("Result")),
                     qPrintable(text));
            all += text;
        }
        QVERIFY(all.contains(QStringLiteral("R00130")));
        QVERIFY(all.contains(QString::fromUtf8("光纤")));
        QVERIFY(all.contains(QStringLiteral("Fail")));
    }

    // Each exporter on an empty folder: a file that opens, not an error.
    void emptyFolder()
    {
        TempFolder dir;
        for (const QString &format : ReportExporterNames()) {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            ExportFolder(dir.path(), format, {}, out);
            QVERIFY2(out.size() > 0, qPrintable(format));
        }
    }

    void failures_data()
    {
        QTest::addColumn<QString>("target"); // under the temporary folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << "missing/report.csv" << QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("a folder by that name") << "records" << QString();
        QTest::newRow("under a file") << "records/A,1_2014-03-07 10-22-31.txt/report.csv" << QString();
    }

    // The message names the file and gives a reason; nothing is left behind.
    void failures()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        TempFolder dir;
        WriteFixture(dir.sub(QStringLiteral("records")));
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QString path = dir.path() + QLatin1Char('/') + target;
        try {
            ExportFolderToFile(dir.path() + QStringLiteral("/records"), QStringLiteral("csv"), {}, path);
            QFAIL("no error");
        } catch (const EAppError &error) {
            QVERIFY2(error.message().contains(QLatin1Char('"') + path + QLatin1Char('"')), qPrintable(error.message()));
            QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QCOMPARE(QDir(dir.path() + QStringLiteral("/records")).count(), 5u);
    }

    // A write that stops part-way (a file size limit, in a child process)
    // leaves the earlier report as it was and no partial file beside it.
    void writeStopsPartWay()
    {
        TempFolder dir;
        WriteGeneratedRecords(dir.sub(QStringLiteral("records")), 400);
        WriteRawFile(dir.sub(QStringLiteral("out")), "report.csv", "earlier report\r\n");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kChildEnv), dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QString error = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(error.contains(dir.path() + QStringLiteral("/out/report.csv")), qPrintable(error));
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(error));
        QCOMPARE(QDir(dir.path() + QStringLiteral("/out")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"report.csv"});
        QFile earlier(dir.path() + QStringLiteral("/out/report.csv"));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier report\r\n"));
    }

    void unknownFormat()
    {
        try {
            MakeReportExporter(QStringLiteral("ods"));
            QFAIL("no error");
        } catch (const EAppError &error) {
            QCOMPARE(error.message(), QStringLiteral("Unknown report format \"ods\": use one of csv, xlsx, pdf"));
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildEnv)) {
        QCoreApplication app(argc, argv);
        return ExportUnderFileSizeLimit();
    }
    QApplication app(argc, argv);
    TstReportExport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reportexport.moc"
