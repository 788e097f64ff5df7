// The web view's downloads and live changes through its server, on an SQLite
// archive and on a real PostgreSQL server started once for this program:
// each download's status, type, file name and content (the package's zip
// listed with `unzip -l`, unpacked and its manifest checked with
// `sha256sum -c`), the package sent in chunks, /changes moving when a
// record is placed through the ledger, and the live script's type.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "ClosureAcceptance.h"
#include "JobArchiveEvents.h"
#include "JobEvent.h"
#include "JobStore.h"
#include "PackageWriter.h"
#include "TestSupport.h"
#include "WebServerSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kJob = QStringLiteral("North/Ring \"7\"");

struct TRun
{
    int status = -1;
    QByteArray out;
};

TRun Run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(30000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

TPlanRow Row(const QString &closure, int tray, int slot, int fibre)
{
    return {{closure, tray, slot}, {QStringLiteral("K1"), fibre, QStringLiteral("K2"), fibre}, PlanType::Splice};
}

// Stores a record and places it at a position through the ledger.
void Place(TArchive &archive, const QByteArray &name, const QByteArray &time, const TJobPosition &at)
{
    const QByteArray bytes = RecordBytes(name, "2024/05/01 " + time);
    const QByteArray fileName = RecordFileName(name, "2024/05/01 " + time);
    archive.Store(bytes, {fileName, QStringLiteral("/rec"), QStringLiteral("pc")});
    TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
    e.record = TJobRecordRef::FromFile(bytes, fileName);
    e.point.position = at;
    StoreJobEvents(archive.Connection(), {e.ToBytes()});
}

// The job of every test: two closures, two records placed in the first.
void MakeJob(TArchive &archive)
{
    TJobStore store(archive.Connection());
    store.CreateJob(kJob, {0.1, std::nullopt});
    store.ImportPlan(kJob, {Row("C1", 1, 1, 1), Row("C1", 1, 2, 2), Row("C<2>", 1, 1, 3)});
    Place(archive, "R1", "10:00:00", {"C1", 1, 1});
    Place(archive, "R2", "10:05:00", {"C1", 1, 2});
}

QString Query(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

std::string Path(const QString &path, const QString &closure = {})
{
    QString url = path + QStringLiteral("?job=") + Query(kJob);
    if (!closure.isEmpty())
        url += QStringLiteral("&closure=") + Query(closure);
    return url.toStdString();
}

qint64 Cursor(httplib::Client &client, const httplib::Headers &headers)
{
    const httplib::Result result = client.Get(Path(QStringLiteral("/changes")) + "&since=0", headers);
    if (!result || result->status != 200)
        return -1;
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object().value("cursor").toInteger(-1);
}

} // namespace

class TstWebDownloads : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

private slots:
    // Every download answers with its type, as an attachment named after
    // the job (cleaned as `job export` cleans names), holding what `job
    // export` writes; the package comes in chunks and unpacks to files its
    // manifest proves.
    void downloads_data()
    {
        ArchiveBackends::AddRows();
    }
    void downloads()
    {
        QFETCH(QString, backend);
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        {
            TArchive archive(settings);
            MakeJob(archive);
        }
        TRunningWebServer host(settings, backend == QLatin1String("postgresql") ? m_backends.Server() : nullptr);
        QVERIFY2(host.Error().isEmpty(), qPrintable(host.Error()));
        httplib::Client client = host.Client();
        const httplib::Headers &signedIn = host.Headers();

        struct TCase
        {
            QString path, closure;
            std::string type, fileName;
            QByteArray begins;
        };
        const QList<TCase> cases{
            {"/download/package", {}, "application/zip", "North_Ring _7_.zip", "PK\x03\x04"},
            {"/download/csv", {}, "text/csv; charset=utf-8", "North_Ring _7_.csv", "\xEF\xBB\xBF" "closure,tray,slot,"},
            {"/download/xlsx", {}, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
             "North_Ring _7_.xlsx", "PK\x03\x04"},
            {"/download/closure-pdf", "C<2>", "application/pdf", "North_Ring _7_ C_2_.pdf", "%PDF"},
            {"/download/geojson", {}, "application/geo+json", "North_Ring _7_.geojson", "{"},
        };
        QTemporaryDir out;
        // The server runs here: its downloads' temporary folders are made
        // in this one, which must be empty again once each answer ended.
        QTemporaryDir scratch;
        const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(scratch.path()));
        const auto restoreTemp = qScopeGuard([&] { hadTemp ? qputenv("TMPDIR", oldTemp) : qunsetenv("TMPDIR"); });
        const auto leftInScratch = [&] {
            return QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ');
        };
        for (const TCase &c : cases) {
            const httplib::Result result = client.Get(Path(c.path, c.closure), signedIn);
            QVERIFY2(result, qPrintable(c.path));
            QVERIFY2(result->status == 200, result->body.c_str());
            QCOMPARE(result->get_header_value("Content-Type"), c.type);
            const std::string disposition = result->get_header_value("Content-Disposition");
            QVERIFY2(disposition.rfind("attachment; filename=\"" + c.fileName + "\"", 0) == 0, disposition.c_str());
            // Sent a chunk at a time, never as one body of a known length.
            QCOMPARE(result->get_header_value("Transfer-Encoding"), std::string("chunked"));
            QVERIFY(!result->has_header("Content-Length"));
            const QByteArray body = QByteArray::fromStdString(result->body);
            QVERIFY2(body.startsWith(c.begins), body.left(40).constData());
            WriteBytes(out.filePath(QString::fromStdString(c.fileName)), body);
            QTRY_COMPARE_WITH_TIMEOUT(leftInScratch(), QString(), 10000);
        }
        // A client that goes away after the first piece of the package.
        {
            httplib::Client leaving = host.Client();
            const httplib::Result cut = leaving.Get(Path(QStringLiteral("/download/package")), signedIn,
                                                    [](const char *, size_t) { return false; });
            QVERIFY(!cut);
        }
        QTRY_COMPARE_WITH_TIMEOUT(leftInScratch(), QString(), 10000);
        const QString zip = out.filePath(QStringLiteral("North_Ring _7_.zip"));
        const TRun listed = Run(QStringLiteral("unzip"), {QStringLiteral("-l"), zip});
        QVERIFY2(listed.status == 0, listed.out.constData());
        for (const char *member : {"MANIFEST.sha256", "cover.pdf", "C1.pdf", "splice-matrix.csv",
                                   "records/R1_2024-05-01 10-00-00.txt", "records/R2_2024-05-01 10-05-00.txt"})
            QVERIFY2(listed.out.contains(member), member);
        // The same entries as the zip `job export` writes.
        {
            TArchive archive(settings);
            TPackageRequest request;
            request.job = kJob;
            request.target = out.filePath(QStringLiteral("export.zip"));
            TArchiveJobSource source(archive.Connection());
            TArchiveRecordBytes records(archive.Connection());
            WriteAsBuilt(source, records, request);
        }
        const auto names = [](const QString &zipFile) {
            QStringList list = QString::fromUtf8(Run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zipFile}).out)
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            list.sort();
            return list;
        };
        QVERIFY(names(zip).contains(QStringLiteral("records/")));
        QCOMPARE(names(zip), names(out.filePath(QStringLiteral("export.zip"))));
        const QString unpacked = out.filePath(QStringLiteral("unpacked"));
        QCOMPARE(Run(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), unpacked}).status, 0);
        const TRun checked =
            Run(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("MANIFEST.sha256")}, unpacked);
        QVERIFY2(checked.status == 0, checked.out.constData());
        // The CSV download is the package's splice matrix.
        QCOMPARE(ReadFile(out.filePath(QStringLiteral("North_Ring _7_.csv"))),
                 ReadFile(unpacked + QStringLiteral("/splice-matrix.csv")));
        const QJsonObject map =
            QJsonDocument::fromJson(ReadFile(out.filePath(QStringLiteral("North_Ring _7_.geojson")))).object();
        QCOMPARE(map.value("type").toString(), QStringLiteral("FeatureCollection"));

        // A job or closure that is not there, and a request naming none.
        httplib::Result missing = client.Get("/download/package?job=nothing", signedIn);
        QVERIFY(missing);
        QCOMPARE(missing->status, 404);
        missing = client.Get("/download/csv", signedIn);
        QVERIFY(missing);
        QCOMPARE(missing->status, 500);
        QVERIFY2(missing->body.find("names no &quot;job&quot;") != std::string::npos, missing->body.c_str());
        missing = client.Get(Path(QStringLiteral("/download/closure-pdf"), QStringLiteral("C9")), signedIn);
        QVERIFY(missing);
        QVERIFY2(missing->status >= 400, missing->body.c_str());
    }

    // /changes answers a cursor that stays while nothing happens and grows
    // when a record is placed through the ledger, and again when a closure is
// accepted; the live script is
    // served as a script.
    void changes_data()
    {
        ArchiveBackends::AddRows();
    }
    void changes()
    {
        QFETCH(QString, backend);
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        TArchive archive(settings);
        MakeJob(archive);
        TRunningWebServer host(settings, backend == QLatin1String("postgresql") ? m_backends.Server() : nullptr);
        QVERIFY2(host.Error().isEmpty(), qPrintable(host.Error()));
        httplib::Client client = host.Client();
        const httplib::Headers &signedIn = host.Headers();

        const qint64 before = Cursor(client, signedIn);
        QVERIFY(before > 0);
        QCOMPARE(Cursor(client, signedIn), before);
        const httplib::Result answer = client.Get(Path(QStringLiteral("/changes")) + "&since=0", signedIn);
        QVERIFY(answer);
        QCOMPARE(answer->get_header_value("Content-Type"), std::string("application/json"));
        QCOMPARE(answer->get_header_value("Cache-Control"), std::string("no-store"));

        Place(archive, "R3", "11:00:00", {"C<2>", 1, 1});
        const qint64 placed = Cursor(client, signedIn);
        QVERIFY2(placed > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(placed)));
        QCOMPARE(Cursor(client, signedIn), placed);
        AddClosureAcceptance(archive.Connection(), kJob, QStringLiteral("C1"), AcceptanceVerdict::Accepted, {},
                             QStringLiteral("anna"));
        QVERIFY(Cursor(client, signedIn) > placed);

        const httplib::Result missing = client.Get("/changes?job=nothing&since=0", signedIn);
        QVERIFY(missing);
        QCOMPARE(missing->status, 404);

        const httplib::Result script = client.Get("/static/live.js", signedIn);
        QVERIFY(script);
        QCOMPARE(script->status, 200);
        QCOMPARE(script->get_header_value("Content-Type"), std::string("text/javascript; charset=utf-8"));
        QVERIFY(script->body.find("data-live") != std::string::npos);
    }
};

QTEST_MAIN(TstWebDownloads)
#include "tst_webdownloads.moc"
