// How long the record list takes with a folder of 10,000 record files:
// re-reading it and rebuilding the list view (what follows every saved
// record), and start-up to a shown window with that folder as "Rec".
//
//   bench_reread [files] [runs]      (defaults 10000 and 30)
#include "RecordListModel.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Ms(const QElapsedTimer &clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Record files as the transfer names them, with a typical record's content.
void MakeRecords(const QByteArray &dir, int count)
{
    const QByteArray content = "Name=R\r\nDateTime=2014/03/07 10:22:31\r\nEND\r\nFiberType=SM\r\nEND\r\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray name = dir + (i % 2 ? "Rec" : "rec") + QByteArray::number(i) + "_2014-03-07 10-22-"
            + QByteArray::number(i % 60).rightJustified(2, '0') + ".txt";
        std::FILE *file = std::fopen(name.constData(), "wb");
        if (!file || std::fwrite(content.constData(), 1, content.size(), file) != size_t(content.size())
            || std::fclose(file) != 0)
            qFatal("cannot write %s", name.constData());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;

    IsolatedHome home;
    ErrorRecorder errors;
    QDir().mkpath(home.recDir());
    MakeRecords(QFile::encodeName(home.recDir()), files);
    std::printf("folder: %d record files\n", files);

    // Start-up: constructing the window (settings, port, "Rec" listed) to
    // the window shown. The first is the one a user waits for.
    std::vector<double> startUps;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<TFrmMain>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("the window was not shown");
        startUps.push_back(Ms(clock));
        if (window->LstVwFileModel->rowCount() != files)
            qFatal("start-up listed %d files", window->LstVwFileModel->rowCount());
    }
    std::printf("start-up to shown window: first %.1f ms, median of %zu %.1f ms (target < 500 ms)\n",
                startUps.front(), startUps.size(), Median(startUps));

    TFrmMain window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window was not shown");
    QApplication::processEvents();

    // Re-read: the file list reads the folder again, its OnChange rebuilds
    // the model, and the view lays out and paints the new rows.
    std::vector<double> total, read, rebuild;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        window.FLstBxRec->Update();
        const double afterUpdate = Ms(clock);
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        total.push_back(Ms(clock));
        rebuild.push_back(afterUpdate);

        QElapsedTimer readClock;
        readClock.start();
        const QList<QByteArray> names = TFileList::ReadDirectory(window.FLstBxRec->Directory());
        read.push_back(Ms(readClock));
        if (names.size() != files || window.LstVwFileModel->rowCount() != files)
            qFatal("re-read listed %d files", window.LstVwFileModel->rowCount());
    }
    std::printf("re-read and rebuild, median of %d: %.2f ms (target <= 20 ms)\n", runs, Median(total));
    std::printf("  of which reading the folder: %.2f ms; read + model rebuild: %.2f ms; min %.2f, max %.2f ms\n",
                Median(read), Median(rebuild), *std::min_element(total.begin(), total.end()),
                *std::max_element(total.begin(), total.end()));
    if (!errors.messages.isEmpty())
        std::printf("errors: %s\n", qPrintable(errors.messages.join(QStringLiteral("; "))));
    return 0;
}
