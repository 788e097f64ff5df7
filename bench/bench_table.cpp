// The records table and its exports against folders of many record files,
// each figure beside a floor measured in the same run: the time to merely
// read every file's bytes (open, read, close, one after another).
//
//   bench_table [small] [large] [runs]     (defaults 10000, 100000 and 5)
//
// Targets: the window shown, filled and summed up <= 300 ms for 10,000
// files and <= 3 s for 100,000 with the process <= 200 MiB; sorting or
// filtering 100,000 rows <= 150 ms; a record saved into the 100,000-file
// folder in the table <= 20 ms; CSV of 10,000 rows <= 300 ms, Excel of
// 10,000 <= 2 s, PDF of 1,000 <= 5 s.
#include "BenchFigures.h"
#include "ByteFiles.h"
#include "FolderRecordSource.h"
#include "RecordFileRows.h"
#include "ReportExporter.h"
#include "ReportMenu.h"
#include "ReportSupport.h"
#include "TFileList.h"
#include "TFrmRecordsTable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

std::vector<double> Runs(int runs, const std::function<double()> &run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(run());
    return times;
}

// Reading every listed file's bytes, nothing else: what no table of these
// files can beat.
double ReadFloor(const QString &dir)
{
    QElapsedTimer clock;
    clock.start();
    const QList<QByteArray> names = TFileList::ReadDirectory(dir);
    const QByteArray base = QFile::encodeName(dir) + '/';
    qint64 bytes = 0;
    for (const QByteArray &name : names) {
        bool cut = false;
        bytes += ReadFileHead(base + name, kRecordReadLimit, &cut).size();
    }
    if (bytes == 0)
        qFatal("nothing read");
    return Ms(clock);
}

long PeakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// A main window with the record list and the report menu, as the program
// has them.
struct Program
{
    explicit Program(const QString &dir)
    {
        QMenu *help = window.menuBar()->addMenu(QStringLiteral("Help(&H)"));
        list = new TFileList(&window);
        list->PointAt(dir);
        InstallReportMenu(&window, help, list);
        menu = window.findChild<TReportMenu *>();
    }
    QMainWindow window;
    TFileList *list = nullptr;
    TReportMenu *menu = nullptr;
};

// From the menu command to the window on screen with every row in and the
// summary line up to date.
double OpenTable(Program &program, int files)
{
    QElapsedTimer clock;
    clock.start();
    program.menu->MIRecordsTable->trigger();
    TFrmRecordsTable *table = program.menu->RecordsTable();
    if (!QTest::qWaitForWindowExposed(table))
        qFatal("the table was not shown");
    while (table->Model()->rowCount() != files || !program.menu->Source()->Busy().isEmpty())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents(); // the rows and the summary painted
    if (!table->LblSummary->text().startsWith(QLocale(QLocale::English).toString(files) + QStringLiteral(" shown")))
        qFatal("summary: %s", qPrintable(table->LblSummary->text()));
    return Ms(clock);
}

// One change of the table through the model, painted.
double Timed(TFrmRecordsTable &table, const std::function<void()> &change)
{
    QElapsedTimer clock;
    clock.start();
    change();
    table.TblRecords->viewport()->repaint();
    QApplication::processEvents();
    return Ms(clock);
}

void Exports(const QString &dir, const QString &format, int runs, double target)
{
    const double floor = Median(Runs(runs, [&] { return ReadFloor(dir); }));
    TFolderRecordSource source;
    source.LoadDirectory(dir);
    const std::unique_ptr<TReportExporter> exporter = MakeReportExporter(format);
    const QString out = dir + QStringLiteral("/../bench-report.") + format;
    const std::vector<double> times = Runs(runs, [&] {
        QElapsedTimer clock;
        clock.start();
        ExportReportFile(*exporter, {source, {}, {}}, out);
        return Ms(clock);
    });
    std::printf("%-4s of %6d rows: median %7.1f ms (target <= %.0f ms) = %.2f x reading their files' bytes "
                "(%.1f ms); %.2f MB\n",
                qPrintable(format), source.TotalCount(), Median(times), target, Median(times) / floor, floor,
                QFileInfo(out).size() / 1e6);
    QFile::remove(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int small = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int large = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    TempFolder root;
    const QString smallDir = root.sub(QStringLiteral("small"));
    const QString pdfDir = root.sub(QStringLiteral("pdf"));
    const QString largeDir = root.sub(QStringLiteral("large"));
    WriteGeneratedRecords(smallDir, small);
    WriteGeneratedRecords(pdfDir, 1000);

    // ---- 10,000 files --------------------------------------------------------
    {
        const double floor = Median(Runs(runs, [&] { return ReadFloor(smallDir); }));
        const std::vector<double> open = Runs(runs, [&] {
            Program program(smallDir);
            return OpenTable(program, small);
        });
        std::printf("%d files: reading their bytes (floor) median %.1f ms\n", small, floor);
        std::printf("  table shown, filled, summed: median %.1f ms (target <= 300 ms) = %.2f x floor; min %.1f, max %.1f\n",
                    Median(open), Median(open) / floor, *std::min_element(open.begin(), open.end()),
                    *std::max_element(open.begin(), open.end()));
    }
    Exports(smallDir, QStringLiteral("csv"), runs, 300);
    Exports(smallDir, QStringLiteral("xlsx"), runs, 2000);
    Exports(pdfDir, QStringLiteral("pdf"), runs, 5000);

    // ---- 100,000 files -------------------------------------------------------
    std::printf("writing %d files...\n", large);
    std::fflush(stdout);
    WriteGeneratedRecords(largeDir, large);
    const double floor = Median(Runs(3, [&] { return ReadFloor(largeDir); }));
    const long before = PeakRssKiB();
    Program program(largeDir);
    const double open = OpenTable(program, large);
    const long after = PeakRssKiB();
    std::printf("%d files: reading their bytes (floor) median %.1f ms\n", large, floor);
    std::printf("  table shown, filled, summed: %.1f ms (target <= 3000 ms) = %.2f x floor\n", open, open / floor);
    std::printf("  peak memory of the process: %.1f MiB (target <= 200 MiB; %.1f MiB before the table)\n",
                after / 1024.0, before / 1024.0);

    TFrmRecordsTable &table = *program.menu->RecordsTable();
    const int loss = ReportColumn::OfParam(1);
    const std::vector<double> sorts = Runs(runs, [&] {
        double total = Timed(table, [&] { table.TblRecords->sortByColumn(loss, Qt::AscendingOrder); });
        total += Timed(table, [&] { table.TblRecords->sortByColumn(-1, Qt::AscendingOrder); });
        return total / 2;
    });
    const std::vector<double> textSorts = Runs(runs, [&] {
        double total = Timed(table, [&] { table.TblRecords->sortByColumn(ReportColumn::OfParam(0), Qt::DescendingOrder); });
        total += Timed(table, [&] { table.TblRecords->sortByColumn(-1, Qt::AscendingOrder); });
        return total / 2;
    });
    const std::vector<double> filters = Runs(runs, [&] {
        double total = Timed(table, [&] { table.ChkOnlyFailing->click(); });
        total += Timed(table, [&] { table.ChkOnlyFailing->click(); });
        return total / 2;
    });
    const std::vector<double> texts = Runs(runs, [&] {
        double total = Timed(table, [&] {
            table.EdtFind->setText(QStringLiteral("r0012"));
            table.ApplyFilter();
        });
        total += Timed(table, [&] {
            table.EdtFind->clear();
            table.ApplyFilter();
        });
        return total / 2;
    });
    std::printf("  sort by EstimationLoss, median %.1f ms; by FiberType (text) %.1f ms (target <= 150 ms)\n",
                Median(sorts), Median(textSorts));
    std::printf("  filter only failing, median %.1f ms; free text %.1f ms (target <= 150 ms)\n", Median(filters),
                Median(texts));

    // A record saved, as a transfer does: the file is written, the list
    // re-reads the folder, the table follows and repaints.
    table.TblRecords->sortByColumn(loss, Qt::DescendingOrder);
    int rows = large;
    const std::vector<double> saves = Runs(std::max(runs, 20), [&] {
        const QByteArray name = "New" + QByteArray::number(rows);
        WriteRecordFile(largeDir, name, "2014/04/01 10:00:00", {{"EstimationLoss", "0.05"}});
        ++rows;
        return Timed(table, [&] {
            program.list->Update();
            if (table.Model()->rowCount() != rows)
                qFatal("the saved record is not in the table");
        });
    });
    std::printf("  a saved record in the table (re-read, update, summary, repaint), median %.2f ms (target <= 20 ms); "
                "max %.2f ms\n",
                Median(saves), *std::max_element(saves.begin(), saves.end()));
    return 0;
}
