// The "Report(&R)" menu and the "Records table" window on a real record
// list over real files: the menu's place, the table following saves,
// deletions and another folder, header clicks, the filter row, the summary,
// keyboard access, and the exports through their save dialog.
#include "ByteFiles.h"
#include "FolderRecordSource.h"
#include "HistogramWidget.h"
#include "ReportMenu.h"
#include "ReportSupport.h"
#include "TFileList.h"
#include "TFrmRecordsTable.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {

const int kLoss = ReportColumn::OfParam(1);

// Answers the next modal dialog once it is shown.
class DialogAnswer
{
public:
    explicit DialogAnswer(std::function<void(QDialog *)> answer)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            m_timer.stop();
            seen = true;
            title = dialog->windowTitle();
            answer(dialog);
        });
        m_timer.start();
    }
    bool seen = false;
    QString title;

private:
    QTimer m_timer;
};

// Answers the next save dialog with a path, or cancels it for an empty one.
class SaveDialogAnswer : public DialogAnswer
{
public:
    explicit SaveDialogAnswer(const QString &path)
        : DialogAnswer([path](QDialog *dialog) {
            if (path.isEmpty() || !qobject_cast<QFileDialog *>(dialog)) {
                dialog->reject();
                return;
            }
            // Typed, as a user would: selectFile() leaves a focused name
            // field as it is.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (name)
                name->setText(path);
            else
                static_cast<QFileDialog *>(dialog)->selectFile(path);
            dialog->accept(); // QFileDialog's own, which takes the name
        })
    {
    }
};

QStringList Column(const TFrmRecordsTable &table, int column)
{
    QStringList texts;
    const QAbstractItemModel *model = table.TblRecords->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TstRecordsTable : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<TempFolder>();
        m_errors = std::make_unique<ErrorRecorder>();
        WriteRecordFile(m_dir->path(), "A1", "2014/03/07 10:22:31");
        WriteRecordFile(m_dir->path(), "B2", "2014/03/08 08:00:00", {{"FiberType", "MM"}, {"EstimationLoss", "0.15"}});
        WriteRecordFile(m_dir->path(), "C3", "2014/03/09 09:30:00", {{"EstimationLoss", "0.1"}});
        WriteRecordFile(m_dir->path(), "\xb9\xe2\xcf\xcb", "2014/03/09 11:00:00",
                        {{"EstimationLoss", "abc"}, {"FiberType", "\xb5\xa5\xc4\xa3"}});
        m_window = std::make_unique<QMainWindow>();
        QMenuBar *bar = m_window->menuBar();
        bar->addMenu(QStringLiteral("Operate(&O)"));
        bar->addMenu(QStringLiteral("Set(&S)"));
        QMenu *help = bar->addMenu(QStringLiteral("Help(&H)"));
        m_list = new TFileList(m_window.get());
        m_list->PointAt(m_dir->path());
        InstallReportMenu(m_window.get(), help, m_list);
        m_menu = m_window->findChild<TReportMenu *>(QStringLiteral("ReportMenu"));
        QVERIFY(m_menu);
        m_window->show();
    }

    void cleanup()
    {
        m_window.reset();
        m_errors.reset();
        m_dir.reset();
    }

    void menu()
    {
        QStringList menus;
        for (const QAction *action : m_window->menuBar()->actions())
            menus << action->text();
        QCOMPARE(menus, (QStringList{"Operate(&O)", "Set(&S)", "Report(&R)", "Help(&H)"}));
        QStringList items;
        for (const QAction *action : m_menu->MIReport->actions())
            items << action->text();
        QCOMPARE(items, (QStringList{"Records table(&T)", "Export CSV(&C)...", "Export Excel(&E)...",
                                     "Splice report PDF(&P)...", "", "Import folder into archive(&I)..."}));
    }

    // Every record of the listed folder, one row each, columns as the list
    // shows them, failing rows marked by colour and word.
    void tableShowsTheFolder()
    {
        TFrmRecordsTable &table = open();
        QCOMPARE(table.windowTitle(), QStringLiteral("Records table"));
        QVERIFY(table.isVisible());
        QVERIFY(!table.isModal());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(Column(table, ReportColumn::File), (QStringList{"A1", "B2", "C3", QString::fromUtf8("光纤")}));
        QCOMPARE(Column(table, ReportColumn::DateTime).first(), QStringLiteral("2014/03/07 10/22/31 "));
        QCOMPARE(Column(table, ReportColumn::OfParam(0)),
                 (QStringList{"SM", "MM", "SM", QString::fromUtf8("单模")}));
        QCOMPARE(Column(table, ReportColumn::Result), (QStringList{"Pass", "Fail", "Pass", "?"}));
        const QAbstractItemModel *model = table.TblRecords->model();
        // The records' own columns, then the job and position each is placed at.
        QCOMPARE(model->columnCount(), 30);
        QCOMPARE(model->headerData(28, Qt::Horizontal).toString(), QStringLiteral("Job"));
        QCOMPARE(model->headerData(29, Qt::Horizontal).toString(), QStringLiteral("Position"));
        QCOMPARE(model->headerData(ReportColumn::OfParam(7), Qt::Horizontal).toString(),
                 QStringLiteral("LossThreshold"));
        QCOMPARE(model->headerData(27, Qt::Horizontal).toString(), QStringLiteral("Note"));
        const QBrush failing = model->index(1, 0).data(Qt::BackgroundRole).value<QBrush>();
        QVERIFY(failing.style() != Qt::NoBrush);
        QVERIFY(!model->index(0, 0).data(Qt::BackgroundRole).isValid());

        QCOMPARE(table.LblSummary->text(), QStringLiteral("4 shown: 2 pass, 1 fail, 1 unknown | EstimationLoss "
                                                          "mean 0.090, median 0.100, largest 0.150 | SM 2, MM 1, ") + QString::fromUtf8("单模 1"));
        const THistogram &histogram = table.Histogram->Histogram();
        QCOMPARE(histogram.threshold.value_or(0), 0.1);
        QCOMPARE(std::accumulate(histogram.counts.begin(), histogram.counts.end(), 0), 3);
        QCOMPARE(m_errors->messages, QStringList());
    }

    // The table follows the list through a saved record, a deleted one and
    // another folder, as the main window re-reads it after each.
    void followsTheList()
    {
        TFrmRecordsTable &table = open();
        const QByteArray d = m_dir->bytes();
        WriteFileAtomically(d + "D4_2014-03-10 10-00-00.txt", RecordFileText("D4", "2014/03/10 10:00:00"));
        m_list->Update();
        QTRY_COMPARE(Column(table, ReportColumn::File), (QStringList{"A1", "B2", "C3", "D4", QString::fromUtf8("光纤")}));
        QVERIFY(RemoveFile(d + m_list->Items().at(1)));
        m_list->Update();
        QTRY_COMPARE(Column(table, ReportColumn::File), (QStringList{"A1", "C3", "D4", QString::fromUtf8("光纤")}));
        QVERIFY(table.LblSummary->text().startsWith(QStringLiteral("4 shown: 3 pass, 0 fail, 1 unknown")));

        TempFolder other;
        WriteRecordFile(other.path(), "X9", "2014/04/01 10:00:00");
        m_list->PointAt(other.path());
        QTRY_COMPARE(Column(table, ReportColumn::File), QStringList{"X9"});
        QCOMPARE(m_errors->messages, QStringList());
    }

    // A record another program rewrites in place (`cp -f` over it) shows
    // its new values in the table and in the window's exports, with nothing
    // done in the program.
    void followsAnInPlaceChange()
    {
        TFrmRecordsTable &table = open();
        TempFolder elsewhere;
        const QByteArray b2 = WriteRecordFile(elsewhere.path(), "B2", "2014/03/08 08:00:00",
                                              {{"FiberType", "MM"}, {"EstimationLoss", "0.02"}});
        const QString name = QString::fromUtf8(b2);
        QCOMPARE(QProcess::execute(QStringLiteral("cp"),
                                   {QStringLiteral("-f"), elsewhere.path() + '/' + name, m_dir->path() + '/' + name}),
                 0);
        QTRY_COMPARE(Column(table, kLoss).at(1), QStringLiteral("0.02"));
        QCOMPARE(Column(table, ReportColumn::Result).at(1), QStringLiteral("Pass"));
        const QString csv = elsewhere.path() + QStringLiteral("/followed.csv");
        m_menu->ExportTo(QStringLiteral("csv"), csv);
        const QByteArray exported = ReadAll(csv);
        QVERIFY2(exported.contains("0.02") && !exported.contains("0.15"), exported.constData());
        QCOMPARE(m_errors->messages, QStringList());
    }

    // A header click sorts numbers as numbers and the date-time as time; a
    // second click reverses, a third goes back to the list's order.
    void headerClickSorts()
    {
        TFrmRecordsTable &table = open();
        WriteRecordFile(m_dir->path(), "E5", "2014/03/06 9:00:00", {{"EstimationLoss", "0.9"}});
        m_list->Update();
        QTRY_COMPARE(table.TblRecords->model()->rowCount(), 5);
        QHeaderView *header = table.TblRecords->horizontalHeader();
        const auto click = [&](int column) {
            table.TblRecords->scrollTo(table.TblRecords->model()->index(0, column));
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        click(kLoss);
        QCOMPARE(Column(table, kLoss), (QStringList{"0.02", "0.1", "0.15", "0.9", "abc"}));
        click(kLoss);
        QCOMPARE(Column(table, kLoss), (QStringList{"abc", "0.9", "0.15", "0.1", "0.02"}));
        click(kLoss);
        QCOMPARE(Column(table, ReportColumn::File).first(), QStringLiteral("A1"));
        click(ReportColumn::DateTime);
        QCOMPARE(Column(table, ReportColumn::File), (QStringList{"E5", "A1", "B2", "C3", QString::fromUtf8("光纤")}));
    }

    void filterRow()
    {
        TFrmRecordsTable &table = open();
        QTest::keyClicks(table.EdtFind, QStringLiteral("b"));
        QTRY_COMPARE(Column(table, ReportColumn::File), QStringList{"B2"});
        table.EdtFind->clear();
        table.ApplyFilter();
        QCOMPARE(table.TblRecords->model()->rowCount(), 4);

        QCOMPARE(table.CbBxFiberType->count(), 4); // All, MM, SM, 单模
        table.CbBxFiberType->setCurrentText(QString::fromUtf8("单模"));
        QCOMPARE(Column(table, ReportColumn::File), QStringList{QString::fromUtf8("光纤")});
        table.CbBxFiberType->setCurrentIndex(0);

        QCOMPARE(table.DtEdtFrom->date(), QDate(2014, 3, 7)); // the records' dates, offered
        QCOMPARE(table.DtEdtTo->date(), QDate(2014, 3, 9));
        table.ChkDates->click();
        table.DtEdtFrom->setDate(QDate(2014, 3, 8));
        table.DtEdtTo->setDate(QDate(2014, 3, 8));
        QCOMPARE(Column(table, ReportColumn::File), QStringList{"B2"});
        table.ChkDates->click();

        table.ChkOnlyFailing->click();
        QCOMPARE(Column(table, ReportColumn::File), QStringList{"B2"});
        QVERIFY(table.LblSummary->text().startsWith(QStringLiteral("1 shown: 0 pass, 1 fail, 0 unknown")));
        QCOMPARE(std::accumulate(table.Histogram->Histogram().counts.begin(), table.Histogram->Histogram().counts.end(), 0), 1);
    }

    // Alt with the underlined letter reaches each part of the filter row;
    // Tab goes through them in the order they stand.
    void keyboard()
    {
        TFrmRecordsTable &table = open();
        QApplication::setActiveWindow(&table);
        QVERIFY(QTest::qWaitForWindowActive(&table));
        QTest::keyClick(&table, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), table.EdtFind);
        QTest::keyClick(&table, Qt::Key_Y, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), table.CbBxFiberType);
        QTest::keyClick(&table, Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(table.ChkOnlyFailing->isChecked());
        QCOMPARE(table.TblRecords->model()->rowCount(), 1);

        QWidget *w = table.EdtFind;
        QList<QWidget *> tabbed{w};
        while (tabbed.size() < 11) {
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisible());
            tabbed << w;
        }
        QCOMPARE(tabbed, (QList<QWidget *>{table.EdtFind, table.CbBxFiberType, table.ChkDates, table.ChkOnlyFailing,
                                           table.TblRecords, table.BtnExportCsv, table.BtnExportXlsx,
                                           table.BtnReportPdf, table.BtnPrint, table.CbBxSource, table.EdtFind}));
    }

    // With the table closed the menu exports every record of the folder;
    // with it open, the rows it shows, in its order.
    void exportsFromTheMenu()
    {
        const QString all = m_dir->sub(QStringLiteral("out")) + QStringLiteral("/all.csv");
        {
            SaveDialogAnswer answer(all);
            m_menu->MIExportCsv->trigger();
            QVERIFY(answer.seen);
            QCOMPARE(answer.title, QStringLiteral("Save CSV as"));
        }
        QCOMPARE(m_errors->messages, QStringList());
        QCOMPARE(ReadAll(all).count("\r\n"), 5);

        TFrmRecordsTable &table = open();
        table.ChkOnlyFailing->click();
        const QString failing = m_dir->path() + QStringLiteral("/out/failing"); // the suffix is added
        {
            SaveDialogAnswer answer(failing);
            table.BtnExportCsv->click();
            QVERIFY(answer.seen);
        }
        const QList<QByteArray> lines = ReadAll(failing + QStringLiteral(".csv")).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[1].startsWith("B2,"));

        // Cancel writes nothing; a folder that is not there is an error
        // naming the file, and no message box of the exporter's own.
        {
            SaveDialogAnswer answer{QString()};
            m_menu->MIExportXlsx->trigger();
            QVERIFY(answer.seen);
        }
        QCOMPARE(QDir(m_dir->path() + QStringLiteral("/out")).count(), 4u);
        QCOMPARE(m_errors->messages, QStringList());
        const QString missing = m_dir->path() + QStringLiteral("/gone/report.pdf");
        {
            SaveDialogAnswer answer(missing);
            m_menu->MIReportPdf->trigger();
            QVERIFY(answer.seen);
        }
        QCOMPARE(m_errors->messages.size(), 1);
        QVERIFY2(m_errors->messages[0].contains(missing), qPrintable(m_errors->messages[0]));
    }

    // Printing paints the same report as the PDF, here on a printer that
    // writes a PDF file, of the rows the table shows.
    void print()
    {
        TFrmRecordsTable &table = open();
        table.ChkOnlyFailing->click();
        const QString file = m_dir->path() + QStringLiteral("/printed.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        m_menu->PrintTo(printer);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(printed.contains(QStringLiteral("Splice report")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("Filter: only failing")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("Records: 1 (0 pass, 1 fail, 0 unknown)")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("B2")) && !printed.contains(QStringLiteral("A1")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("Page 1 of 1")), qPrintable(printed));

        // The button asks with the print dialog first; cancelled, nothing.
        DialogAnswer cancel([](QDialog *dialog) { dialog->reject(); });
        table.BtnPrint->click();
        QVERIFY(cancel.seen);
        QCOMPARE(m_errors->messages, QStringList());
    }

private:
    TFrmRecordsTable &open()
    {
        m_menu->MIRecordsTable->trigger();
        TFrmRecordsTable *table = m_menu->RecordsTable();
        if (!table)
            qFatal("no records table");
        m_menu->Source()->WaitUntilLoaded();
        return *table;
    }

    std::unique_ptr<TempFolder> m_dir;
    std::unique_ptr<ErrorRecorder> m_errors;
    std::unique_ptr<QMainWindow> m_window;
    TFileList *m_list = nullptr;
    TReportMenu *m_menu = nullptr;
};

QTEST_MAIN(TstRecordsTable)
#include "tst_recordstable.moc"
