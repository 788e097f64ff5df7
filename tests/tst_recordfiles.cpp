// Record files on disk: the file name made from the record's name and
// date-time, the exact bytes saved, reading a file back into the log, how a
// listed name reads back as a row, and saves that fail for real.
#include "AppError.h"
#include "ByteFiles.h"
#include "CdtInfo.h"
#include "RecordFiles.h"
#include "RecordFolder.h"
#include "TRecvLog.h"
#include "TestSupport.h"
#include "UAddrDef.h"

#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The names in a folder exactly as the file system's bytes, sorted.
QList<QByteArray> NamesIn(const QString &dir)
{
    QList<QByteArray> names;
    for (const auto &entry : std::filesystem::directory_iterator(QFile::encodeName(dir).toStdString())) {
        const std::string name = entry.path().filename().native();
        names.append(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Paths here are the file system's bytes (QFile would not keep GBK names).
QByteArray Read(const QByteArray &path)
{
    try {
        return ReadWholeFile(path);
    } catch (const EAppError &) {
        return "<unreadable>";
    }
}

void Write(const QByteArray &path, const QByteArray &content)
{
    std::FILE *file = std::fopen(path.constData(), "wb");
    QVERIFY(file);
    QCOMPARE(std::fwrite(content.constData(), 1, content.size(), file), size_t(content.size()));
    QCOMPARE(std::fclose(file), 0);
}

TRecvLog LogOf(const QList<QByteArray> &lines)
{
    TRecvLog log;
    for (const QByteArray &line : lines)
        log.Append(line);
    return log;
}

// Saves the record named RecFileName in the folder; returns the error text,
// empty when the save succeeded.
QString TrySave(const QString &folder, const TRecvLog &log)
{
    try {
        SaveRecFile(folder, log);
    } catch (const EAppError &error) {
        return error.message();
    }
    return {};
}

const char kChildEnv[] = "TST_RECORDFILES_SAVE_UNDER_LIMIT";

// Run in a child process: saves a large record under a file size limit so
// the write stops part-way with "File too large", and prints the error.
int SaveUnderFileSizeLimit()
{
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    RecFileName = "big";
    TRecvLog log;
    for (int i = 0; i < 1000; ++i)
        log.Append(QByteArray(100, 'n'));
    const QString error = TrySave(qEnvironmentVariable(kChildEnv), log);
    std::fputs(error.toUtf8().constData(), stdout);
    return error.isEmpty() ? 1 : 0;
}

const char kReadOnlyChild[] = "--save-over-read-only";

// Run as a user that file permissions bind: saves over the read-only record
// file "ro.txt" in the folder given, and prints the error.
int SaveOverReadOnly(const QString &folder)
{
    RecFileName = "ro";
    const QString error = TrySave(folder, LogOf({"new"}));
    std::fputs(error.toUtf8().constData(), stdout);
    return error.isEmpty() ? 1 : 0;
}

} // namespace

class TstRecordFiles : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_home = std::make_unique<IsolatedHome>();
        QVERIFY(QDir().mkdir(m_home->recDir()));
    }
    void cleanup()
    {
        // QTemporaryDir cannot remove names that are not UTF-8; remove by bytes.
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(m_home->exeDir()).toStdString(), ignored);
        m_home.reset();
    }

    void fileName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("dateTime");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("name and date-time") << QByteArray("7") << QByteArray("2014/03/07 10:22:31")
                                            << QByteArray("7_2014-03-07 10-22-31.txt");
        QTest::newRow("both empty") << QByteArray() << QByteArray() << QByteArray("_.txt");
        QTest::newRow("short date") << QByteArray("A1") << QByteArray("12/31 23:59") << QByteArray("A1_12-31 23-59.txt");
        QTest::newRow("other characters kept") << QByteArray(" a_b.c ") << QByteArray("x*?\\y")
                                               << QByteArray(" a_b.c _x*?\\y.txt");
        QTest::newRow("slashes cannot leave the folder") << QByteArray("../../up") << QByteArray("/")
                                                         << QByteArray("..-..-up_-.txt");
        QTest::newRow("dot names") << QByteArray("..") << QByteArray(".") << QByteArray(".._..txt");
        QTest::newRow("GBK name") << QByteArray("\xb9\xe2\xcf\xcb") << QByteArray("1:2")
                                  << QByteArray("\xb9\xe2\xcf\xcb_1-2.txt");
    }
    void fileName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, dateTime);
        QFETCH(QByteArray, file);
        CdtInfo.Name = name;
        CdtInfo.DateTime = dateTime;
        MakeRecFileName(CdtInfo.Name, CdtInfo.DateTime);
        QCOMPARE(RecFileName + ".txt", file);
        QCOMPARE(TrySave(m_home->recDir(), LogOf({"Name=" + name})), QString());
        // Written in the download folder, under exactly that name, and
        // nowhere else.
        QCOMPARE(NamesIn(m_home->recDir()), QList<QByteArray>{file});
        QCOMPARE(NamesIn(m_home->exeDir()), QList<QByteArray>{"Rec"});
        QCOMPARE(Read(QFile::encodeName(m_home->recDir()) + file), "Name=" + name + "\r\n");
    }

    // The name is fixed when MakeRecFileName runs; later name lines change
    // the record, not the file being fetched.
    void laterNameLinesDoNotRename()
    {
        CdtInfo.Name = "A";
        CdtInfo.DateTime = "1";
        MakeRecFileName(CdtInfo.Name, CdtInfo.DateTime);
        ParseNameDateTime("Name=B");
        QCOMPARE(TrySave(m_home->recDir(), LogOf({"x"})), QString());
        QCOMPARE(NamesIn(m_home->recDir()), QList<QByteArray>{"A_1.txt"});
    }

    void savedBytes()
    {
        RecFileName = "r";
        const TRecvLog log = LogOf({"Name=r", "", " DateTime=1 ", "END", QByteArray("a\0b", 3), "END"});
        QCOMPARE(TrySave(m_home->recDir(), log), QString());
        QCOMPARE(Read(QFile::encodeName(m_home->recDir()) + "r.txt"),
                 QByteArray("Name=r\r\n\r\n DateTime=1 \r\nEND\r\na\0b\r\nEND\r\n", 39));
        QCOMPARE(TrySave(m_home->recDir(), TRecvLog()), QString());
        QCOMPARE(Read(QFile::encodeName(m_home->recDir()) + "r.txt"), QByteArray());
    }

    // A second save replaces the first, keeps its permissions and leaves
    // no temporary file.
    void saveReplaces()
    {
        RecFileName = "r";
        const QByteArray path = QFile::encodeName(m_home->recDir()) + "r.txt";
        QCOMPARE(TrySave(m_home->recDir(), LogOf({"first", "longer first"})), QString());
        QCOMPARE(::chmod(path.constData(), 0640), 0);
        QCOMPARE(TrySave(m_home->recDir(), LogOf({"second"})), QString());
        QCOMPARE(Read(path), QByteArray("second\r\n"));
        struct stat info;
        QCOMPARE(::stat(path.constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0640u);
        QCOMPARE(NamesIn(m_home->recDir()), QList<QByteArray>{"r.txt"});
    }

    // Names the file system refuses, and a save stopped part-way by a full
    // file size limit: a clear error naming the full path and the reason,
    // the earlier files whole, no temporary file left behind.
    void failedSave_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("name over 255 bytes") << QByteArray(252, 'n') << QStringLiteral("File name too long");
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << QStringLiteral("NUL");
        QTest::newRow("folder of that name") << QByteArray("dir") << QStringLiteral("Is a directory");
        QTest::newRow("write stops part-way") << QByteArray("big") << QStringLiteral("File too large");
    }
    void failedSave()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, reason);
        const QByteArray rec = QFile::encodeName(m_home->recDir());
        QVERIFY(QDir().mkdir(m_home->recDir() + QStringLiteral("dir.txt")));
        Write(rec + "big.txt", "earlier\r\n");
        Write(rec + "other.txt", "other\r\n");
        const QList<QByteArray> before = NamesIn(m_home->recDir());

        QString error;
        if (name == "big") {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QLatin1String(kChildEnv), m_home->recDir());
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitCode(), 0);
            error = QString::fromUtf8(child.readAllStandardOutput());
        } else {
            RecFileName = name;
            error = TrySave(m_home->recDir(), LogOf({"Name=new", "END"}));
        }

        const QString shown = name.contains('\0') ? QStringLiteral("a\\0b") : QFile::decodeName(name);
        QVERIFY2(error.contains(m_home->recDir() + shown + QStringLiteral(".txt")) && error.contains(reason),
                 qPrintable(error));
        QCOMPARE(NamesIn(m_home->recDir()), before);
        QCOMPARE(Read(rec + "big.txt"), QByteArray("earlier\r\n"));
        QCOMPARE(Read(rec + "other.txt"), QByteArray("other\r\n"));
        QVERIFY(QFileInfo(m_home->recDir() + QStringLiteral("dir.txt")).isDir());
    }

    void saveWithoutTheFolder()
    {
        QVERIFY(QDir(m_home->recDir()).removeRecursively());
        RecFileName = "r";
        const QString error = TrySave(m_home->recDir(), LogOf({"x"}));
        QVERIFY2(error.contains(m_home->recDir() + QStringLiteral("r.txt"))
                     && error.contains(QStringLiteral("No such file or directory")),
                 qPrintable(error));
        QVERIFY(!QFileInfo::exists(m_home->recDir())); // saving never creates the folder
    }

    // A read-only record file is not replaced: the save names it and the
    // reason, and the file keeps its bytes. Made as a user that permissions
    // bind, since root may write anything.
    void readOnlyFileRefused()
    {
        QTemporaryDir folder;
        const QByteArray path = QFile::encodeName(folder.path()) + "/ro.txt";
        Write(path, "old\r\n");
        QCOMPARE(::chmod(path.constData(), 0444), 0);
        GiveToUnprivileged(folder.path());
        GiveToUnprivileged(QFile::decodeName(path));
        QByteArray error;
        QCOMPARE(RunUnprivileged({QLatin1String(kReadOnlyChild), folder.path()}, &error), 0);
        QVERIFY2(error.contains(path) && error.contains("Permission denied"), error.constData());
        QCOMPARE(Read(path), QByteArray("old\r\n"));
        QCOMPARE(NamesIn(folder.path()), QList<QByteArray>{"ro.txt"});
    }

    // A saved file is whole when its last line holds "END" and ends with
    // CR LF; anything else is fetched again.
    void completeFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("complete");
        QTest::newRow("both answers") << QByteArray("Name=a\r\nEND\r\nFiberType=SM\r\nEND\r\n") << true;
        QTest::newRow("value holding END last") << QByteArray("Name=a\r\nEND\r\nFiberType=BEND\r\n") << true;
        QTest::newRow("torn in the last line") << QByteArray("Name=a\r\nEND\r\nFiberType=SM\r\nEN") << false;
        QTest::newRow("no line end after END") << QByteArray("Name=a\r\nEND\r\nEND") << false;
        QTest::newRow("last line without END") << QByteArray("Name=a\r\nEND\r\nFiberType=SM\r\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("missing") << QByteArray("<none>") << false;
    }
    void completeFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, complete);
        const QByteArray path = QFile::encodeName(m_home->recDir()) + "c.txt";
        if (content != "<none>")
            Write(path, content);
        QCOMPARE(RecordFileComplete(path), complete);
    }

    // Where records go: "Rec" beside the program when it can be used there,
    // otherwise "Rec" in the user's data folder; nothing is made by the
    // choice itself.
    void recordFolder_data()
    {
        QTest::addColumn<QString>("programDir"); // in a scratch folder holding "prog/" and "prog/Rec/"
        QTest::addColumn<QStringList>("files");  // files made first
        QTest::addColumn<bool>("beside");
        QTest::newRow("folder there") << "prog" << QStringList() << true;
        QTest::newRow("folder can be made") << "prog/Rec" << QStringList() << true;
        QTest::newRow("program folder under a file") << "file/prog" << QStringList{"file"} << false;
        QTest::newRow("data folder unusable too") << "file/prog" << QStringList{"file", "data"} << true;
    }
    void recordFolder()
    {
        QFETCH(QString, programDir);
        QFETCH(QStringList, files);
        QFETCH(bool, beside);
        QTemporaryDir scratch;
        const QString root = scratch.path() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(root + QStringLiteral("prog/Rec")));
        for (const QString &file : files)
            Write(QFile::encodeName(root + file), "x");
        const TProgramFolders folders{root + programDir, root + QStringLiteral("data/sub")};
        const TRecordFolder chosen = ChooseRecordFolder(folders);
        QCOMPARE(chosen.besideProgram, beside);
        QCOMPARE(chosen.path, beside ? root + programDir + QStringLiteral("/Rec") : root + QStringLiteral("data/sub/Rec"));
        QCOMPARE(QFileInfo::exists(chosen.path), programDir == QLatin1String("prog"));
        // Made, unless it was named for want of any usable folder.
        MakeRecordFolder(chosen);
        const bool nowhereUsable = beside && files.contains(QStringLiteral("file"));
        QCOMPARE(QFileInfo(chosen.path).isDir(), !nowhereUsable);
    }

    // A program folder on a read-only file system (an installed copy, say)
    // sends the records to the data folder, for root too.
    void recordFolderOnReadOnlyMount()
    {
        QTemporaryDir scratch;
        const QString program = scratch.path() + QStringLiteral("/prog");
        QVERIFY(QDir().mkpath(program));
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("--bind"), program, program});
        if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
            QSKIP("bind mounts are not allowed here");
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {program}); });
        QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                                   {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), program}),
                 0);
        const TRecordFolder chosen = ChooseRecordFolder({program, scratch.path() + QStringLiteral("/data")});
        QVERIFY(!chosen.besideProgram);
        QCOMPARE(chosen.path, scratch.path() + QStringLiteral("/data/Rec"));
    }

    // Loading splits at CR LF, LF or CR; a line end at the very end starts
    // no further line; bytes are kept as they are.
    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QList<QByteArray>{"a", "b"};
        QTest::newRow("LF, no end") << QByteArray("a\nb") << QList<QByteArray>{"a", "b"};
        QTest::newRow("CR") << QByteArray("a\rb\r") << QList<QByteArray>{"a", "b"};
        QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QList<QByteArray>{"a", "", "b"};
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QList<QByteArray>{"a", "", "b"};
        QTest::newRow("empty lines") << QByteArray("\r\n\r\nx\r\n\r\n") << QList<QByteArray>{"", "", "x", ""};
        QTest::newRow("one line end") << QByteArray("\n") << QList<QByteArray>{""};
        QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
        QTest::newRow("blanks and NUL kept") << QByteArray(" a\0b \r\n", 7) << QList<QByteArray>{QByteArray(" a\0b ", 5)};
        QTest::newRow("GBK") << QByteArray("Name=\xb9\xe2\r\n") << QList<QByteArray>{"Name=\xb9\xe2"};
    }
    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        const QByteArray path = QFile::encodeName(m_home->recDir()) + "l.txt";
        Write(path, content);
        TRecvLog log = LogOf({"left over"});
        log.LoadFromFile(path);
        QCOMPARE(log.Lines(), lines);
    }

    void loadMissingFile()
    {
        TRecvLog log = LogOf({"kept"});
        const QByteArray path = QFile::encodeName(m_home->recDir()) + "gone.txt";
        try {
            log.LoadFromFile(path);
            QFAIL("no error");
        } catch (const EAppError &error) {
            QVERIFY2(error.message().contains(m_home->recDir() + QStringLiteral("gone.txt"))
                         && error.message().contains(QStringLiteral("No such file or directory")),
                     qPrintable(error.message()));
        }
        QCOMPARE(log.Lines(), QList<QByteArray>{"kept"});
    }

    // A listed file name read back as the row's "File" and "Datetime".
    void row_data()
    {
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("dateTime");
        QTest::newRow("three fields") << QByteArray("A1_12-31_23-59.txt") << QByteArray("A1") << QByteArray("12/31 23:59");
        QTest::newRow("two fields") << QByteArray("A1_12-31 23-59.txt") << QByteArray("A1") << QByteArray("12/31 23/59 ");
        QTest::newRow("dot before the fields") << QByteArray("A.B_12-31_23-59.txt") << QByteArray("A") << QByteArray(" ");
        QTest::newRow("no underscore") << QByteArray("x.txt") << QByteArray("x") << QByteArray(" ");
        QTest::newRow("empty name and date") << QByteArray("_.txt") << QByteArray() << QByteArray(" ");
        QTest::newRow("saved record") << QByteArray("7_2014-03-07 10-22-31.txt") << QByteArray("7")
                                      << QByteArray("2014/03/07 10/22/31 ");
        QTest::newRow("fourth field dropped") << QByteArray("a_b_c_d.TXT") << QByteArray("a") << QByteArray("b c");
        QTest::newRow("blanks") << QByteArray(" a _ b-1 _ c-2 .txt") << QByteArray("a ") << QByteArray("b/1  c:2");
        QTest::newRow("GBK") << QByteArray("\xb9\xe2_1-2.txt") << QByteArray("\xb9\xe2") << QByteArray("1/2 ");
    }
    void row()
    {
        QFETCH(QByteArray, fileName);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, dateTime);
        const TRecRow row = RecRowFor(fileName);
        QCOMPARE(row.file, file);
        QCOMPARE(row.dateTime, dateTime);
    }

private:
    std::unique_ptr<IsolatedHome> m_home;
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        return SaveUnderFileSizeLimit();
    if (argc == 3 && std::strcmp(argv[1], kReadOnlyChild) == 0)
        return SaveOverReadOnly(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TstRecordFiles test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordfiles.moc"
