// A folder zipped while it is sent (PackageZipStream.h): the bytes the
// callback gets, put in a file, are a zip `unzip` lists and unpacks to the
// same files, folders and modification times; the zip comes in pieces, not
// whole; a callback that refuses ends it; a file that cannot be read or a
// missing folder is named.
#include "PackageZipStream.h"

#include "AppError.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct TRun
{
    int status = -1;
    QByteArray out;
};

TRun Run(const QStringList &arguments)
{
    QProcess p;
    // unzip shows and writes UTF-8 names only in a UTF-8 locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("unzip"), arguments);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

QByteArray Noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &c : bytes)
        c = static_cast<char>(generator.generate() & 0xff);
    return bytes;
}

// A package-like folder: text, an empty file, a PDF, a megabyte that does
// not compress, a name beyond ASCII, nested folders and an empty one.
const QList<QPair<QString, QByteArray>> kFiles{
    {QStringLiteral("MANIFEST.sha256"), QByteArray("abc  cover.pdf\n").repeated(50)},
    {QStringLiteral("empty.txt"), {}},
    {QStringLiteral("cover.pdf"), QByteArray("%PDF-1.4 not really\n")},
    {QStringLiteral("records/R1 2024-05-01 10-00-00.txt"), QByteArray("record one\r\n")},
    {QStringLiteral("photos/Schächte Süd/big.jpg"), Noise(1024 * 1024)},
};

void MakeFolder(const QString &root)
{
    for (const auto &[name, bytes] : kFiles) {
        QVERIFY(QDir(root).mkpath(QFileInfo(name).path()));
        WriteBytes(root + QLatin1Char('/') + name, bytes);
    }
    QVERIFY(QDir(root).mkpath(QStringLiteral("traces")));
}

} // namespace

class TstPackageZipStream : public QObject
{
    Q_OBJECT

private slots:
    // The zip lists every file and folder, in a fixed order, under the root
    // name when one is given, and unpacks to the same bytes and times.
    void zipsFolder_data()
    {
        QTest::addColumn<QString>("root");
        QTest::newRow("no root") << QString();
        QTest::newRow("root") << QStringLiteral("North Ring");
    }
    void zipsFolder()
    {
        QFETCH(QString, root);
        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("package"));
        MakeFolder(folder);
        const QDateTime then = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        {
            QFile cover(folder + QStringLiteral("/cover.pdf"));
            QVERIFY(cover.open(QIODevice::ReadWrite));
            QVERIFY(cover.setFileTime(then, QFileDevice::FileModificationTime));
        }

        QByteArray zip;
        qsizetype largest = 0;
        int pieces = 0;
        QVERIFY(StreamFolderAsZip(folder, root, [&](const char *data, size_t size) {
            zip.append(data, static_cast<qsizetype>(size));
            largest = qMax(largest, static_cast<qsizetype>(size));
            ++pieces;
            return true;
        }));
        // Handed on as it is made, not gathered whole first.
        QVERIFY2(pieces > 4 && largest <= 256 * 1024, qPrintable(QString::number(largest)));
        const QString zipPath = work.filePath(QStringLiteral("package.zip"));
        WriteBytes(zipPath, zip);

        const TRun test = Run({QStringLiteral("-tq"), zipPath});
        QVERIFY2(test.status == 0, test.out.constData());
        const QString prefix = root.isEmpty() ? QString() : root + QLatin1Char('/');
        QStringList expected{"MANIFEST.sha256", "cover.pdf", "empty.txt", "photos/", "photos/Schächte Süd/",
                             "photos/Schächte Süd/big.jpg", "records/", "records/R1 2024-05-01 10-00-00.txt",
                             "traces/"};
        for (QString &name : expected)
            name.prepend(prefix);
        if (!root.isEmpty())
            expected.prepend(prefix);
        const TRun names = Run({QStringLiteral("-Z1"), zipPath});
        QCOMPARE(names.status, 0);
        QCOMPARE(QString::fromUtf8(names.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);

        const QString unpacked = work.filePath(QStringLiteral("unpacked"));
        const TRun unpack = Run({QStringLiteral("-q"), zipPath, QStringLiteral("-d"), unpacked});
        QVERIFY2(unpack.status == 0, unpack.out.constData());
        const QString base = unpacked + QLatin1Char('/') + prefix;
        for (const auto &[name, bytes] : kFiles)
            QVERIFY2(ReadFile(base + name) == bytes, qPrintable(name));
        QVERIFY(QFileInfo(base + QStringLiteral("traces")).isDir());
        QCOMPARE(QFileInfo(base + QStringLiteral("cover.pdf")).lastModified().toUTC(), then);
    }

    // A client that goes away: the callback's false ends the zip at once,
    // whether at the first bytes or in the middle of a large file.
    void refusedStops_data()
    {
        QTest::addColumn<qsizetype>("acceptBytes");
        QTest::newRow("at once") << qsizetype(0);
        QTest::newRow("mid file") << qsizetype(300 * 1024);
    }
    void refusedStops()
    {
        QFETCH(qsizetype, acceptBytes);
        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("package"));
        MakeFolder(folder);
        qsizetype accepted = 0;
        int callsAfterRefusal = 0;
        bool refused = false;
        QVERIFY(!StreamFolderAsZip(folder, {}, [&](const char *, size_t size) {
            if (refused) {
                ++callsAfterRefusal;
                return false;
            }
            if (accepted + static_cast<qsizetype>(size) > acceptBytes) {
                refused = true;
                return false;
            }
            accepted += static_cast<qsizetype>(size);
            return true;
        }));
        QVERIFY(refused);
        QCOMPARE(callsAfterRefusal, 0);
    }

    // A file that cannot be read (a link to nothing) or a missing folder is
    // an error naming it, and what was sent before does not end as a whole
    // zip does.
    void unreadableNamed()
    {
        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("package"));
        MakeFolder(folder);
        QVERIFY(QFile::link(work.filePath(QStringLiteral("gone.pdf")), folder + QStringLiteral("/records/R9.txt")));
        QByteArray sent;
        const auto failure = [&sent](const QString &path) -> QString {
            try {
                StreamFolderAsZip(path, {}, [&sent](const char *data, size_t size) {
                    sent.append(data, static_cast<qsizetype>(size));
                    return true;
                });
            } catch (const EAppError &e) {
                return e.message();
            }
            return {};
        };
        QString message = failure(folder);
        QVERIFY2(message.contains(folder + QStringLiteral("/records/R9.txt")), qPrintable(message));
        QVERIFY2(sent.size() > 512 * 1024, qPrintable(QString::number(sent.size())));
        QVERIFY(!sent.contains("PK\x05\x06"));
        message = failure(work.filePath(QStringLiteral("nothing")));
        QVERIFY2(message.contains(work.filePath(QStringLiteral("nothing"))), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TstPackageZipStream)
#include "tst_packagezipstream.moc"
