// How long the record list takes with a folder of 10,000 record files:
// re-reading it and rebuilding the list view (what follows every saved
// record), and start-up to a shown window with that folder as "Rec".
//
//   bench_reread [files] [runs]      (defaults 10000 and 30)
#include "BenchFigures.h"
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

// A record file with a typical record's content.
void MakeRecordFile(const QByteArray &path)
{
    const QByteArray content = "Name=R\r\nDateTime=2014/03/07 10:22:31\r\nEND\r\nFiberType=SM\r\nEND\r\n";
    std::FILE *file = std::fopen(path.constData(), "wb");
    if (!file || std::fwrite(content.constData(), 1, content.size(), file) != size_t(content.size())
        || std::fclose(file) != 0)
        qFatal("cannot write %s", path.constData());
}

// Record files as the transfer names them.
void MakeRecords(const QByteArray &dir, int count)
{
    for (int i = 0; i < count; ++i)
        MakeRecordFile(dir + (i % 2 ? "Rec" : "rec") + QByteArray::number(i) + "_2014-03-07 10-22-"
                       + QByteArray::number(i % 60).rightJustified(2, '0') + ".txt");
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
        auto window = std::make_unique<TFrmMain>(home.folders());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qFatal("the window was not shown");
        startUps.push_back(Ms(clock));
        if (window->LstVwFileModel->rowCount() != files)
            qFatal("start-up listed %d files", window->LstVwFileModel->rowCount());
    }
    std::printf("start-up to shown window: first %.1f ms, median of %zu %.1f ms (target < 500 ms)\n",
                startUps.front(), startUps.size(), Median(startUps));

    TFrmMain window(home.folders());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window was not shown");
    QApplication::processEvents();

    // Re-read after a saved record, as the transfer does: one new file, then
    // the file list reads the folder again (on a watched folder it looks at
    // the changed names only), its OnChange rebuilds the model, and the view
    // lays out and paints the new rows.
    const QByteArray recDir = QFile::encodeName(home.recDir());
    std::vector<double> total, whole;
    int listed = files;
    for (int i = 0; i < runs; ++i) {
        MakeRecordFile(recDir + "new" + QByteArray::number(i) + "_2014-03-08 10-00-00.txt");
        ++listed;
        QElapsedTimer clock;
        clock.start();
        window.FLstBxRec->Update();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        total.push_back(Ms(clock));
        if (window.FLstBxRec->Count() != listed || window.LstVwFileModel->rowCount() != listed)
            qFatal("re-read listed %d files, not %d", window.LstVwFileModel->rowCount(), listed);
    }

    // A whole reading, as at start-up, after OpenDir, or on a folder that
    // cannot be watched (another file system), with the same rebuild.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const QList<QByteArray> names = TFileList::ReadDirectory(window.FLstBxRec->Directory());
        window.LstVwFileModel->Rebuild(names);
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        whole.push_back(Ms(clock));
        if (names.size() != listed)
            qFatal("whole reading listed %d files", static_cast<int>(names.size()));
    }
    std::printf("re-read and rebuild after a saved record, median of %d: %.2f ms (target <= 20 ms); min %.2f, max %.2f ms\n",
                runs, Median(total), *std::min_element(total.begin(), total.end()),
                *std::max_element(total.begin(), total.end()));
    std::printf("whole reading and rebuild, median of %d: %.2f ms; min %.2f, max %.2f ms\n", runs, Median(whole),
                *std::min_element(whole.begin(), whole.end()), *std::max_element(whole.begin(), whole.end()));
    if (!errors.messages.isEmpty())
        std::printf("errors: %s\n", qPrintable(errors.messages.join(QStringLiteral("; "))));
    return 0;
}
