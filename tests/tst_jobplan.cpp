// Reading a splice plan: CSV by RFC 4180 and .xlsx workbooks (made here
// with libxlsxwriter, as a spreadsheet program would save them), columns
// found by their header in any order and case, and every bad row named with
// its line and what is wrong.
#include "AppError.h"
#include "JobStore.h"
#include "PlanFile.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <xlsxwriter.h>
#include <zip.h>

namespace {

// "line|cell|cell" per row.
QStringList Rows(const QList<TTableRow> &table)
{
    QStringList rows;
    for (const TTableRow &row : table)
        rows << QString::number(row.line) + QLatin1Char('|') + row.cells.join(QLatin1Char('|'));
    return rows;
}

QStringList PlanRows(const TPlanFile &plan)
{
    QStringList rows;
    for (const TPlanRow &row : plan.rows)
        rows << row.position.Text() + QLatin1Char(' ') + row.fibres.Text() + QLatin1Char(' ') + PlanTypeText(row.type);
    return rows;
}

// A workbook of the given parts, as a hostile program could zip it: the
// sheet's rows (inside <sheetData>) and, when given, the shared texts
// (inside <sst>).
void WriteWorkbook(const QString &path, const QByteArray &rows, const QByteArray &sharedTexts = {})
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(zip);
    QList<QPair<QByteArray, QByteArray>> parts{
        {"xl/workbook.xml", "<workbook><sheets><sheet name=\"P\" sheetId=\"1\"/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}};
    if (!sharedTexts.isEmpty())
        parts.append({"xl/sharedStrings.xml", "<sst>" + sharedTexts + "</sst>"});
    for (const auto &[name, bytes] : parts) {
        zip_source_t *source = zip_source_buffer(zip, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        QVERIFY(source && zip_file_add(zip, name.constData(), source, ZIP_FL_OVERWRITE) >= 0);
    }
    QCOMPARE(zip_close(zip), 0); // the buffers are read here
}

QByteArray InlineCell(const QByteArray &reference, const QByteArray &text)
{
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

} // namespace

class TstJobPlan : public QObject
{
    Q_OBJECT
private slots:
    void csvTable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("plain, CR LF") << QByteArray("a,b\r\n1,2\r\n") << QStringList{"1|a|b", "2|1|2"};
        QTest::newRow("LF, no last line end") << QByteArray("a,b\n1,2") << QStringList{"1|a|b", "2|1|2"};
        QTest::newRow("quoted comma and quote") << QByteArray("\"a,1\",\"say \"\"hi\"\"\"\n")
                                                << QStringList{"1|a,1|say \"hi\""};
        QTest::newRow("line break inside quotes: the next row's line counts it")
            << QByteArray("\"x\ny\",1\nz,2\n") << QStringList{"1|x\ny|1", "3|z|2"};
        QTest::newRow("empty lines skipped, lines still counted") << QByteArray("a\n\n\nb\n") << QStringList{"1|a", "4|b"};
        QTest::newRow("empty fields kept") << QByteArray("a,,c,\n") << QStringList{"1|a||c|"};
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "closure,tray\n") << QStringList{"1|closure|tray"};
        QTest::newRow("semicolons where the first line has no comma")
            << QByteArray("closure;tray\nC1;2\n") << QStringList{"1|closure|tray", "2|C1|2"};
        QTest::newRow("UTF-8 text") << QByteArray("Muffe S\xC3\xBC" "d,1\n") << QStringList{"1|Muffe S\u00FCd|1"};
    }
    void csvTable()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        QCOMPARE(Rows(ReadCsvTable(bytes)), rows);
    }

    void csvQuoteNeverClosed()
    {
        try {
            ReadCsvTable("a,b\n\"open,1\n2,3\n");
            QFAIL("no error");
        } catch (const EAppError &e) {
            QCOMPARE(e.message(), QStringLiteral("line 2: a quote (\") is opened but never closed"));
        }
    }

    void plan_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("problems");
        const QStringList none;
        QTest::newRow("headers in any order and case, blanks and underscores ignored")
            << QByteArray("SLOT , Fibre B,cable a,Tray,CLOSURE,fiber_a,Cable-B\n5,7,K1,3,C12,6,K2\n")
            << QStringList{"C12 T3 S5 K1:6 > K2:7 splice"} << none;
        QTest::newRow("type column: positions that need no splice may leave fibres out")
            << QByteArray("closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type\n"
                          "C1,1,1,K1,1,K2,1,\n"
                          "C1,1,2,,,,,Express\n"
                          "C1,1,3,K1,3,,,spare\n"
                          "C1,1,4,,,,, dead \n")
            << QStringList{"C1 T1 S1 K1:1 > K2:1 splice", "C1 T1 S2  express", "C1 T1 S3 K1:3 >  spare",
                           "C1 T1 S4  dead"}
            << none;
        QTest::newRow("a missing column names what is missing")
            << QByteArray("closure,tray,slot,cable_a,fibre_a,fibre_b\nC1,1,1,K1,1,1\n") << none
            << QStringList{"line 1: the header has no column cable_b (it names: closure, tray, slot, cable_a, fibre_a, "
                           "fibre_b)"};
        QTest::newRow("bad rows named with their line and what is wrong")
            << QByteArray("closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type\n"
                          "C1,1,1,K1,1,K2,1,splice\n"
                          "\n"
                          "C1,one,2,K1,2,K2,2,\n"
                          "C1,1,3,K1,0,K2,3,\n"
                          ",1,4,K1,4,K2,4,\n"
                          "C1,1,5,K1,5,,5,\n"
                          "C1,1,6,K1,6,K2,6,fused\n"
                          "C1,1,1,K1,9,K2,9,\n")
            << QStringList{"C1 T1 S1 K1:1 > K2:1 splice"}
            << QStringList{"line 4: tray \"one\" is not a whole number from 1 to 9999",
                           "line 5: fibre_a \"0\" is not a whole number from 1 to 9999", "line 6: closure is empty",
                           "line 7: cable_b is empty", "line 8: type \"fused\" is none of splice, express, spare, dead",
                           "line 9: closure C1 tray 1 slot 1 is on line 2 already"};
        QTest::newRow("a quoted line break moves the lines after it, and is no part of a name")
            << QByteArray("closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\n\"C\n1\",1,1,K1,1,K2,1\nC2,x,1,K1,1,K2,1\n")
            << none
            << QStringList{"line 2: closure \"C<U+000A>1\" holds a line break",
                           "line 4: tray \"x\" is not a whole number from 1 to 9999"};
        QTest::newRow("control and direction characters in names")
            << QByteArray("closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\n"
                          "C\xE2\x80\xAE" "fdp.exe,1,1,K1,1,K2,1\n"
                          "C1,1,2,K\t1,1,K2,1\n"
                          "C1,1,3,K1,1,K\xE2\x81\xA7" "2,1\n"
                          "C\xC3\xBC\xF0\x9F\x94\x8C,1,4,K1,1,K2,1\n")
            << QStringList{"C\u00FC\U0001F50C T1 S4 K1:1 > K2:1 splice"}
            << QStringList{"line 2: closure \"C<U+202E>fdp.exe\" holds the direction control U+202E",
                           "line 3: cable_a \"K<U+0009>1\" holds the control character U+0009",
                           "line 4: cable_b \"K<U+2067>2\" holds the direction control U+2067"};
        QTest::newRow("a long cell is quoted shortly")
            << QByteArray("closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\nC1,1,1,K1,") + QByteArray(5000, '7')
                   + QByteArray(",K2,1\n")
            << none << QStringList{"line 2: fibre_a \"" + QString(40, u'7') + "...\" is not a whole number from 1 to 9999"};
        QTest::newRow("nothing at all") << QByteArray("\n\n") << none << QStringList{"no header row: the plan is empty"};
        // Each control character shows as eight: the quote is bounded by
        // what it shows, and a few header cells are named, not all.
        const QByteArray controls(60, '\x04');
        QTest::newRow("a header of control characters is named shortly")
            << (controls + ",").repeated(30) + "\n" << none
            << QStringList{"line 1: the header has no column closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b (it "
                           "names: "
                           + QStringList(10, QStringLiteral("<U+0004>").repeated(5) + QStringLiteral("..."))
                                 .join(QStringLiteral(", "))
                           + ", and 21 more)"};
    }
    void plan()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, problems);
        const TPlanFile plan = ParsePlanTable(ReadCsvTable(csv));
        QCOMPARE(plan.problems, problems);
        for (const QString &problem : plan.problems)
            QVERIFY2(problem.size() < 1000, qPrintable(problem.left(200)));
        if (problems.isEmpty())
            QCOMPARE(PlanRows(plan), rows);
    }

    // A workbook as a spreadsheet saves it: shared strings, numbers as
    // numbers, rows numbered by the sheet (an empty row kept out), and only
    // the first sheet read.
    void xlsxWorkbook()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("plan.xlsx")));
        lxw_workbook *workbook = workbook_new(path.constData());
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Plan");
        const char *header[] = {"Tray", "Slot", "Closure", "Cable A", "Fibre A", "Cable B", "Fibre B", "Type"};
        for (int c = 0; c < 8; ++c)
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), header[c], nullptr);
        const auto row = [&](int r, double tray, double slot, const char *closure, double a, double b, const char *type) {
            worksheet_write_number(sheet, r, 0, tray, nullptr);
            worksheet_write_number(sheet, r, 1, slot, nullptr);
            worksheet_write_string(sheet, r, 2, closure, nullptr);
            worksheet_write_string(sheet, r, 3, "K1", nullptr);
            worksheet_write_number(sheet, r, 4, a, nullptr);
            worksheet_write_string(sheet, r, 5, "K2", nullptr);
            worksheet_write_number(sheet, r, 6, b, nullptr);
            if (type)
                worksheet_write_string(sheet, r, 7, type, nullptr);
        };
        row(1, 1, 1, "C\u00FC1", 1, 13, nullptr);
        row(3, 1, 2, "C\u00FC1", 2, 14, "express");
        lxw_worksheet *other = workbook_add_worksheet(workbook, "Notes");
        worksheet_write_string(other, 0, 0, "not a plan", nullptr);
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);

        TPlanFile plan = ReadPlanFile(dir.filePath(QStringLiteral("plan.xlsx")));
        QCOMPARE(plan.problems, QStringList());
        QCOMPARE(PlanRows(plan), (QStringList{"C\u00FC1 T1 S1 K1:1 > K2:13 splice", "C\u00FC1 T1 S2 K1:2 > K2:14 express"}));

        // A bad cell is named by the sheet's row number.
        workbook = workbook_new(path.constData());
        sheet = workbook_add_worksheet(workbook, "Plan");
        for (int c = 0; c < 8; ++c)
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), header[c], nullptr);
        row(1, 1, 1, "C1", 1, 1, nullptr);
        row(4, 1.5, 2, "C1", 2, 2, nullptr);
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);
        plan = ReadPlanFile(dir.filePath(QStringLiteral("plan.xlsx")));
        QCOMPARE(plan.problems, QStringList{"line 5: tray \"1.5\" is not a whole number from 1 to 9999"});
    }

    // Files no spreadsheet makes, each refused with a short message before
    // it takes the memory it asks for: beyond column XFD or row 1,048,576, a
    // cell longer than 32,767 characters, a part that inflates a thousand
    // times over, a sheet of millions of (empty) cells.
    void hostileWorkbooks_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QByteArray>("sharedTexts");
        QTest::addColumn<QString>("says");
        const QByteArray header = "<row r=\"1\">" + InlineCell("A1", "closure") + "</row>";
        QTest::newRow("far column") << header + "<row r=\"2\">" + InlineCell("ZZZZZZ2", "x") + "</row>" << QByteArray()
                                    << "row 2: the cell ZZZZZZ2 lies beyond column XFD";
        QTest::newRow("column XFE") << "<row r=\"1\">" + InlineCell("XFE1", "x") + "</row>" << QByteArray()
                                    << "row 1: the cell XFE1 lies beyond column XFD";
        QTest::newRow("far row") << header + "<row r=\"1048577\">" + InlineCell("A1048577", "x") + "</row>"
                                 << QByteArray() << "the row 1048577 lies beyond row 1048576";
        QTest::newRow("huge inline cell") << header + "<row r=\"2\">" + InlineCell("A2", QByteArray(40000, 'a')) + "</row>"
                                          << QByteArray() << "row 2: a cell (\"" + QString(40, u'a') + "...\") is longer than 32767";
        QTest::newRow("huge shared text")
            << QByteArray("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>") << "<si><t>" + QByteArray(40000, 'b') + "</t></si>"
            << "the shared text 0 (\"" + QString(40, u'b') + "...\") is longer than 32767";
        QTest::newRow("zip bomb part") << header + "<row r=\"2\">" + QByteArray(3 * 1024 * 1024, ' ') + "</row>"
                                       << QByteArray() << "refused as a zip bomb";
        QByteArray farCells;
        for (int r = 1; r <= 200; ++r)
            farCells += "<row r=\"" + QByteArray::number(r) + "\">" + InlineCell("XFD" + QByteArray::number(r), "x") + "</row>";
        QTest::newRow("millions of empty cells") << farCells << QByteArray() << "more than 2000000 cells";
    }
    void hostileWorkbooks()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QByteArray, sharedTexts);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan.xlsx"));
        WriteWorkbook(path, rows, sharedTexts);
        try {
            ReadPlanFile(path);
            QFAIL("read");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().startsWith(path) && e.message().contains(says), qPrintable(e.message()));
            QVERIFY2(e.message().size() < 300, qPrintable(e.message()));
        }
    }

    void hostileCsv_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        QTest::newRow("past column XFD") << QByteArray("a\n") + QByteArray(16384, ',') + "\n"
                                         << "line 2: more than 16384 fields, beyond column XFD";
        QTest::newRow("huge field, quoted") << "a\n\"" + QByteArray(40000, 'c') + "\"\n"
                                            << "line 2: a field (\"" + QString(40, u'c') + "...\") is longer than 32767";
        QTest::newRow("huge field, never closed") << "a\n\"" + QByteArray(40000, 'c')
                                                  << "line 2: a field (\"" + QString(40, u'c') + "...\") is longer than 32767";
        QTest::newRow("past row 1048576") << QByteArray("a\n").repeated(1048577) << "line 1048577 lies beyond line 1048576";
        QTest::newRow("millions of fields") << QByteArray("a,b,c,d,e,f,g,h,i,j\n").repeated(200001)
                                            << "the file holds more than 2000000 fields";
    }
    void hostileCsv()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        try {
            ReadCsvTable(bytes);
            QFAIL("read");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().contains(says), qPrintable(e.message()));
            QVERIFY2(e.message().size() < 300, qPrintable(e.message().left(300)));
        }
    }

    // A plan of many bad rows lists the first 20 and counts the rest,
    // without a text for each.
    void manyBadRows()
    {
        QByteArray csv = "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\n";
        for (int i = 1; i <= 2000; ++i)
            csv += "C1,x," + QByteArray::number(i % 9999 + 1) + ",K1,1,K2,1\n";
        const TPlanFile plan = ParsePlanTable(ReadCsvTable(csv));
        QCOMPARE(plan.problems.size(), kPlanProblemsListed);
        QCOMPARE(plan.problems.first(), QStringLiteral("line 2: tray \"x\" is not a whole number from 1 to 9999"));
        QCOMPARE(plan.problemsNotListed, 2000 - kPlanProblemsListed);
        QCOMPARE(PlanProblemCount(plan), 2000);
        const QStringList lines = PlanProblemLines(plan);
        QCOMPARE(lines.size(), kPlanProblemsListed + 1);
        QCOMPARE(lines.last(), QStringLiteral("... and 1980 more"));
    }

    // Names are refused where they enter: the command line and the window
    // as the plan does.
    void jobNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("says");
        QTest::newRow("plain") << "Muffe S\u00FCd \U0001F50C" << QString();
        QTest::newRow("empty") << " " << "The closure has no name.";
        QTest::newRow("line break") << "C1\nC2" << "The closure's name \"C1<U+000A>C2\" holds a line break.";
        QTest::newRow("line separator") << "C1\u2028C2" << "holds a line break";
        QTest::newRow("escape") << "C\x1B[2J" << "holds the control character U+001B";
        QTest::newRow("right-to-left override") << "C\u202Efdp.exe" << "holds the direction control U+202E";
        QTest::newRow("isolate") << "C\u2068x" << "holds the direction control U+2068";
        QTest::newRow("right-to-left mark") << "C\u200F" << "holds the direction control U+200F";
    }
    void jobNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, says);
        try {
            CheckJobName(QStringLiteral("closure"), name);
            QVERIFY2(says.isEmpty(), "taken");
        } catch (const EAppError &e) {
            QVERIFY2(!says.isEmpty() && e.message().contains(says), qPrintable(e.message()));
        }
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        QTest::newRow("not a workbook") << "plan.xlsx" << QByteArray("closure,tray\n") << "cannot be read as an Excel workbook";
        QTest::newRow("neither kind") << "plan.ods" << QByteArray("x") << "is neither a .csv nor an .xlsx file";
        QTest::newRow("missing") << "missing.csv" << QByteArray() << "cannot be read";
    }
    void unreadableFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (!bytes.isEmpty())
            WriteBytes(path, bytes);
        try {
            ReadPlanFile(path);
            QFAIL("no error");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().contains(path) && e.message().contains(says), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TstJobPlan)
#include "tst_jobplan.moc"
