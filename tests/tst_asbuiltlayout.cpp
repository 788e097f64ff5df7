// Nothing in the as-built package or its windows is cut: a closure's PDF
// read back through pdftotext on A4 and A3 (the longest colour name, record
// name and OTDR figure whole, or colour codes with their legend), the paper
// read back with pdfinfo from `job export --paper` and the settings file;
// the workbook's text colour on dark fills and its print set-up, from its
// XML; the dashboard's closure bars as shares, measured on an image; and
// the matrix and job status windows' OTDR columns, offscreen.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "AsBuiltExport.h"
#include "AsBuiltPdf.h"
#include "AsBuiltXlsx.h"
#include "CommandLineSupport.h"
#include "DashboardPainter.h"
#include "JobStatusModel.h"
#include "JobStore.h"
#include "SpliceMatrixModel.h"
#include "TFrmJobStatus.h"
#include "TFrmSpliceMatrix.h"
#include "TestSupport.h"

#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString kJob = QStringLiteral("J");
const QString kRecordName = QStringLiteral("NORTHLOOP-CLOSURE-SPLICE-0042");
const QString kCustomColour = QStringLiteral("pearl white ring");

QString Output(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(30000))
        return program + QStringLiteral(" did not finish");
    return QString::fromUtf8(p.readAll());
}

QString PdfText(const QString &pdf)
{
    return Output(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// "(A3)" or "(A4)", and whether the first page is wider than tall.
QString PaperOf(const QString &pdf)
{
    const QString info = Output(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts \\((\\w+)\\)")).match(info);
    if (!m.hasMatch())
        return info;
    return m.captured(3) + (m.captured(1).toDouble() > m.captured(2).toDouble() ? QStringLiteral(" landscape")
                                                                                : QStringLiteral(" portrait"));
}

TPlanRow Row(int slot, const QString &cableA, int fibreA, const QString &cableB, int fibreB)
{
    return {{QStringLiteral("C1"), 1, slot}, {cableA, fibreA, cableB, fibreB}, PlanType::Splice};
}

// Closure C1: K24 of 24-fibre tubes (IEC colours: fibre 21 is turquoise in
// tube 1, fibre 45 turquoise in tube 2), KC of a maker's colours, and a
// record of a long name at slot 1.
void MakeJob(TArchive &archive)
{
    TJobStore store(archive.Connection());
    store.CreateJob(kJob, {0.1, std::nullopt});
    store.ImportPlan(kJob, {Row(1, QStringLiteral("K24"), 21, QStringLiteral("KC"), 2),
                            Row(2, QStringLiteral("K24"), 45, QStringLiteral("KC"), 1)});
    const QByteArray bytes = RecordBytes(kRecordName.toUtf8(), "2024/05/01 10:00:00", Params({{"EstimationLoss", "0.02"}}));
    const TCdtInfo record = ParseRecordText(bytes);
    const QByteArray fileName = RecordFileName(record.Name, record.DateTime);
    archive.Store(bytes, {fileName, QStringLiteral("/rec"), QStringLiteral("pc")});
    TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
    e.record = TJobRecordRef::FromFile(bytes, fileName);
    e.point.position = {QStringLiteral("C1"), 1, 1};
    StoreJobEvents(archive.Connection(), {e.ToBytes()});
}

TPositionOtdr Figure(int wavelength, double aToB, double bToA, double average)
{
    TPositionOtdr f;
    f.wavelengthNm = wavelength;
    f.aToBDb = aToB;
    f.bToADb = bToA;
    f.averageDb = average;
    f.limitDb = 0.1;
    f.verdict = TOtdrVerdict::Pass;
    return f;
}

// The job as the package reads it, with the cables' colour schemes and
// OTDR figures at slot 1 in as many wavelengths as asked.
TAsBuiltJob ReadJob(TArchive &archive, int wavelengths)
{
    TArchiveJobSource source(archive.Connection());
    TAsBuiltJob job = ReadAsBuiltJob(source, kJob);
    TJobCable k24;
    k24.name = QStringLiteral("K24");
    k24.fibreCount = 48;
    k24.fibresPerTube = 24;
    k24.scheme = ColourScheme::Iec60304;
    TJobCable kc;
    kc.name = QStringLiteral("KC");
    kc.scheme = ColourScheme::Custom;
    kc.colours = {{QStringLiteral("blue"), 0x1F5FD0}, {kCustomColour, 0xF0EEE8}};
    job.definition.cables = {k24, kc};
    for (int i = 0; i < wavelengths; ++i) {
        const int nm = i == 0 ? 1310 : 1550;
        job.otdr.wavelengths << nm;
        job.otdr.byPosition[{QStringLiteral("C1"), 1, 1}] << Figure(nm, 0.052, 0.071, 0.062);
    }
    job.otdr.limitDb = 0.1;
    return job;
}

struct TStyle
{
    QString fill; // "FF1F5FD0"
    QString font; // "FFFFFFFF"; empty for the default
};

// The cell formats of styles.xml, in order (a cell's "s" is an index),
// with their fill and font colour.
QList<TStyle> ReadStyles(const QByteArray &stylesXml)
{
    QStringList fills, fonts;
    QList<TStyle> styles;
    QXmlStreamReader xml(stylesXml);
    QString section;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == section)
            section.clear();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        const QXmlStreamAttributes a = xml.attributes();
        if (name == QLatin1String("fonts") || name == QLatin1String("fills") || name == QLatin1String("cellXfs"))
            section = name.toString();
        else if (section == QLatin1String("fonts") && name == QLatin1String("font"))
            fonts << QString();
        else if (section == QLatin1String("fonts") && name == QLatin1String("color"))
            fonts.last() = a.value(QLatin1String("rgb")).toString();
        else if (section == QLatin1String("fills") && name == QLatin1String("fill"))
            fills << QString();
        else if (section == QLatin1String("fills") && name == QLatin1String("fgColor"))
            fills.last() = a.value(QLatin1String("rgb")).toString();
        else if (section == QLatin1String("cellXfs") && name == QLatin1String("xf"))
            styles << TStyle{fills.value(a.value(QLatin1String("fillId")).toInt()),
                             fonts.value(a.value(QLatin1String("fontId")).toInt())};
    }
    return styles;
}

// The style of the cell of a sheet's XML holding that text.
int StyleOfText(const QString &sheetXml, const QString &text)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("<c r=\"[A-Z]+\\d+\" s=\"(\\d+)\" t=\"inlineStr\"><is><t>%1</t>")
                               .arg(QRegularExpression::escape(text)))
            .match(sheetXml);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The length of the bar drawn in `colour` on each band of rows it shows
// on, top to bottom.
QList<int> BarLengths(const QImage &image, const QColor &colour)
{
    QList<int> lengths;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour.rgb() ? 1 : 0;
        if (count > 0 && !inBand)
            lengths << count;
        else if (count > 0)
            lengths.last() = std::max(lengths.last(), count);
        inBand = count > 0;
    }
    return lengths;
}

TMatrixRow MatrixRow(int slot, const QList<TPositionOtdr> &otdr)
{
    TMatrixRow row;
    row.tray = 1;
    row.slot = slot;
    row.a = {QStringLiteral("K1"), slot, 1, SwatchOf(QStringLiteral("blue")), SwatchOf(QStringLiteral("blue"))};
    row.b = {QStringLiteral("K2"), slot, 1, SwatchOf(QStringLiteral("blue")), SwatchOf(QStringLiteral("blue"))};
    row.otdr = otdr;
    return row;
}

} // namespace

class TstAsBuiltLayout : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

private slots:
    // Each case's texts appear whole; where the page is too narrow for the
    // colour names, their codes with a legend.
    void pdfTexts_data()
    {
        QTest::addColumn<int>("wavelengths");
        QTest::addColumn<AsBuiltPaper>("paper");
        QTest::addColumn<bool>("codes");
        QTest::newRow("A4, no traces") << 0 << AsBuiltPaper::A4 << false;
        QTest::newRow("A4, two wavelengths: codes") << 2 << AsBuiltPaper::A4 << true;
        QTest::newRow("A3, two wavelengths: names") << 2 << AsBuiltPaper::A3 << false;
    }
    void pdfTexts()
    {
        QFETCH(int, wavelengths);
        QFETCH(AsBuiltPaper, paper);
        QFETCH(bool, codes);
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        TArchive archive(settings);
        MakeJob(archive);
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("c1.pdf"));
        WriteAsBuiltPdf(pdf, ReadJob(archive, wavelengths), {QStringLiteral("C1")}, paper);
        const QString text = PdfText(pdf);
        QStringList whole{QStringLiteral("Attempts"), QStringLiteral("2024-05-01 10:00:00")};
        if (wavelengths > 0)
            whole << QStringLiteral("0.052 / 0.071 = 0.062 pass") << QStringLiteral("OTDR 1310 nm");
        // Codes where the names leave no room, and then the record name
        // wraps too (pdfWrapsLongNames).
        if (codes)
            whole << QStringLiteral("T1 RD/TQ") << QStringLiteral("T1 BL/PW") << QStringLiteral("Colours:")
                  << QStringLiteral("RD red, TQ turquoise, BL blue, PW ") + kCustomColour;
        else
            whole << QStringLiteral("T1 red / turquoise") << QStringLiteral("T1 blue / ") + kCustomColour
                  << kRecordName + QStringLiteral("_2024-05-01 10-00-00");
        for (const QString &expected : whole)
            QVERIFY2(text.contains(expected), qPrintable(QStringLiteral("no \"%1\" in:\n%2").arg(expected, text)));
        QVERIFY2(!text.contains(QChar(0x2026)) && !text.contains(QLatin1String("...")), qPrintable(text));
        QCOMPARE(PaperOf(pdf), paper == AsBuiltPaper::A3 ? QStringLiteral("A3 landscape") : QStringLiteral("A4 landscape"));
    }

    // A record name longer than the page has room for wraps onto more
    // lines of its row, every piece of it printed.
    void pdfWrapsLongNames()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        TArchive archive(settings);
        MakeJob(archive);
        TAsBuiltJob job = ReadJob(archive, 2);
        const QString tail = QStringLiteral("-MEASURED-AFTER-THE-SECOND-REPAIR-OF-THE-DUCT");
        for (TAsBuiltClosure &closure : job.closures)
            for (TPositionState &state : closure.states)
                for (TAttempt &attempt : state.attempts)
                    attempt.placement.record.fileName = (kRecordName + QString(4, u'X') + tail + QStringLiteral("_2024-05-01 10-00-00.txt")).toUtf8();
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("c1.pdf"));
        WriteAsBuiltPdf(pdf, job, {QStringLiteral("C1")});
        // Read without the layout, a wrapped cell's lines follow each other
        // (pdftotext joins a line ending in "-" to the next without it).
        const QRegularExpression spaceOrDash(QStringLiteral("[\\s-]"));
        const QString text = Output(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).remove(spaceOrDash);
        QString name = kRecordName + QString(4, u'X') + tail + QStringLiteral("_2024-05-01 10-00-00");
        name.remove(spaceOrDash);
        QVERIFY2(text.contains(name), qPrintable(text));
        QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));
    }

    // `job export --paper`, the settings file's [AsBuilt] Paper when it is
    // not given, and a paper it does not know.
    void cliPaper()
    {
        IsolatedHome home;
        home.writeIni(kNoPacing + "\n[AsBuilt]\nPaper=a3\n");
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        settings.Save();
        {
            TArchive archive(settings);
            MakeJob(archive);
        }
        QTemporaryDir out;
        const auto said = [](const CliResult &r) {
            return QByteArray("status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err);
        };
        const QString fromSetting = out.filePath(QStringLiteral("s.pdf")), a4 = out.filePath(QStringLiteral("a4.pdf"));
        CliResult r = RunCli({"job", "export", "J", "--format", "pdf", "--out", fromSetting});
        QVERIFY2(r.status == 0, said(r));
        QCOMPARE(PaperOf(fromSetting), QStringLiteral("A3 landscape"));
        r = RunCli({"job", "export", "J", "--format", "pdf", "--paper", "A4", "--out", a4});
        QVERIFY2(r.status == 0, said(r));
        QCOMPARE(PaperOf(a4), QStringLiteral("A4 landscape"));
        r = RunCli({"job", "export", "J", "--paper", "letter", "--out", out.filePath(QStringLiteral("x.zip"))});
        QVERIFY2(r.status == 2 && r.err.contains("--paper: \"letter\""), said(r));
        QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("x.zip"))));
    }

    // The window's choice of paper is the settings file's, both ways.
    void windowPaperChoice()
    {
        IsolatedHome home;
        QMenu menu;
        QAction *a3 = TAsBuiltExport::AddPaperChoice(&menu);
        QVERIFY(!a3->isChecked());
        a3->trigger();
        QVERIFY2(home.readIni().contains("[AsBuilt]") && home.readIni().contains("Paper=a3"), home.readIni());
        QCOMPARE(ReadAsBuiltPaper(), AsBuiltPaper::A3);
        home.writeIni("[AsBuilt]\nPaper=a4\n");
        emit menu.aboutToShow();
        QVERIFY(!a3->isChecked());
        QCOMPARE(ReadAsBuiltPaper(), AsBuiltPaper::A4);
    }

    // Text on a dark fill is white, on a light one black; each sheet
    // prints landscape on the paper, one page wide, a closure sheet's
    // header row on every page.
    void workbook()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        TArchive archive(settings);
        MakeJob(archive);
        QTemporaryDir out;
        const QString book = out.filePath(QStringLiteral("m.xlsx"));
        WriteAsBuiltXlsx(book, ReadJob(archive, 1), AsBuiltPaper::A3);
        const auto part = [&](const char *name) {
            return Output(QStringLiteral("unzip"), {QStringLiteral("-p"), book, QLatin1String(name)});
        };
        const QList<TStyle> styles = ReadStyles(part("xl/styles.xml").toUtf8());
        const QString sheet = part("xl/worksheets/sheet1.xml");
        // Blue (luminance 0.13, HSL lightness 47 %) reads only in white;
        // turquoise and the maker's pearl white in black.
        for (const auto &[name, fill, font] : {std::tuple{"blue", "FF1F5FD0", "FFFFFFFF"},
                                               std::tuple{"turquoise", "FF2FB8AC", "FF000000"},
                                               std::tuple{"pearl white ring", "FFF0EEE8", "FF000000"}}) {
            const int s = StyleOfText(sheet, QLatin1String(name));
            QVERIFY2(s >= 0 && s < styles.size(), name);
            QCOMPARE(styles.at(s).fill, QLatin1String(fill));
            QCOMPARE(styles.at(s).font, QLatin1String(font));
        }
        for (const QString &xml : {sheet, part("xl/worksheets/sheet2.xml")}) {
            QVERIFY2(xml.contains(QRegularExpression(QStringLiteral("<pageSetUpPr fitToPage=\"1\"/>"))), qPrintable(xml));
            QVERIFY2(xml.contains(QRegularExpression(QStringLiteral("<pageSetup paperSize=\"8\" fitToHeight=\"0\" orientation=\"landscape\""))),
                     qPrintable(xml.right(600)));
            QVERIFY2(xml.contains(QLatin1String("<oddHeader>&amp;LJob J, ")), qPrintable(xml.right(600)));
        }
        const QString workbook = part("xl/workbook.xml");
        QVERIFY2(workbook.contains(QLatin1String("<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">C1!$1:$1</definedName>")),
                 qPrintable(workbook));
    }

    // A closure of 4 positions and one of 40, both half done, show bars
    // of one length; a third with none to splice shows none.
    void dashboardShares()
    {
        TDashboardFigures figures;
        figures.progress = {{QStringLiteral("C1"), 4, 2, 0, 0}, {QStringLiteral("C2"), 40, 20, 0, 0},
                            {QStringLiteral("C3"), 0, 0, 0, 0}};
        QImage image(900, 400, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            PaintDashboard(painter, QRectF(image.rect()), figures);
        }
        const QList<int> done = BarLengths(image, QColor(StatusColour(PositionStatus::Pass)).darker(130));
        QCOMPARE(done.size(), 2);
        QVERIFY2(done.at(0) > 20 && qAbs(done.at(0) - done.at(1)) <= 1,
                 qPrintable(QStringLiteral("%1 and %2").arg(done.at(0)).arg(done.at(1))));
        for (const auto &[progress, share] : {std::pair{figures.progress.at(0), 0.5}, std::pair{figures.progress.at(2), 0.0},
                                              std::pair{TClosureProgress{QStringLiteral("C4"), 3, 3, 0, 0}, 1.0}})
            QCOMPARE(ClosureShareDone(progress), share);
    }

    // The OTDR cells of the matrix window are never cut: its columns are
    // sized once per job (widths the user sets stay), but an OTDR column
    // too narrow for the figures of the closure shown widens to them.
    void matrixWindowOtdrColumns()
    {
        TFrmSpliceMatrix window;
        TSpliceMatrix first;
        first.job = kJob;
        first.closure = QStringLiteral("C1");
        first.otdrWavelengths = {1310};
        first.trays = {{1, 12, {MatrixRow(1, {}), MatrixRow(2, {})}}};
        window.Show({QStringLiteral("C1"), QStringLiteral("C2")}, first);
        const int column = window.Model()->OtdrColumn(1310);
        QVERIFY(column > 0);
        window.TreeMatrix->setColumnWidth(column, 20);
        TSpliceMatrix second = first;
        second.closure = QStringLiteral("C2");
        TPositionOtdr oneEnd = Figure(1310, 0.052, 0.071, 0.062);
        oneEnd.averageDb.reset();
        oneEnd.verdict = TOtdrVerdict::AToBOnly;
        second.trays = {{1, 12, {MatrixRow(1, {Figure(1310, 0.052, 0.071, 0.062)}), MatrixRow(2, {oneEnd})}}};
        window.Show({QStringLiteral("C1"), QStringLiteral("C2")}, second);
        const QModelIndex tray = window.Model()->index(0, 0);
        for (int row = 0; row < 2; ++row) {
            const QModelIndex cell = window.Model()->index(row, column, tray);
            QVERIFY(!cell.data().toString().isEmpty());
            QVERIFY2(window.TreeMatrix->columnWidth(column) >= window.TreeMatrix->sizeHintForIndex(cell).width(),
                     qPrintable(cell.data().toString()));
        }
    }

    // The job status window sizes its columns to their contents: a long
    // closure name, the OTDR figures.
    void statusWindowColumns()
    {
        TFrmJobStatus window;
        QList<TPositionState> states;
        QHash<TJobPosition, QList<TPositionOtdr>> otdr;
        for (int slot = 1; slot <= 3; ++slot) {
            TPositionState state;
            state.position = {QStringLiteral("Closure at the north junction of the ring road"), 1, slot};
            states << state;
            otdr[state.position] = {Figure(1550, 0.052, 0.071, 0.062)};
        }
        window.Show(kJob, states, otdr, 0.1);
        const int column = window.Model()->OtdrColumn(1550);
        QVERIFY(column > 0);
        for (int c = 0; c < window.Model()->columnCount(); ++c)
            QVERIFY2(window.TblPositions->columnWidth(c) >= static_cast<QAbstractItemView *>(window.TblPositions)->sizeHintForColumn(c),
                     qPrintable(window.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()));
        QVERIFY(window.TblPositions->columnWidth(column)
                >= window.TblPositions->sizeHintForIndex(window.Model()->index(0, column)).width());
    }
};

QTEST_MAIN(TstAsBuiltLayout)
#include "tst_asbuiltlayout.moc"
