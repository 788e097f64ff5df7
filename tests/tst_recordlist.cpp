// The record list: which files of a folder are listed and in what order,
// pointing at a folder and re-reading it, and the "File list" group of a
// real main window (View, double-click, Del, Clear, OpenDir) on real files.
#include "AppError.h"
#include "ByteFiles.h"
#include "CdtInfo.h"
#include "RecordListModel.h"
#include "TFileList.h"
#include "TestSupport.h"
#include "UAddrDef.h"
#include "UMain.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths here are the file system's bytes, so names that are not UTF-8 are
// made exactly as given.
void Touch(const QByteArray &path, const QByteArray &content = "x\r\n")
{
    QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
    std::FILE *file = std::fopen(path.constData(), "wb");
    QVERIFY2(file, path.constData());
    QCOMPARE(std::fwrite(content.constData(), 1, content.size(), file), size_t(content.size()));
    QCOMPARE(std::fclose(file), 0);
}

bool Exists(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

bool IsDir(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void MakeDir(const QByteArray &path)
{
    QVERIFY2(::mkdir(path.constData(), 0777) == 0, path.constData());
}

QByteArray Bytes(const QString &path)
{
    return QFile::encodeName(path);
}

QStringList Rows(const TFrmMain &window)
{
    QStringList rows;
    const QAbstractItemModel *model = window.LstVwFile->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows.append(model->index(r, 0).data().toString() + '|' + model->index(r, 1).data().toString());
    return rows;
}

QString Status(const TFrmMain &window)
{
    return window.MemoTmp->toPlainText();
}

void Click(QWidget *modal, QMessageBox::StandardButton which)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    QVERIFY(box);
    box->button(which)->click();
}

const char kUnreadableChild[] = "--reread-unreadable";

// Run as a user that permissions bind: lists the folder, adds a file to it,
// takes the folder's read permission away and re-reads it. Prints the
// error; fails when there was none or the list changed.
int RereadUnreadable(const QString &listed)
{
    TFileList list;
    list.PointAt(listed);
    const QList<QByteArray> before = list.Items();
    Touch(Bytes(listed) + "/new.txt");
    const QByteArray path = Bytes(listed);
    if (::chmod(path.constData(), 0300) != 0)
        return 2;
    int status = 1;
    try {
        list.Update();
        std::puts("no error");
    } catch (const EAppError &error) {
        std::puts(error.message().toUtf8().constData());
        status = list.Items() == before ? 0 : 1;
    }
    ::chmod(path.constData(), 0700);
    return status;
}

} // namespace

class TstRecordList : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_home = std::make_unique<IsolatedHome>();
        m_errors = std::make_unique<ErrorRecorder>();
    }
    void cleanup()
    {
        m_window.reset();
        m_errors.reset();
        // QTemporaryDir cannot remove names that are not UTF-8; remove by bytes.
        std::error_code ignored;
        std::filesystem::remove_all(Bytes(m_home->exeDir()).toStdString(), ignored);
        m_home.reset();
    }

    // ---- The file list on its own ----------------------------------------

    void listsTxtFilesSorted()
    {
        const QByteArray d = Bytes(folder("listed")) + '/';
        for (const char *name : {"b.txt", "A.txt", "C.TXT", "a2.Txt", ".hidden.txt", ".txt", "notes.md",
                                 "x.txt.bak", "txt", "ro.txt", "\xb9\xe2.txt"})
            Touch(d + name);
        MakeDir(d + "folder.txt");
        MakeDir(d + ".hidden-folder.txt");
        QCOMPARE(::chmod((d + "ro.txt").constData(), 0444), 0);

        TFileList list;
        QSignalSpy changes(&list, &TFileList::OnChange);
        list.PointAt(QFile::decodeName(d));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(list.Items(), (QList<QByteArray>{"A.txt", "a2.Txt", "b.txt", "C.TXT", "ro.txt", "\xb9\xe2.txt"}));
        QCOMPARE(list.PathOf(5), d + "\xb9\xe2.txt");
    }

    // A re-read after changes made by anyone lists exactly what a whole
    // reading of the folder lists, whatever the changes were; on a watched
    // folder it looks at the changed names only, so this is what keeps the
    // two ways of reading the same.
    void reReadMatchesWholeReading()
    {
        const QString dir = folder("changing");
        const QByteArray d = Bytes(dir) + '/';
        for (const char *name : {"a.txt", "B.txt", "c.txt", "e.dat", "g.txt", ".h.txt", "k.txt"})
            Touch(d + name);
        TFileList list;
        QSignalSpy changes(&list, &TFileList::OnChange);
        list.PointAt(dir);
        const auto rename = [&](const char *from, const char *to) {
            QCOMPARE(std::rename((d + from).constData(), (d + to).constData()), 0);
        };
        const QList<QPair<const char *, std::function<void()>>> steps{
            {"nothing changed", [] {}},
            {"a file added", [&] { Touch(d + "b.txt"); }},
            {"a file removed", [&] { QCOMPARE(::unlink((d + "a.txt").constData()), 0); }},
            {"renamed away from *.txt", [&] { rename("c.txt", "c.dat"); }},
            {"renamed to *.TXT", [&] { rename("e.dat", "E.TXT"); }},
            {"a folder named *.txt", [&] { MakeDir(d + "f.txt"); }},
            {"a file replaced by a folder",
             [&] {
                 QCOMPARE(::unlink((d + "g.txt").constData()), 0);
                 MakeDir(d + "g.txt");
             }},
            {"a hidden file made visible", [&] { rename(".h.txt", "h.txt"); }},
            {"a file hidden", [&] { rename("k.txt", ".k.txt"); }},
            {"a link to a file", [&] { QCOMPARE(::symlink("b.txt", (d + "l.txt").constData()), 0); }},
            {"a file replaced by another under its name",
             [&] {
                 Touch(d + "new.tmp");
                 rename("new.tmp", "b.txt");
             }},
            {"a GBK name and one differing only in case", [&] {
                 Touch(d + "\xb9\xe2.txt");
                 Touch(d + "b.TXT");
             }},
            {"many at once",
             [&] {
                 for (int i = 0; i < 300; ++i)
                     Touch(d + "m" + QByteArray::number(i * 7919 % 1000) + (i % 2 ? ".txt" : ".TXT"));
                 for (int i = 0; i < 100; ++i)
                     QCOMPARE(::unlink((d + "m" + QByteArray::number(i * 7919 % 1000) + (i % 2 ? ".txt" : ".TXT"))
                                           .constData()),
                              0);
             }},
            {"the folder replaced by another of the same name",
             [&] {
                 std::error_code error;
                 std::filesystem::rename(d.chopped(1).toStdString(), (d.chopped(1) + "-old").toStdString(), error);
                 QVERIFY(!error);
                 MakeDir(d.chopped(1));
                 Touch(d + "fresh.txt");
             }},
            {"then a file added there", [&] { Touch(d + "later.txt"); }},
        };
        for (const auto &step : steps) {
            step.second();
            const qsizetype before = changes.size();
            list.Update();
            QCOMPARE(changes.size(), before + 1);
            QVERIFY2(list.Items() == TFileList::ReadDirectory(dir),
                     qPrintable(QStringLiteral("%1: listed %2, on disk %3")
                                    .arg(QLatin1String(step.first), QString::fromLatin1(list.Items().join('|')),
                                         QString::fromLatin1(TFileList::ReadDirectory(dir).join('|')))));
        }
        QCOMPARE(list.Items(), (QList<QByteArray>{"fresh.txt", "later.txt"}));
    }

    // Pointing at the folder already listed reads nothing; a re-read does.
    void pointAtListedFolderDoesNotReRead()
    {
        QTemporaryDir dir;
        Touch(Bytes(dir.path()) + "/a.txt");
        TFileList list;
        QSignalSpy changes(&list, &TFileList::OnChange);
        list.PointAt(dir.path());
        Touch(Bytes(dir.path()) + "/b.txt");
        list.PointAt(dir.path());
        list.PointAt(dir.path() + QStringLiteral("/"));
        list.PointAt(dir.path() + QStringLiteral("/./"));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(list.Items(), QList<QByteArray>{"a.txt"});
        list.Update();
        QCOMPARE(changes.size(), 2);
        QCOMPARE(list.Items(), (QList<QByteArray>{"a.txt", "b.txt"}));
    }

    // Folder names that differ only in case are compared without regard to
    // case, but where the file system keeps them apart they are two folders,
    // and the one asked for is listed.
    void folderDifferingInCaseOnly()
    {
        QTemporaryDir dir;
        Touch(Bytes(dir.path()) + "/Rec/upper.txt");
        Touch(Bytes(dir.path()) + "/rec/lower.txt");
        TFileList list;
        list.PointAt(dir.path() + QStringLiteral("/Rec"));
        list.PointAt(dir.path() + QStringLiteral("/rec"));
        QCOMPARE(list.Items(), QList<QByteArray>{"lower.txt"});
        QCOMPARE(list.Directory(), dir.path() + QStringLiteral("/rec"));
    }

    // A folder that cannot be entered is an error naming it; the list keeps
    // its folder and entries and raises no OnChange.
    void folderThatCannotBeEntered()
    {
        QTemporaryDir dir;
        const QString listed = dir.path() + QStringLiteral("/listed");
        Touch(Bytes(listed) + "/a.txt");
        Touch(Bytes(dir.path()) + "/file");
        TFileList list;
        list.PointAt(listed);
        QSignalSpy changes(&list, &TFileList::OnChange);
        const auto expectError = [&](const std::function<void()> &step, const QString &path, const char *reason) {
            try {
                step();
                QFAIL("no error");
            } catch (const EAppError &error) {
                QVERIFY2(error.message().contains(path) && error.message().contains(QLatin1String(reason)),
                         qPrintable(error.message()));
            }
            QCOMPARE(list.Directory(), listed);
            QCOMPARE(list.Items(), QList<QByteArray>{"a.txt"});
            QCOMPARE(changes.size(), 0);
        };
        const QString missing = dir.path() + QStringLiteral("/missing");
        expectError([&] { list.PointAt(missing); }, missing, "No such file or directory");
        const QString file = dir.path() + QStringLiteral("/file");
        expectError([&] { list.PointAt(file); }, file, "Not a directory");

        QVERIFY(QDir(listed).removeRecursively());
        expectError([&] { list.Update(); }, listed, "No such file or directory");
        expectError([&] { list.PointAt(listed); }, listed, "No such file or directory");
    }

    // A watched folder whose read permission is taken away: the re-read
    // fails as a whole reading does, and the list keeps what it had. Made as
    // a user that permissions bind, since root may read anything.
    void rereadOfFolderThatCannotBeRead()
    {
        QTemporaryDir dir;
        const QString listed = dir.path() + QStringLiteral("/listed");
        Touch(Bytes(listed) + "/a.txt");
        for (const QString &path : {dir.path(), listed, listed + QStringLiteral("/a.txt")})
            GiveToUnprivileged(path);
        QByteArray output;
        QCOMPARE(RunUnprivileged({QLatin1String(kUnreadableChild), listed}, &output), 0);
        QVERIFY2(output.contains(Bytes(listed)) && output.contains("Permission denied"), output.constData());
    }

    // ---- Following the folder ------------------------------------------------

    // A re-read looks at each changed name once, and a record rewritten in
    // place, which changes no name, is among them.
    void eachChangedNameOnce()
    {
        const QString dir = folder("once");
        const QByteArray d = Bytes(dir) + '/';
        Touch(d + "a.txt");
        TFileList list;
        list.PointAt(dir);
        const QList<QByteArray> whole{"<whole reading>"};
        Touch(d + "a.txt", "rewritten in place\r\n");
        list.Update();
        QCOMPARE(list.LastChangedNames().value_or(whole), QList<QByteArray>{"a.txt"});
        Touch(d + "b.txt");
        Touch(d + "b.txt", "again\r\n");
        QCOMPARE(::unlink((d + "b.txt").constData()), 0);
        Touch(d + "b.txt");
        Touch(d + "a.txt");
        list.Update();
        QCOMPARE(list.LastChangedNames().value_or(whole), (QList<QByteArray>{"b.txt", "a.txt"}));
        QVERIFY(!list.LastReadingFollowed());
    }

    // Between the re-reads the program asks for, the list follows what
    // others do in its folder: no Update, an OnChange shortly after.
    void followsTheFolderByItself()
    {
        const QString dir = folder("followed");
        const QByteArray d = Bytes(dir) + '/';
        const QByteArray outside = Bytes(folder("outside")) + '/';
        Touch(d + "a.txt");
        TFileList list;
        QSignalSpy changes(&list, &TFileList::OnChange);
        list.PointAt(dir);
        const auto move = [](const QByteArray &from, const QByteArray &to) {
            QCOMPARE(std::rename(from.constData(), to.constData()), 0);
        };
        const QList<std::tuple<const char *, QByteArray, std::function<void()>>> steps{
            {"copied in", "b.txt", [&] { Touch(d + "b.txt"); }},
            {"rewritten in place", "a.txt", [&] { Touch(d + "a.txt", "cp -f\r\n"); }},
            {"moved in", "c.txt", [&] {
                 Touch(outside + "c.txt");
                 move(outside + "c.txt", d + "c.txt");
             }},
            {"moved out", "b.txt", [&] { move(d + "b.txt", outside + "b.txt"); }},
            {"removed", "a.txt", [&] { QCOMPARE(::unlink((d + "a.txt").constData()), 0); }},
        };
        for (const auto &[what, name, change] : steps) {
            const qsizetype before = changes.size();
            change();
            QTRY_VERIFY2(changes.size() > before, what);
            QVERIFY2(list.LastReadingFollowed(), what);
            QVERIFY2(list.LastChangedNames().value_or(QList<QByteArray>()).contains(name), what);
            QCOMPARE(list.Items(), TFileList::ReadDirectory(dir));
        }
        QCOMPARE(list.Items(), QList<QByteArray>{"c.txt"});
    }

    // ---- The window --------------------------------------------------------

    void startUpCreatesTheFolder()
    {
        window();
        QVERIFY(IsDir(Bytes(m_home->recDir())));
        QCOMPARE(RecDir, m_home->exeDir() + QStringLiteral("Rec"));
        QCOMPARE(Rows(*m_window), QStringList());
        QCOMPARE(m_errors->messages, QStringList());
    }

    void startUpListsRows()
    {
        for (const char *name : {"A1_12-31_23-59.txt", "A1_12-31 23-59.txt", "A.B_12-31_23-59.txt", "x.TXT",
                                 "_.txt", ".h.txt"})
            Touch(rec(name));
        MakeDir(rec("dir.txt"));
        window();
        // "_" sorts before letters, as their lower case.
        QCOMPARE(Rows(*m_window), (QStringList{"| ", "A| ", "A1|12/31 23/59 ", "A1|12/31 23:59", "x| "}));
        QCOMPARE(m_window->LstVwFile->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File"));
        QCOMPARE(m_window->LstVwFile->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Datetime"));
    }

    // With a file named "Rec" in the folder's place beside the program, the
    // records go to "Rec" in the user's data folder: the status box says so,
    // the list shows it, and nothing beside the program is listed or
    // deleted. When that cannot be used either, the error names the folder
    // beside the program, nothing is listed, and Del and Clear act nowhere.
    void startUpWithoutAFolder_data()
    {
        QTest::addColumn<bool>("dataFolderUsable");
        QTest::newRow("the data folder stands in") << true;
        QTest::newRow("no folder at all") << false;
    }
    void startUpWithoutAFolder()
    {
        QFETCH(bool, dataFolderUsable);
        const QByteArray inData = Bytes(m_home->dataDir()) + "Rec";
        Touch(Bytes(m_home->exeDir()) + "Rec");
        Touch(Bytes(m_home->exeDir()) + "beside.txt");
        if (dataFolderUsable) {
            MakeDir(inData);
            Touch(inData + "/d_1.txt");
        } else {
            Touch(inData);
        }
        window();
        if (dataFolderUsable) {
            QCOMPARE(m_errors->messages, QStringList());
            QVERIFY(Status(*m_window).endsWith(QStringLiteral("\nRecords are saved in ")
                                               + QDir::toNativeSeparators(QString::fromUtf8(inData))));
            QCOMPARE(RecDir, QString::fromUtf8(inData));
            QCOMPARE(Rows(*m_window), QStringList{"d|1 "});
            RecFileName = "fetched";
            TRecvLog log;
            log.Append("Name=fetched");
            m_window->SaveRecord(log);
            QVERIFY(Exists(inData + "/fetched.txt"));
            QCOMPARE(Rows(*m_window), (QStringList{"d|1 ", "fetched| "}));
        } else {
            QCOMPARE(m_errors->messages.size(), 1);
            QVERIFY2(m_errors->messages.first().contains(m_home->exeDir() + QStringLiteral("Rec")),
                     qPrintable(m_errors->messages.first()));
            QCOMPARE(Rows(*m_window), QStringList());
            ModalAnswer yes([](QWidget *modal) { Click(modal, QMessageBox::Yes); });
            m_window->BitBtnDel->click();
            m_window->BitBtnClear->click();
            QVERIFY(!yes.seen);
        }
        QVERIFY(Exists(Bytes(m_home->exeDir()) + "beside.txt"));
        QVERIFY(Exists(Bytes(m_home->exeDir()) + "Rec") && !IsDir(Bytes(m_home->exeDir()) + "Rec"));
    }

    // The main window's list shows what others copy into the records
    // folder, and a record rewritten in place keeps the operator's selection.
    void windowFollowsTheFolder()
    {
        Touch(rec("A1_2014-03-07 10-22-31.txt"));
        window();
        TFrmMain &w = *m_window;
        w.LstVwFile->selectRow(0);
        QCOMPARE(w.SelectedRow(), 0);
        QSignalSpy changes(w.FLstBxRec, &TFileList::OnChange);
        Touch(rec("A1_2014-03-07 10-22-31.txt"), "Name=A1\r\nEND\r\n");
        QTRY_VERIFY(!changes.isEmpty());
        QCOMPARE(w.SelectedRow(), 0);
        Touch(rec("B2_2014-03-08 08-00-00.txt"));
        QTRY_COMPARE(Rows(w).size(), 2);
        QCOMPARE(m_errors->messages, QStringList());
    }

    void viewWithoutSelectionChangesNothing()
    {
        Touch(rec("a.txt"), "FiberType=SM\r\n");
        window();
        TFrmMain &w = *m_window;
        w.StatusAppend(QStringLiteral("status"));
        w.CdtEdits[0]->setText(QStringLiteral("shown"));
        w.ViewLog.Append("line");
        CdtInfo.FiberType = "kept";
        const QString status = Status(w);
        w.LstVwFile->clearSelection();
        w.BitBtnView->click();
        QCOMPARE(Status(w), status);
        QCOMPARE(w.CdtEdits[0]->text(), QStringLiteral("shown"));
        QCOMPARE(w.ViewLog.Lines(), QList<QByteArray>{"line"});
        QCOMPARE(CdtInfo.FiberType, QByteArray("kept"));
        QCOMPARE(m_errors->messages, QStringList());
    }

    void view_data()
    {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("View") << false;
        QTest::newRow("double-click") << true;
    }
    void view()
    {
        QFETCH(bool, doubleClick);
        const QByteArray content = "Name=A1\r\nDateTime=12/31 23:59\r\nEND\r\nFiberType= SM\r\n\r\nArc1Time=300\nEND\r\n";
        Touch(rec("A1_12-31_23-59.txt"), content);
        Touch(rec("B.txt"), "CoreOffset=9\r\n");
        window();
        TFrmMain &w = *m_window;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.Transfer.SPComm1ReceiveData("Name=T\r\n"); // a transfer's lines, kept apart from the view
        const QList<QByteArray> transferLines = w.Transfer.MemoRecv().Lines();
        CdtInfo.CoreOffset = "old";
        w.findChild<QLineEdit *>(QStringLiteral("EdtCoreOffset"))->setText(QStringLiteral("stale"));
        w.BitBtnOpenDir->setFocus();

        if (doubleClick) {
            const QRect cell = w.LstVwFile->visualRect(w.LstVwFile->model()->index(0, 1));
            // What a double-click delivers: press, release, double-click, release.
            QTest::mousePress(w.LstVwFile->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseRelease(w.LstVwFile->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(w.LstVwFile->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseRelease(w.LstVwFile->viewport(), Qt::LeftButton, {}, cell.center());
        } else {
            w.LstVwFile->selectRow(0);
            w.BitBtnView->click();
        }

        QCOMPARE(m_errors->messages, QStringList());
        const auto field = [&](const char *name) {
            return w.findChild<QLineEdit *>(QLatin1String("Edt") + QLatin1String(name))->text();
        };
        QCOMPARE(field("FiberType"), QStringLiteral("SM"));
        QCOMPARE(field("Arc1Time"), QStringLiteral("300"));
        QCOMPARE(field("CoreOffset"), QString());
        QCOMPARE(CdtInfo.CoreOffset, QByteArray("old"));
        QCOMPARE(CdtInfo.Name, QByteArray("A1"));
        QCOMPARE(CdtInfo.DateTime, QByteArray("12/31 23:59"));
        QCOMPARE(Status(w), QString());
        QCOMPARE(w.ViewLog.Lines(), (QList<QByteArray>{"Name=A1", "DateTime=12/31 23:59", "END", "FiberType= SM",
                                                       "", "Arc1Time=300", "END"}));
        QCOMPARE(w.Transfer.MemoRecv().Lines(), transferLines);
        QCOMPARE(QApplication::focusWidget(), w.LstVwFile);
    }

    void viewOfAFileRemovedMeanwhile()
    {
        Touch(rec("a.txt"), "FiberType=SM\r\n");
        window();
        TFrmMain &w = *m_window;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.CdtEdits[0]->setText(QStringLiteral("stale"));
        w.ViewLog.Append("old");
        w.LstVwFile->selectRow(0);
        w.BitBtnOpenDir->setFocus();
        QCOMPARE(::unlink(rec("a.txt").constData()), 0);
        w.BitBtnView->click();
        QCOMPARE(m_errors->messages.size(), 1);
        QVERIFY2(m_errors->messages.first().contains(m_home->recDir() + QStringLiteral("a.txt"))
                     && m_errors->messages.first().contains(QStringLiteral("No such file or directory")),
                 qPrintable(m_errors->messages.first()));
        QCOMPARE(w.CdtEdits[0]->text(), QString());
        QCOMPARE(Status(w), QString());
        QCOMPARE(w.ViewLog.Count(), 0);
        QCOMPARE(QApplication::focusWidget(), w.BitBtnOpenDir);
    }

    void del()
    {
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            Touch(rec(name));
        window();
        TFrmMain &w = *m_window;
        w.LstVwFile->selectRow(1);
        w.BitBtnDel->click();
        QCOMPARE(w.FLstBxRec->Items(), (QList<QByteArray>{"a.txt", "c.txt"}));
        QCOMPARE(Rows(w), (QStringList{"a| ", "c| "}));
        QVERIFY(!Exists(rec("b.txt")));
        QCOMPARE(w.SelectedRow(), -1); // selection goes with the rebuild

        // No selection: nothing deleted, the list still re-read.
        Touch(rec("d.txt"));
        w.BitBtnDel->click();
        QCOMPARE(w.FLstBxRec->Items(), (QList<QByteArray>{"a.txt", "c.txt", "d.txt"}));
        QCOMPARE(m_errors->messages, QStringList());
    }

    // The listed folder removed meanwhile: the re-read after Del is an
    // error naming it, and the list keeps its rows.
    void delInARemovedFolder()
    {
        Touch(rec("a.txt"));
        window();
        TFrmMain &w = *m_window;
        QVERIFY(QDir(m_home->recDir()).removeRecursively());
        w.LstVwFile->selectRow(0);
        w.BitBtnDel->click();
        QCOMPARE(m_errors->messages.size(), 1);
        QVERIFY2(m_errors->messages.first().contains(m_home->exeDir() + QStringLiteral("Rec")),
                 qPrintable(m_errors->messages.first()));
        QCOMPARE(Rows(w), QStringList{"a| "});
    }

    void clear_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deletes");
        QTest::newRow("No") << "No" << false;
        QTest::newRow("Escape") << "Escape" << false;
        QTest::newRow("Enter") << "Enter" << false;
        QTest::newRow("Yes") << "Yes" << true;
    }
    void clear()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deletes);
        for (const char *name : {"a.txt", "B.TXT", "c_1-2.txt", ".h.txt", "notes.md"})
            Touch(rec(name));
        MakeDir(rec("d.txt"));
        window();
        TFrmMain &w = *m_window;
        ModalAnswer reply([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            if (answer == QLatin1String("Yes"))
                box->button(QMessageBox::Yes)->click();
            else if (answer == QLatin1String("No"))
                box->button(QMessageBox::No)->click();
            else {
                QWidget *target = box->focusWidget() ? box->focusWidget() : box;
                QTest::keyClick(target, answer == QLatin1String("Enter") ? Qt::Key_Return : Qt::Key_Escape);
            }
        });
        w.BitBtnClear->click();
        QVERIFY(reply.seen);
        QVERIFY2(reply.text.contains(QDir::toNativeSeparators(m_home->exeDir() + QStringLiteral("Rec")))
                     && reply.text.contains(QStringLiteral(" 3 ")),
                 qPrintable(reply.text));
        for (const char *name : {"a.txt", "B.TXT", "c_1-2.txt"})
            QCOMPARE(Exists(rec(name)), !deletes);
        QVERIFY(Exists(rec(".h.txt")));
        QVERIFY(Exists(rec("notes.md")));
        QVERIFY(IsDir(rec("d.txt")));
        QCOMPARE(w.FLstBxRec->Count(), deletes ? 0 : 3);
        QCOMPARE(Rows(w).size(), deletes ? 0 : 3);
        QCOMPARE(m_errors->messages, QStringList());
    }

    // An empty list asks nothing and only re-reads.
    void clearEmptyList()
    {
        window();
        Touch(rec("new.txt"));
        ModalAnswer yes([](QWidget *modal) { Click(modal, QMessageBox::Yes); });
        m_window->BitBtnClear->click();
        QVERIFY(!yes.seen);
        QVERIFY(Exists(rec("new.txt")));
        QCOMPARE(Rows(*m_window), QStringList{"new| "});
    }

    // Enter on the focused Del or Clear button, or in the list, deletes
    // nothing (a question that shows is answered Yes, to be sure).
    void enterNeverDeletes()
    {
        Touch(rec("a.txt"));
        Touch(rec("b.txt"));
        window();
        TFrmMain &w = *m_window;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ModalAnswer yes([](QWidget *modal) { Click(modal, QMessageBox::Yes); });
        for (QWidget *target : {static_cast<QWidget *>(w.BitBtnDel), static_cast<QWidget *>(w.BitBtnClear),
                                static_cast<QWidget *>(w.LstVwFile)}) {
            w.LstVwFile->selectRow(0);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
        }
        QTest::qWait(50); // give a question the chance to show, if one were opened
        QVERIFY(!yes.seen);
        QVERIFY(Exists(rec("a.txt")));
        QVERIFY(Exists(rec("b.txt")));
    }

    void openDir()
    {
        const QString other = folder("other");
        Touch(Bytes(other) + "/x.txt");
        Touch(rec("r.txt"));
        window();
        TFrmMain &w = *m_window;
        const auto choose = [&](const QString &folder) {
            ModalAnswer pick([&](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                QVERIFY(dialog);
                if (folder.isEmpty()) {
                    dialog->reject();
                    return;
                }
                dialog->setDirectory(folder);
                dialog->selectFile(folder);
                static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept checks the choice
            });
            w.BitBtnOpenDir->click();
            QVERIFY(pick.seen);
            QCOMPARE(pick.title, QStringLiteral("Select dirctory"));
        };

        choose(other);
        QCOMPARE(QDir::cleanPath(RecDir), QDir::cleanPath(other));
        QCOMPARE(Rows(w), QStringList{"x| "});

        // The folder already listed is not read again. The list follows its
        // folder by itself whenever its watch fires, so what is listed after
        // a change depends on when that is: the rule is told by the readings
        // asked for (not the list following its folder), of which there must
        // be none.
        int readingsAsked = 0;
        const QMetaObject::Connection counting = connect(w.FLstBxRec, &TFileList::OnChange, this, [&] {
            if (!w.FLstBxRec->LastReadingFollowed())
                ++readingsAsked;
        });
        const auto stopCounting = qScopeGuard([&] { disconnect(counting); });
        Touch(Bytes(other) + "/y.txt");
        choose(other);
        QCOMPARE(readingsAsked, 0);

        // Cancel changes nothing.
        choose(QString());
        QCOMPARE(QDir::cleanPath(RecDir), QDir::cleanPath(other));
        QCOMPARE(readingsAsked, 0);

        // A record fetched now is saved in "Rec", not in the listed folder.
        RecFileName = "fetched";
        TRecvLog log;
        log.Append("Name=fetched");
        w.SaveRecord(log);
        QVERIFY(Exists(rec("fetched.txt")));
        QCOMPARE(Rows(w), (QStringList{"x| ", "y| "}));

        // Back to "Rec".
        choose(m_home->exeDir() + QStringLiteral("Rec"));
        QCOMPARE(Rows(w), (QStringList{"fetched| ", "r| "}));
        QCOMPARE(m_errors->messages, QStringList());
    }

    // A record whose name is GBK bytes (not UTF-8) is saved, listed, viewed
    // and deleted under exactly those bytes.
    void gbkRecord()
    {
        window();
        TFrmMain &w = *m_window;
        const QByteArray name = "\xb9\xe2\xcf\xcb";
        CdtInfo.Name = name;
        CdtInfo.DateTime = "2014/03/07 10:22:31";
        MakeRecFileName(CdtInfo.Name, CdtInfo.DateTime);
        TRecvLog log;
        for (const QByteArray &line : {"Name=" + name, QByteArray("DateTime=2014/03/07 10:22:31"), QByteArray("END"),
                                       QByteArray("FiberType=\xb5\xa5\xc4\xa3"), QByteArray("END")})
            log.Append(line);
        w.SaveRecord(log);
        const QByteArray path = QFile::encodeName(m_home->recDir()) + name + "_2014-03-07 10-22-31.txt";
        QVERIFY(Exists(path));
        QCOMPARE(w.FLstBxRec->Items(), QList<QByteArray>{name + "_2014-03-07 10-22-31.txt"});
        QCOMPARE(Rows(w), QStringList{ShowText(name) + QStringLiteral("|2014/03/07 10/22/31 ")});

        CdtInfo = TCdtInfo{};
        w.LstVwFile->selectRow(0);
        w.BitBtnView->click();
        QCOMPARE(m_errors->messages, QStringList());
        QCOMPARE(CdtInfo.Name, name);
        QCOMPARE(CdtInfo.FiberType, QByteArray("\xb5\xa5\xc4\xa3"));
        QCOMPARE(w.CdtEdits[0]->text(), ShowText("\xb5\xa5\xc4\xa3"));

        w.LstVwFile->selectRow(0);
        w.BitBtnDel->click();
        QVERIFY(!Exists(path));
        QCOMPARE(Rows(w), QStringList());
        QCOMPARE(m_errors->messages, QStringList());
    }

private:
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<ErrorRecorder> m_errors;
    std::unique_ptr<TFrmMain> m_window;

    QByteArray rec(const QByteArray &name) const { return Bytes(m_home->recDir()) + name; }
    // A fresh folder beside the program's folder, removed with it.
    QString folder(const char *name) const
    {
        const QString path = m_home->exeDir() + QLatin1String("other/") + QLatin1String(name);
        QDir().mkpath(path);
        return path;
    }
    void window() { m_window = std::make_unique<TFrmMain>(m_home->folders()); }
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kUnreadableChild) == 0)
        return RereadUnreadable(QString::fromLocal8Bit(argv[2]));
    QApplication app(argc, argv);
    TstRecordList test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_recordlist.moc"
