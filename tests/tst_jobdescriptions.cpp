// Cables and closures described: tube and fibre colours for 6, 8, 12 and 24
// fibres a tube and a maker's own table, the cables and closures tables with
// their warnings and faulty lines, the plan's fibre checks with their line
// numbers, descriptions kept through the archive on both back ends (and the
// copy a PC keeps), closures and trays taken out only when they hold
// nothing, a re-import that changes spliced positions only when forced, and
// a version-7 archive upgraded in place. The command line runs for real.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSchema.h"
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "JobDefinitionLoad.h"
#include "JobDescriptionStore.h"
#include "JobEvent.h"
#include "JobMenu.h"
#include "JobStore.h"
#include "PlanFile.h"
#include "PlanImport.h"
#include "SpliceMatrix.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <xlsxwriter.h>

namespace {

QList<TTableRow> Csv(const QByteArray &text)
{
    return ReadCsvTable(text);
}

// Builds a plan row that always joins K1 to K2 with the same fibre number on both sides. One
// number therefore sets both ends: Row("C1", 1, 2, 30) plans K1:30 > K2:30 at C1 T1 S2.
TPlanRow Row(const QString &closure, int tray, int slot, int fibre)
{
    return {{closure, tray, slot}, {QStringLiteral("K1"), fibre, QStringLiteral("K2"), fibre}, PlanType::Splice};
}

// Returns six colours as 0xRRGGBB, enough for one full tube at 6 fibres a tube and too few for 12.
// roundTrip relies on both, and colours() relies on the order: the 1st is sky and the 2nd sand.
QList<TNamedColour> FourColours()
{
    return {{QStringLiteral("sky"), 0x87CEEB}, {QStringLiteral("sand"), 0xC2B280}, {QStringLiteral("moss"), 0x8A9A5B},
            {QStringLiteral("plum"), 0x8E4585}, {QStringLiteral("rust"), 0xB7410E}, {QStringLiteral("ink"), 0x1B1B3A}};
}

// A workbook of named sheets, each rows of texts (numbers as texts are
// fine: the plan reads cells as shown).
void WriteWorkbookSheets(const QString &path, const QList<QPair<QString, QList<QStringList>>> &sheets)
{
    // QFile::encodeName gives the path in the bytes the platform uses for file names. Sheet names
    // and cell texts go in as UTF-8, which libxlsxwriter expects.
    lxw_workbook *workbook = workbook_new(QFile::encodeName(path).constData());
    for (const auto &[name, rows] : sheets) {
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, name.toUtf8().constData());
        // Row 0 holds the headings, so index r ends up on line r + 1 of the sheet. An empty text
        // writes no cell, which leaves a real gap for the reader to deal with.
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows.at(r).size(); ++c)
                if (!rows.at(r).at(c).isEmpty())
                    worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                           rows.at(r).at(c).toUtf8().constData(), nullptr);
    }
    // Closing is what writes the file and frees the workbook. A failed QCOMPARE returns from this
    // helper only: the test is marked failed, but its caller still runs on.
    QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);
}

// Answers the window's question whether to change spliced positions (and
// only that one: a progress note may show first), keeping its text.
class SplicedQuestion
{
public:
    // A message box run modally blocks the code that opened it, so the answer has to come from a
    // timer firing inside the box's own event loop. Create this object before the call that asks.
    // The lambda keeps a pointer to it, so it must stay alive until that call returns.
    explicit SplicedQuestion(QMessageBox::StandardButton answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                // Only a visible box with this object name is answered. Any other top-level window
                // is passed over, and the next tick, 5 ms later, looks again until the question
                // shows.
                if (!box || !box->isVisible() || box->objectName() != QLatin1String("PlanChangesSpliced"))
                    continue;
                // The text is taken before the click, because the click ends the box. The box must
                // offer the chosen answer as a standard button, since button() returns null for
                // one it does not have.
                text = box->text();
                box->button(answer)->click();
            }
        });
        m_timer.start(5);
    }
    // Stays empty when the question never came up, so a test can tell "asked and answered" from
    // "not asked at all".
    QString text;

private:
    QTimer m_timer;
};

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, if there is one. The helpers above the slots are ordinary private methods, so they are
// not run as tests. Each test that needs an archive asks for a fresh one, so no test builds on
// what another stored.
class TstJobDescriptions : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    // Shared by the _data slots of the tests that run once on each archive back end.
    void backends() { ArchiveBackends::AddRows(); }
    // Reads the back end from the current data row, so it works only in a test whose _data slot
    // called backends(). Tests without data rows call m_backends directly and name the back end
    // themselves. Check the result before using the settings.
    bool fresh(TArchiveSettings &settings)
    {
        QFETCH(QString, backend);
        return m_backends.Fresh(backend, settings);
    }

private slots:
    // Tube and fibre colours by fibres a tube and scheme.
    void colours_data()
    {
        // The expected values follow from two sums: the tube is (fibre - 1) / perTube + 1, and the
        // place in the tube is (fibre - 1) % perTube + 1. Fibre 16 at 8 a tube gives 15 / 8 + 1 =
        // 2 and 15 % 8 + 1 = 8: the second tube, orange, and the eighth colour, black.
        QTest::addColumn<int>("perTube");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("fibre");
        QTest::addColumn<int>("tube");
        QTest::addColumn<QString>("tubeColour");
        QTest::addColumn<QString>("fibreColour");
        QTest::newRow("6: first") << 6 << "tia-598" << 1 << 1 << "blue" << "blue";
        QTest::newRow("6: seventh, second tube") << 6 << "tia-598" << 7 << 2 << "orange" << "blue";
        // The last fibre of a tube must not spill into the next one: 71 / 6 + 1 = 12 and 71 % 6 +
        // 1 = 6, so tube 12 is aqua and the sixth colour is white.
        QTest::newRow("6: last of 72") << 6 << "tia-598" << 72 << 12 << "aqua" << "white";
        QTest::newRow("8: ninth") << 8 << "tia-598" << 9 << 2 << "orange" << "blue";
        QTest::newRow("8: 16th") << 8 << "tia-598" << 16 << 2 << "orange" << "black";
        QTest::newRow("12: 14th") << 12 << "tia-598" << 14 << 2 << "orange" << "orange";
        // Past twelve the colours start again with a stripe: fibre 145 is the first of tube 13,
        // and 13 - 12 = 1 gives blue with a black stripe.
        QTest::newRow("12: tube 13 striped") << 12 << "tia-598" << 145 << 13 << "blue/black" << "blue";
        // Tube 20 is 20 - 12 = 8, black, where a black stripe would not show. Its stripe is yellow
        // instead.
        QTest::newRow("12: tube 20 black/yellow") << 12 << "tia-598" << 229 << 20 << "black/yellow" << "blue";
        // With 24 in a tube it is the fibres that run past twelve, so the stripe moves to the
        // fibre colour while tube 1 stays plain blue.
        QTest::newRow("24: 13th striped") << 24 << "tia-598" << 13 << 1 << "blue" << "blue/black";
        QTest::newRow("24: 24th") << 24 << "tia-598" << 24 << 1 << "blue" << "aqua/black";
        QTest::newRow("24: 25th") << 24 << "tia-598" << 25 << 2 << "orange" << "blue";
        QTest::newRow("IEC 12: 14th") << 12 << "iec-60304" << 14 << 2 << "green" << "green";
        // In this scheme the second dozen repeats the first without a stripe, so fibres 1 and 13
        // of a 24-fibre tube have the same colour name.
        QTest::newRow("IEC 24: 13th repeats") << 24 << "iec-60304" << 13 << 1 << "red" << "red";
        QTest::newRow("IEC 6: 11th") << 6 << "iec-60304" << 11 << 2 << "green" << "white";
        QTest::newRow("custom 6: 8th") << 6 << "custom" << 8 << 2 << "sand" << "sand";
        // A maker's table wraps at its own length, for tubes as for fibres: fibre 37 is the first
        // of tube 37 - 1 = 36, 36 / 6 + 1 = 7, and with six colours the seventh tube is sky again.
        QTest::newRow("custom 6: tube 7 repeats the table") << 6 << "custom" << 37 << 7 << "sky" << "sky";
    }
    void colours()
    {
        QFETCH(int, perTube);
        QFETCH(QString, scheme);
        QFETCH(int, fibre);
        TJobCable cable;
        cable.fibresPerTube = perTube;
        // The optional is read unchecked, so each scheme text in the data rows must be one that
        // ColourSchemeOf knows.
        cable.scheme = *ColourSchemeOf(scheme);
        if (cable.scheme == ColourScheme::Custom)
            cable.colours = FourColours();
        const TFibreColours colours = FibreColours(cable, fibre);
        QTEST(colours.tube, "tube");
        QTEST(colours.tubeColour, "tubeColour");
        QTEST(colours.fibreColour, "fibreColour");
        // The matrix draws a maker's colours by its RGB, the built-in by name.
        TJobDefinition job;
        // The name must match the cable that Row() puts on side a, or the matrix would not find
        // this cable's colours. K2 is not described here, so only side a is checked below.
        cable.name = QStringLiteral("K1");
        job.cables = {cable};
        job.closures = {TJobClosure{QStringLiteral("C1"), QStringLiteral("Depot"), {}}};
        job.plan = {Row("C1", 1, 1, fibre)};
        job.Index();
        const TSpliceMatrix matrix = BuildSpliceMatrix(job, QStringLiteral("C1"), PositionStates(job, {}, QStringLiteral("C1")));
        const TMatrixSide &side = matrix.trays.first().rows.first().a;
        QCOMPARE(side.fibreColour.name, colours.fibreColour);
        if (cable.scheme == ColourScheme::Custom) {
            // Looks the colour up by name in the table, so the drawn fill is compared with the
            // maker's own value and not with a built-in colour that happens to share the name.
            quint32 rgb = 0;
            for (const TNamedColour &c : cable.colours)
                if (c.name == colours.fibreColour)
                    rgb = c.rgb;
            // A table value has 24 bits and no alpha, while qRgb sets alpha to 255, so the two
            // cannot be compared directly. For sky, 0x87CEEB splits into 0x87, 0xCE and 0xEB.
            QCOMPARE(side.fibreColour.fill, qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
        } else
            QCOMPARE(side.fibreColour.fill, SwatchOf(colours.fibreColour).fill);
    }

    // A maker's table from a file: columns by name, colours as #RRGGBB; a
    // bad one names the file and the line.
    void colourTable()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("colours.csv"));
        // The headings differ in case from those of the bad file, and the second colour has small
        // letters and no leading #. Both forms must be read.
        WriteBytes(good, "Name,RGB\nsky,#87CEEB\nsand,c2b280\n");
        QCOMPARE(ReadColourTable(good), (QList<TNamedColour>{{"sky", 0x87CEEB}, {"sand", 0xC2B280}}));
        // Writing a table as text and reading it back must give the same names, values and order,
        // since the order decides which fibre gets which colour.
        QCOMPARE(ColourTableOf(ColourTableText(FourColours())), FourColours());
        const QString bad = dir.filePath(QStringLiteral("bad.csv"));
        WriteBytes(bad, "name,rgb\nsky,#87CEEB\nsand,brown\n");
        try {
            ReadColourTable(bad);
            QFAIL("a bad colour was taken");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().contains(QLatin1String("bad.csv")) && e.message().contains(QLatin1String("line 3: rgb \"brown\"")),
                     qPrintable(e.message()));
        }
    }

    // The tables: columns in any case, unknown ones warned of, every bad
    // row named with its line.
    void cableAndClosureTables()
    {
        QTemporaryDir dir;
        // Six colours to match the 6 fibres a tube of K2, whose row names this file. A bare file
        // name is looked up in the folder passed as the second argument of ParseCableTable.
        WriteBytes(dir.filePath(QStringLiteral("maker.csv")), "name,rgb\na,#000001\nb,#000002\nc,#000003\nd,#000004\n"
                                                              "e,#000005\nf,#000006\n");
        const TDescriptionTable<TCableChange> cables = ParseCableTable(
            Csv("Cable,Fibres,Fibres per tube,Colours,Type,Maker,Remarks\n"
                "K1,144,12,TIA-598,loose tube,Acme,new\n"
                "K2,72,6,maker.csv,,,\n"
                "K3,,,,drop,,\n"
                "K4,48,10,,,,\n"
                "K5,0,,pink,,,\n"),
            dir.path());
        QCOMPARE(cables.warnings, QStringList{"line 1: the column \"Remarks\" is none of cable, fibres, fibres_per_tube, "
                                              "colours, type, maker, a_end: ignored"});
        QCOMPARE(cables.problems.size(), 3);
        QVERIFY(cables.problems.at(0).startsWith(QLatin1String("line 5: fibres_per_tube 10 is none of 6, 8, 12, 24")));
        QVERIFY(cables.problems.at(1).startsWith(QLatin1String("line 6: fibres \"0\" is not a whole number")));
        QVERIFY2(cables.problems.at(2).startsWith(QLatin1String("line 6: The colours \"pink\"")), qPrintable(cables.problems.at(2)));
        // Five rows less the two faulty ones. K1, K2 and K3 are kept in file order, and the index
        // checks below depend on that.
        QCOMPARE(cables.items.size(), 3);
        QCOMPARE(cables.items.at(1).scheme, std::optional<ColourScheme>(ColourScheme::Custom));
        QCOMPARE(cables.items.at(1).colours.size(), 6);
        // An empty cell becomes an empty optional, meaning "not given", so a table that leaves
        // fibres blank does not overwrite a count with zero.
        QVERIFY(!cables.items.at(2).fibres && cables.items.at(2).type == std::optional<QString>(QStringLiteral("drop")));

        const TDescriptionTable<TClosureChange> closures = ParseClosureTable(
            Csv("closure,location,lat,lon,make,model,distance_m\n"
                "C1,Main St 4,51.5,-0.12,Acme,FOSC-450,1250\n"
                "C2,,91,0,,,\n"
                "C3,,10,,,,\n"
                "C1,again,,,,,\n"));
        QVERIFY(closures.warnings.isEmpty());
        // The whole list is compared, so the order of the lines and the absence of further
        // problems are checked too. A repeated closure is reported at its second line and points
        // back to the first.
        QCOMPARE(closures.problems,
                 (QStringList{"line 3: latitude \"91\" is not a number of degrees from -90 to 90",
                              "line 4: latitude and longitude are given together or not at all",
                              "line 5: closure C1 is on line 2 already"}));
        // Only the first C1 row is kept: the later one does not replace or extend it.
        QCOMPARE(closures.items.size(), 1);
        QCOMPARE(closures.items.first().latitude, std::optional<double>(51.5));
        QCOMPARE(closures.items.first().distanceM, std::optional<double>(1250));
    }

    // A fibre twice in one closure, or beyond its cable's count, named with
    // the lines; in two closures it is fine.
    void planChecks_data()
    {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<QStringList>("problems");
        const QByteArray head = "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\n";
        // Fibre 5 of K2 appears in both closures, which is right: a cable between two closures has
        // an end in each.
        QTest::newRow("each end of a run") << head + "C1,1,1,K1,5,K2,5\nC2,1,1,K2,5,K3,5\n" << QStringList{};
        QTest::newRow("twice in a closure")
            << head + "C1,1,1,K1,5,K2,5\nC1,1,2,K1,6,K2,6\nC1,2,1,K3,1,K1,5\n"
            << QStringList{"line 4: fibre 5 of cable K1 is at C1 T1 S1 on line 2 already: a fibre is spliced once in a closure"};
        QTest::newRow("both sides twice")
            << head + "C1,1,1,K1,5,K2,5\nC1,1,2,K1,5,K2,5\n"
            << QStringList{"line 3: fibre 5 of cable K1 is at C1 T1 S1 on line 2 already: a fibre is spliced once in a closure",
                           "line 3: fibre 5 of cable K2 is at C1 T1 S1 on line 2 already: a fibre is spliced once in a closure"};
        // The count is inclusive, so fibre 12 of 12 passes and 13 does not. K2:13 goes unreported
        // because no count is given for K2.
        QTest::newRow("beyond the count")
            << head + "C1,1,1,K1,12,K2,12\nC1,1,2,K1,13,K2,13\n"
            << QStringList{"line 3: fibre_a 13 is beyond the 12 fibres of cable K1"};
    }
    void planChecks()
    {
        QFETCH(QByteArray, rows);
        TPlanFile plan = ParsePlanTable(Csv(rows));
        // The table alone does not say how many fibres a cable has, so the counts are passed in.
        // Only K1 has one here.
        CheckPlanFibreCounts(plan, {{QStringLiteral("K1"), 12}});
        QTEST(plan.problems, "problems");
    }

    // A workbook's cables and closures sheets come with the plan; a plan
    // column of another name is warned of.
    void planWorkbookSheets()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plan.xlsx"));
        // One extra sheet is named with a capital and the other without, and both must be found.
        WriteWorkbookSheets(path, {{QStringLiteral("Plan"),
                                    {{"closure", "tray", "slot", "cable_a", "fibre_a", "cable_b", "fibre_b", "note"},
                                     {"C1", "1", "1", "K1", "1", "K2", "1", "x"},
                                     {"C1", "1", "2", "K1", "30", "K2", "2", ""}}},
                                   {QStringLiteral("Cables"), {{"cable", "fibres"}, {"K1", "24"}}},
                                   {QStringLiteral("closures"), {{"closure", "location"}, {"C1", "Depot"}}}});
        const TPlanFile plan = ReadPlanFile(path);
        // The limit of 24 comes from the workbook's own Cables sheet, so the file is checked
        // against itself without an archive.
        QCOMPARE(plan.problems, QStringList{"line 3: fibre_a 30 is beyond the 24 fibres of cable K1"});
        QCOMPARE(plan.warnings.size(), 1);
        QVERIFY(plan.warnings.first().contains(QLatin1String("\"note\"")));
        QCOMPARE(plan.cables.size(), 1);
        QCOMPARE(plan.closures.first().location, std::optional<QString>(QStringLiteral("Depot")));
    }

    // Descriptions through the archive and back, and in the copy a PC
    // keeps; a count given bounds later plans.
    void roundTrip_data() { backends(); }
    void roundTrip()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive archive(settings);
        TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
        // The import also creates the cables and closures its rows name, which is why K1 and C1
        // can be described next. Fibre 30 in slot 2 sets up the refusals further down.
        TJobStore(archive.Connection()).ImportPlan(QStringLiteral("J"), {Row("C1", 1, 1, 1), Row("C1", 1, 2, 30)});
        TJobDescriptionStore store(archive.Connection());
        TCableChange k1;
        k1.name = QStringLiteral("K1");
        k1.fibres = 48;
        k1.fibresPerTube = 6;
        k1.scheme = ColourScheme::Custom;
        k1.colours = FourColours();
        k1.type = QStringLiteral("loose tube");
        k1.maker = QStringLiteral("Acme");
        store.DescribeCables(QStringLiteral("J"), {k1});
        TClosureChange c1;
        c1.name = QStringLiteral("C1");
        c1.location = QStringLiteral("Main St 4");
        // The flag says whether the change touches the coordinates at all, since an empty latitude
        // alone could not tell "leave as it is" from "none". distanceGiven does the same for the
        // distance.
        c1.coordinatesGiven = true;
        c1.latitude = 51.5;
        c1.longitude = -0.125;
        c1.model = QStringLiteral("FOSC-450");
        c1.distanceGiven = true;
        c1.distanceM = 1250;
        TClosureChange c9; // a typo: refused, and nothing of the changes stored
        c9.name = QStringLiteral("C9");
        c9.make = QStringLiteral("Acme");
        // The valid C1 comes before the unknown C9 on purpose: the next check finds C1 without a
        // location, so the call stores all of its changes or none.
        QVERIFY_THROWS_EXCEPTION(EAppError, store.DescribeClosures(QStringLiteral("J"), {c1, c9}));
        QVERIFY(TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J")).closures.first().location.isEmpty());
        // With a plan, its closures sheet may name a closure the plan does not.
        TPlanImportOptions withSheets;
        withSheets.closures = {c9};
        // The plan rows are the same as before, so the one closure added can only be C9 from the
        // sheet.
        QCOMPARE(TJobStore(archive.Connection())
                     .ImportPlan(QStringLiteral("J"), {Row("C1", 1, 1, 1), Row("C1", 1, 2, 30)}, withSheets)
                     .closuresAdded,
                 1);
        store.DescribeClosures(QStringLiteral("J"), {c1});

        const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J"));
        const TJobCable &cable = job.cables.first();
        QCOMPARE(cable.fibreCount, 48);
        // Tells a count somebody gave from one worked out from the plan. Only a given count limits
        // later plans.
        QVERIFY(cable.fibreCountSet);
        QCOMPARE(cable.colours, FourColours());
        QCOMPARE(cable.type, QStringLiteral("loose tube"));
        QVERIFY(!job.cables.at(1).fibreCountSet); // K2: room for the plan's
        const TJobClosure *closure = job.Closure(QStringLiteral("C1"));
        QVERIFY(closure);
        QCOMPARE(ClosureLocationText(*closure), QStringLiteral("Main St 4 (51.500000, -0.125000)"));
        QCOMPARE(closure->model, QStringLiteral("FOSC-450"));
        QCOMPARE(closure->distanceM, std::optional<double>(1250));
        QCOMPARE(job.Closure(QStringLiteral("C9"))->make, QStringLiteral("Acme"));

        // The matrix, and with it the PDF's title block, shows where it is.
        QCOMPARE(BuildSpliceMatrix(job, QStringLiteral("C1"), PositionStates(job, {}, QStringLiteral("C1"))).location,
                 QStringLiteral("Main St 4 (51.500000, -0.125000)"));

        // Beyond the values, the JSON must carry the flag that the count was given. Without it the
        // copy would take 48 for a number derived from the plan.
        const TJobDefinition copy = JobDefinitionFromJson(JobDefinitionToJson(job));
        QCOMPARE(copy.cables.first().colours, FourColours());
        QVERIFY(copy.cables.first().fibreCountSet);
        QCOMPARE(ClosureLocationText(*copy.Closure(QStringLiteral("C1"))), ClosureLocationText(*closure));

        // Only what is given changes; out of range is refused.
        TClosureChange located;
        located.name = QStringLiteral("C1");
        located.location = QStringLiteral("Depot");
        // Only the location is set, so the coordinates stored earlier must still follow the new
        // text.
        store.DescribeClosures(QStringLiteral("J"), {located});
        QCOMPARE(ClosureLocationText(*TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J")).Closure(QStringLiteral("C1"))),
                 QStringLiteral("Depot (51.500000, -0.125000)"));
        TCableChange fewer;
        fewer.name = QStringLiteral("K1");
        fewer.fibres = 24;
        QVERIFY_THROWS_EXCEPTION(EAppError, store.DescribeCables(QStringLiteral("J"), {fewer})); // the plan names fibre 30
        // The count is cleared so that only the tube size can cause the next refusal.
        fewer.fibres.reset();
        fewer.fibresPerTube = 12; // more than the four... six colours of its table
        // The change names no scheme, so it has to be checked against the stored one: K1 uses a
        // table of six colours, and 12 fibres a tube would need more.
        QVERIFY_THROWS_EXCEPTION(EAppError, store.DescribeCables(QStringLiteral("J"), {fewer}));

        // A plan beyond the count given is refused, line named; nothing changes.
        TPlanFile plan = ParsePlanTable(Csv("closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\nC1,1,1,K1,1,K2,1\n"
                                            "C1,1,2,K1,49,K2,49\n"));
        // The table parses cleanly. The fault shows only against the stored count of 48, and it is
        // added to plan.problems. K2:49 is not listed, because K2's count was never given.
        QVERIFY(!ImportPlanFile(archive.Connection(), QStringLiteral("J"), plan, false));
        QCOMPARE(plan.problems, QStringList{"line 3: fibre_a 49 is beyond the 48 fibres of cable K1"});
        // Slot 2 still has fibre 30, not 49, so the refused plan changed nothing there.
        QCOMPARE(TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J")).PlanAt({"C1", 1, 2})->fibres.fibreA, 30);
    }

    // A closure or tray goes only when nothing is placed there and the
    // plan has no rows there; a re-import changing a spliced position's
    // fibres names it and needs force.
    void deleteAndForce_data() { backends(); }
    void deleteAndForce()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        TArchive archive(settings);
        TJobStore jobs(archive.Connection());
        jobs.CreateJob(QStringLiteral("J"), {});
        // Each position has a part to play: C1 S2 will hold a record, C1 S1 stays empty and
        // unchanged, and C2 S1 has a plan row but no record.
        jobs.ImportPlan(QStringLiteral("J"), {Row("C1", 1, 1, 1), Row("C1", 1, 2, 2), Row("C2", 1, 1, 3)});
        TJobEvent placed = NewJobEvent(JobEventKind::Place, QStringLiteral("J"), NewJobKey());
        const QByteArray bytes = RecordBytes("R1", "2024/05/01 10:00:00", Params({{"EstimationLoss", "0.02"}}));
        placed.record = TJobRecordRef::FromFile(bytes, "R1.txt");
        // Position and fibres match the planned row for C1 S2, so the splice agrees with the plan
        // until the import below tries to change it.
        placed.point.position = {QStringLiteral("C1"), 1, 2};
        placed.point.fibres = {QStringLiteral("K1"), 2, QStringLiteral("K2"), 2};
        QCOMPARE(StoreJobEvents(archive.Connection(), {placed.ToBytes()}).first().outcome, StoreOutcome::Stored);
        TClosureChange typo; // a closures sheet's, beside the plan
        typo.name = QStringLiteral("C9");
        TPlanImportOptions withSheets;
        // Gives C9 a place in the job with no plan rows and no records, the one kind of closure
        // that may be deleted straight away.
        withSheets.closures = {typo};
        jobs.ImportPlan(QStringLiteral("J"), {Row("C1", 1, 1, 1), Row("C1", 1, 2, 2), Row("C2", 1, 1, 3)}, withSheets);
        TJobDescriptionStore store(archive.Connection());

        // Returns the refusal's message, or an empty text if the call went through. A deletion
        // that wrongly succeeds then fails the contains() check instead of passing unseen.
        const auto refusal = [&](const std::function<void()> &call) {
            try {
                call();
            } catch (const EAppError &e) {
                return e.message();
            }
            return QString();
        };
        // C1 has both plan rows and a record. The message must name the record and its position,
        // so the user knows what is in the way.
        QVERIFY2(refusal([&] { store.DeleteClosure(QStringLiteral("J"), QStringLiteral("C1")); })
                     .contains(QLatin1String("holds 1 placed record: C1 T1 S2 R1.txt")),
                 "a closure with a placement went");
        // Nothing is placed in C2, so the plan row alone must be enough to keep its tray.
        QVERIFY(refusal([&] { store.DeleteTray(QStringLiteral("J"), QStringLiteral("C2"), 1); })
                    .contains(QLatin1String("has 1 row at the tray 1 of closure C2")));
        // A tray that does not exist is refused by name and not quietly taken as already gone.
        QVERIFY(refusal([&] { store.DeleteTray(QStringLiteral("J"), QStringLiteral("C2"), 5); }).contains(QLatin1String("no tray 5")));
        store.DeleteClosure(QStringLiteral("J"), QStringLiteral("C9"));
        QVERIFY(!TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J")).Closure(QStringLiteral("C9")));

        // C1 S2 is spliced: changing its fibres needs force; C2's may change.
        const QList<TPlanRow> changed{Row("C1", 1, 1, 1), Row("C1", 1, 2, 7), Row("C2", 1, 1, 4)};
        try {
            jobs.ImportPlan(QStringLiteral("J"), changed);
            QFAIL("a spliced position's fibres changed unasked");
        } catch (const EPlanChangesSpliced &e) {
            QCOMPARE(e.positions, QStringList{"C1 T1 S2: K1:2 > K2:2 becomes K1:7 > K2:7"});
        }
        QCOMPARE(TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J")).PlanAt({"C1", 1, 2})->fibres.fibreA, 2);
        // The first option is the force. The count of 2 also shows that the refused import stored
        // nothing: had it kept C2's new fibre, only C1 S2 would be left to change.
        QCOMPARE(jobs.ImportPlan(QStringLiteral("J"), changed, TPlanImportOptions{true, {}, {}}).changed, 2);
        // Without C2's rows, its tray and then the closure may go.
        jobs.ImportPlan(QStringLiteral("J"), {Row("C1", 1, 1, 1), Row("C1", 1, 2, 7)});
        // The import before this dropped C2's row but left the closure and its tray in the job, so
        // both still have to be deleted. C9 went earlier, which leaves C1 alone.
        store.DeleteTray(QStringLiteral("J"), QStringLiteral("C2"), 1);
        store.DeleteClosure(QStringLiteral("J"), QStringLiteral("C2"));
        QCOMPARE(TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J")).closures.size(), 1);
    }

    // A version-7 archive takes the new columns; its cables and closures
    // keep what they had, with empty descriptions.
    void upgradeFromSeventhVersion_data() { backends(); }
    void upgradeFromSeventhVersion()
    {
        TArchiveSettings settings;
        QVERIFY(fresh(settings));
        {
            TArchiveConnection c(settings);
            // Stops the upgrade at version 7, so the archive has the tables as they were then. The
            // rows go in as plain SQL because the stores work with the current schema.
            UpgradeArchiveSchema(c, 7);
            QCOMPARE(ArchiveSchemaVersion(c), 7);
            c.Exec(QStringLiteral("INSERT INTO jobs (name, limit_loss, limit_angle, created_by, created_pc, "
                                  "created_at_ms) VALUES ('J', NULL, NULL, 'a', 'pc', 1)"));
            // The archive numbers the job itself, so the id is read back to link the closure and
            // the cable to it.
            const QVariant id = c.Scalar(QStringLiteral("SELECT id FROM jobs WHERE name = 'J'"));
            c.Exec(QStringLiteral("INSERT INTO job_closures (job_id, name, location, distance_m) VALUES (?, 'C1', 'Depot', 800)"),
                   {id});
            // The scheme is stored as its display text, which must still map to the enum after the
            // upgrade.
            c.Exec(QStringLiteral("INSERT INTO job_cables (job_id, name, fibre_count, fibres_per_tube, colour_scheme) "
                                  "VALUES (?, 'K1', 48, 12, 'IEC 60304')"),
                   {id});
        }
        // Opening the archive is what upgrades it. The block above ends first, so the version-7
        // connection is closed by then.
        TArchive archive(settings);
        QCOMPARE(archive.Status().schemaVersion, kArchiveSchemaVersion);
        const TJobDefinition job = TArchiveJobSource(archive.Connection()).Definition(QStringLiteral("J"));
        QCOMPARE(job.cables.first().scheme, ColourScheme::Iec60304);
        // The old row holds a count of 48, but nothing says that a person gave it, so after the
        // upgrade it must not count as given and limit later plans.
        QVERIFY(!job.cables.first().fibreCountSet && job.cables.first().type.isEmpty());
        QCOMPARE(ClosureLocationText(job.closures.first()), QStringLiteral("Depot"));
        QCOMPARE(job.closures.first().distanceM, std::optional<double>(800));
        QVERIFY(!job.closures.first().latitude);
    }

    // The window asks before a plan changes the fibres of a spliced
    // position: no leaves the plan as it was, yes imports it.
    void windowAsksBeforeChangingSplicedPositions()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        WindowFixture f;
        // Saved before the window is built, because the window is handed only the folders and has
        // to find the archive through the saved settings.
        settings.Save();
        TFrmMain window(f.folders());
        TJobMenu &jobs = *window.JobMenu;
        jobs.CreateJob(QStringLiteral("J"), {});
        QTemporaryDir dir;
        const QString plan = dir.filePath(QStringLiteral("plan.csv"));
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\nC1,1,1,K1,1,K2,1\nC1,1,2,K1,2,K2,2\n");
        // No job is named in the call: the plan goes into J, the job just created through the same
        // menu.
        QCOMPARE(jobs.ImportPlanFile(plan), QStringLiteral("2 rows: 2 added, 0 changed, 0 removed into the job J."));
        {
            // A connection of its own stores the record, as if it came from elsewhere, and the
            // block closes it before the window imports again.
            TArchive archive(settings);
            TJobEvent placed = NewJobEvent(JobEventKind::Place, QStringLiteral("J"), NewJobKey());
            placed.record = TJobRecordRef::FromFile(RecordBytes("R1", "2024/05/01 10:00:00"), "R1.txt");
            // Only the position is set, not the fibres. The question below still names K1:1 >
            // K2:1, which is what the plan has there.
            placed.point.position = {QStringLiteral("C1"), 1, 1};
            QCOMPARE(StoreJobEvents(archive.Connection(), {placed.ToBytes()}).first().outcome, StoreOutcome::Stored);
        }
        // Slot 1 changes from fibre 1 to 5 and is spliced, while slot 2 stays the same. The extra
        // column is there to bring up a warning beside the result.
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,note\nC1,1,1,K1,5,K2,5,x\nC1,1,2,K1,2,K2,2,\n");
        {
            // Must exist before the import, which does not return until the question is answered.
            // The block ends its timer before the next one starts, or both would try to answer the
            // same box.
            SplicedQuestion no(QMessageBox::No);
            QCOMPARE(jobs.ImportPlanFile(plan), QStringLiteral("Nothing was imported into the job J."));
            QVERIFY2(no.text.contains(QLatin1String("C1 T1 S1: K1:1 > K2:1 becomes K1:5 > K2:5")), qPrintable(no.text));
        }
        {
            SplicedQuestion yes(QMessageBox::Yes);
            const QString done = jobs.ImportPlanFile(plan);
            // One changed row shows that the earlier No left the plan alone: had it been imported,
            // this run would find nothing to change.
            QVERIFY2(done.startsWith(QLatin1String("2 rows: 0 added, 1 changed, 0 removed into the job J.\nWarning: line 1: "
                                                   "the column \"note\"")),
                     qPrintable(done));
            // Without this check, an import that never asked would pass as well.
            QVERIFY(!yes.text.isEmpty());
        }
    }

    // The commands, for real: one at a time, from tables, and delete.
    void commands()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        // The commands get no settings as arguments, so these are saved in the isolated home for
        // them to find.
        QVERIFY(m_backends.FreshSaved(home, QStringLiteral("sqlite"), settings));
        QTemporaryDir dir;
        QCOMPARE(RunCli({QStringLiteral("job"), QStringLiteral("new"), QStringLiteral("J")}).status, 0);
        const QString plan = dir.filePath(QStringLiteral("plan.csv"));
        // Both closures use K1:1 and K9:1, which is allowed across closures. C2 is there to be
        // taken out at the end.
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\nC1,1,1,K1,1,K9,1\nC2,1,1,K1,1,K9,1\n");
        QCOMPARE(RunCli({QStringLiteral("job"), QStringLiteral("plan"), QStringLiteral("J"), plan}).status, 0);

        CliResult r = RunCli({"job", "cable", "J", "K1", "--fibres", "24", "--per-tube", "8", "--colours", "iec-60304",
                              "--type", "loose tube", "--maker", "Acme"});
        QCOMPARE(r.status, 0);
        // One line with tabs between the fields. What was not given is said in words, as for the A
        // end.
        QCOMPARE(r.out, QByteArray("K1\t24 fibres\t8 a tube\tIEC 60304\tloose tube\tAcme\tA end not given\n"));
        r = RunCli({"job", "cable", "J", "K1", "--per-tube", "10"});
        // Status 2 stands for a value the command line itself rejects. Status 1, further down,
        // stands for a request the job or a file's contents do not allow.
        QCOMPARE(r.status, 2);
        QVERIFY(r.err.contains("--per-tube: 10 is none of 6, 8, 12, 24"));
        r = RunCli({"job", "closure", "J", "C1", "--location", "Main St 4", "--lat", "51.5", "--lon", "-0.125",
                    "--model", "FOSC-450", "--distance", "1250"});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("C1\tMain St 4 (51.500000, -0.125000)\tFOSC-450\t1250 m\tT1\n"));
        QCOMPARE(RunCli({"job", "closure", "J", "C1", "--lat", "95", "--lon", "0"}).status, 2);
        r = RunCli({"job", "closure", "J", "C9", "--location", "typo"});
        QVERIFY2(r.status == 1 && r.err.contains("has no closure \"C9\""), r.err.constData());

        const QString closures = dir.filePath(QStringLiteral("closures.csv"));
        WriteBytes(closures, "closure,location,colour of lid\nC2,Mill Lane,green\n");
        // The plural command reads a table. An unknown column gives only a warning on the error
        // stream, so the status stays 0 and the normal output holds just the result.
        r = RunCli({QStringLiteral("job"), QStringLiteral("closures"), QStringLiteral("J"), closures});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.contains("warning: ") && r.err.contains("the column \"colour of lid\" is none of"), r.err.constData());
        QCOMPARE(r.out, QByteArray("1 closure described in the job J.\n"));
        const QString cables = dir.filePath(QStringLiteral("cables.csv"));
        WriteBytes(cables, "cable,fibres\nK9,12\nK3,lots\n");
        r = RunCli({QStringLiteral("job"), QStringLiteral("cables"), QStringLiteral("J"), cables});
        // One bad row is enough to fail the command, although K9's row before it is in order.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("line 3: fibres \"lots\""), r.err.constData());

        // The plan: a fibre beyond K1's 24 is refused with its line.
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,remark\nC1,1,1,K1,1,K9,1,\nC1,1,2,K1,25,K9,2,\n");
        r = RunCli({QStringLiteral("job"), QStringLiteral("plan"), QStringLiteral("J"), plan});
        QCOMPARE(r.status, 1);
        // The warning about the extra column must appear even though the plan is refused, so the
        // user sees everything there is to mend at once.
        QVERIFY2(r.err.contains("line 3: fibre_a 25 is beyond the 24 fibres of cable K1") && r.err.contains("\"remark\""),
                 r.err.constData());
        // Leaves C2 without plan rows, which is what lets its tray and then the closure go below.
        // C1 keeps one row, so both of its deletions must be refused.
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\nC1,1,1,K1,1,K9,1\n");
        QCOMPARE(RunCli({QStringLiteral("job"), QStringLiteral("plan"), QStringLiteral("J"), plan}).status, 0);

        r = RunCli({"job", "closure", "J", "C1", "--delete"});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("has 1 row at the closure C1"), r.err.constData());
        QCOMPARE(RunCli({"job", "tray", "J", "C1", "1", "--delete"}).status, 1);
        QCOMPARE(RunCli({"job", "tray", "J", "C2", "1", "--delete"}).out, QByteArray("Tray 1 of closure C2 taken out of the job J.\n"));
        QCOMPARE(RunCli({"job", "closure", "J", "C2", "--delete"}).out, QByteArray("Closure C2 taken out of the job J.\n"));
    }
};

// Creates the QApplication that the window test needs and runs the slots. The moc file is included
// after it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TstJobDescriptions)
#include "tst_jobdescriptions.moc"
