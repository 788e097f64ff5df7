// Proving a job's figures, as an office does: `job verify` against the
// archive (an SQLite file, and a real PostgreSQL server started once for
// this program) finds a stored placement row edited by hand and passes an
// untouched job; `package verify` finds every kind of edit made to an
// as-built package after its export (a matrix row, a record, a ledger line,
// each with the manifest made again; a file added, removed or changed) and
// passes an untouched folder and zip; an export stops, naming them, while
// a placement and its record wait in this PC's queue.
#include "Archive.h"
#include "ArchiveQueue.h"
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "JobStore.h"
#include "ArchiveJobSource.h"
#include "PackageVerify.h"
#include "PackageWriter.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

const QString kJob = QStringLiteral("J");

QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

QByteArray Record(const QByteArray &name, const QByteArray &time, const QByteArray &loss)
{
    return RecordBytes(name, "2024/05/01 " + time, Params({{"EstimationLoss", loss}}));
}

QByteArray FileNameOf(const QByteArray &record)
{
    const TCdtInfo info = ParseRecordText(record);
    return RecordFileName(info.Name, info.DateTime);
}

TPlanRow Row(int tray, int slot)
{
    return {{QStringLiteral("C1"), tray, slot}, {QStringLiteral("K1"), slot, QStringLiteral("K2"), slot}, PlanType::Splice};
}

// Closure C1: R1 passes at S1; R2 failed at S2 and R3 spliced it again;
// R4 fails at S3; T2 S1 is still planned. Returns the records' keys by
// name.
QMap<QByteArray, QByteArray> MakeJob(TArchive &archive)
{
    TJobStore store(archive.Connection());
    store.CreateJob(kJob, {0.1, std::nullopt});
    store.ImportPlan(kJob, {Row(1, 1), Row(1, 2), Row(1, 3), Row(2, 1)});
    const QList<QPair<QByteArray, int>> placed{{Record("R1", "10:00:00", "0.02"), 1},
                                               {Record("R2", "10:05:00", "0.35"), 2},
                                               {Record("R3", "11:00:00", "0.04"), 2},
                                               {Record("R4", "10:10:00", "0.27"), 3}};
    QMap<QByteArray, QByteArray> keys;
    QList<QByteArray> events;
    for (const auto &[bytes, slot] : placed) {
        archive.Store(bytes, {FileNameOf(bytes), QStringLiteral("/rec"), QStringLiteral("pc")});
        TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
        e.record = TJobRecordRef::FromFile(bytes, FileNameOf(bytes));
        e.point.position = {QStringLiteral("C1"), 1, slot};
        events << e.ToBytes();
        keys.insert(ParseRecordText(bytes).Name, e.record.key);
    }
    StoreJobEvents(archive.Connection(), events);
    return keys;
}

QStringList Lines(const QByteArray &out)
{
    QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// Copies a folder, what is under it included.
void CopyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(file, target);
    }
}

// MANIFEST.sha256 made again for what the folder holds now, as one who
// edits a package and wants it to pass `sha256sum -c` would.
void RemakeManifest(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.removeAll(QStringLiteral("MANIFEST.sha256"));
    files.sort();
    QByteArray manifest;
    for (const QString &file : files)
        manifest += QCryptographicHash::hash(ReadFile(folder + QLatin1Char('/') + file), QCryptographicHash::Sha256).toHex()
                    + "  " + file.toUtf8() + '\n';
    WriteBytes(folder + QStringLiteral("/MANIFEST.sha256"), manifest);
}

// Replaces `from` by `to` in the file's line that holds `lineHolding`.
void EditLine(const QString &path, const QByteArray &lineHolding, const QByteArray &from, const QByteArray &to)
{
    QList<QByteArray> lines = ReadFile(path).split('\n');
    for (QByteArray &line : lines)
        if (line.contains(lineHolding))
            line.replace(from, to);
    WriteBytes(path, lines.join('\n'));
}

const QString kR1 = QStringLiteral("records/R1_2024-05-01 10-00-00.txt");
const QString kR4 = QStringLiteral("records/R4_2024-05-01 10-10-00.txt");

} // namespace

class TstJobProof : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

    bool fresh(const IsolatedHome &home, TArchiveSettings &settings)
    {
        QFETCH(QString, backend);
        return m_backends.FreshSaved(home, backend, settings);
    }

private slots:
    void initTestCase() { QVERIFY2(m_backends.Server(), qPrintable(m_backends.ServerError())); }

    // An untouched job passes; rows of job_placements changed, marked the
    // newest where they are not, or deleted by the database's owner are
    // each named, in position order.
    void jobVerify_data() { ArchiveBackends::AddRows(); }
    void jobVerify()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        QMap<QByteArray, QByteArray> keys;
        {
            TArchive archive(settings);
            keys = MakeJob(archive);
        }
        CliResult r = RunCli({"job", "verify", "J"});
        QVERIFY2(r.status == 0 && r.out.startsWith("ok: job J: 4 events, 4 placements at 3 positions;") && r.err.isEmpty(),
                 Said(r));
        {
            TArchive archive(settings);
            TArchiveConnection &c = archive.Connection();
            c.Exec(QStringLiteral("UPDATE job_placements SET estimation_loss = ?, result = 'pass' WHERE record_key = ?"),
                   {QByteArray("0.02"), keys.value("R4")});
            c.Exec(QStringLiteral("UPDATE job_placements SET newest = 1 WHERE record_key = ?"), {keys.value("R2")});
            c.Exec(QStringLiteral("DELETE FROM job_placements WHERE record_key = ?"), {keys.value("R1")});
        }
        r = RunCli({"job", "verify", "J"});
        QVERIFY2(r.status == 1 && r.err.contains("job J: 4 differences"), Said(r));
        QCOMPARE(Lines(r.out),
                 (QStringList{"C1 T1 S1, record R1_2024-05-01 10-00-00.txt: placed by the ledger, but no row of "
                              "job_placements holds it",
                              "C1 T1 S2, record R2_2024-05-01 10-05-00.txt: newest is \"1\" in job_placements; the "
                              "ledger and the records say \"0\"",
                              "C1 T1 S3, record R4_2024-05-01 10-10-00.txt: estimation_loss is \"0.02\" in "
                              "job_placements; the ledger and the records say \"0.27\"",
                              "C1 T1 S3, record R4_2024-05-01 10-10-00.txt: result is \"pass\" in job_placements; the "
                              "ledger and the records say \"fail\""}));
        r = RunCli({"job", "verify", "Nope"});
        QVERIFY2(r.status == 1 && r.err.contains("no job \"Nope\""), Said(r));
    }

    // Every edit made after the export, each alone on a copy of one
    // package, and what `package verify` says of it.
    void packageVerify()
    {
        IsolatedHome home;
        home.writeIni(kNoPacing);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        settings.Save();
        QTemporaryDir out;
        const QString pristine = out.filePath(QStringLiteral("pkg"));
        const QString zip = out.filePath(QStringLiteral("pkg.zip"));
        {
            TArchive archive(settings);
            MakeJob(archive);
            TArchiveJobSource source(archive.Connection());
            TArchiveRecordBytes records(archive.Connection());
            WriteAsBuilt(source, records, {kJob, {}, PackageFormat::Package, pristine});
            WriteAsBuilt(source, records, {kJob, {}, PackageFormat::Package, zip});
        }
        const QByteArray ledger = ReadFile(pristine + QStringLiteral("/ledger.csv"));
        QVERIFY2(ledger.startsWith("\xEF\xBB\xBF"
                                   "event,kind,closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,record_key,"
                                   "record_file,record_name,record_datetime,action,technician,splicer,pc,db_user,time\r\n")
                     && ledger.count("\r\n") == 5 && ledger.contains(",place,C1,1,3,,0,,0,"),
                 ledger.constData());
        const QByteArray info = ReadFile(pristine + QStringLiteral("/package-info.txt"));
        QVERIFY2(info.contains("job: J\n") && info.contains(settings.LocalFile().toUtf8())
                     && info.contains("read at: 20") && info.contains("loss limit: 0.1\n"),
                 info.constData());

        struct TCase
        {
            const char *name;
            std::function<void(const QString &package)> edit;
            bool remakeManifest;
            QStringList findings; // each the start of one, in order
        };
        const QString matrix = QStringLiteral("/splice-matrix.csv");
        const QList<TCase> cases{
            {"untouched", [](const QString &) {}, false, {}},
            {"a matrix row, manifest made again",
             [&](const QString &p) { EditLine(p + matrix, "C1,1,3,", ",fail,", ",pass,"); }, true,
             {"splice-matrix.csv line 4 (C1 T1 S3): status is \"pass\", the ledger and the records say \"fail\""}},
            {"a matrix row",
             [&](const QString &p) { EditLine(p + matrix, "C1,1,3,", ",fail,", ",pass,"); }, false,
             {"changed: splice-matrix.csv", "splice-matrix.csv line 4 (C1 T1 S3): status is \"pass\""}},
            {"a record, manifest made again",
             [](const QString &p) { EditLine(p + QLatin1Char('/') + kR4, "EstimationLoss", "0.27", "0.02"); }, true,
             {"ledger.csv places the record R4_2024-05-01 10-10-00.txt at C1 T1 S3, but records/ holds no such record",
              kR4 + " is no record that ledger.csv places",
              "splice-matrix.csv line 4 (C1 T1 S3): status is \"fail\", the ledger and the records say \"unknown\""}},
            {"a ledger line, manifest made again",
             [](const QString &p) { EditLine(p + QStringLiteral("/ledger.csv"), "R4_", ",C1,1,3,", ",C1,1,4,"); }, true,
             {"splice-matrix.csv line 4 (C1 T1 S3): status is \"fail\", the ledger and the records say \"planned\"",
              "splice-matrix.csv has no row of C1 T1 S4, where the ledger and the records make it \"extra\""}},
            {"a why, manifest made again",
             [&](const QString &p) { EditLine(p + matrix, "C1,1,3,", " above ", " below "); }, true,
             {"splice-matrix.csv line 4 (C1 T1 S3): why is \"loss 0.27 dB below"}},
            // As a package was written before the matrix ended in
            // technician, splicer and why: checked on the columns it has.
            {"the first 14 columns, manifest made again",
             [&](const QString &p) {
                 QList<QByteArray> lines = ReadFile(p + matrix).mid(3).split('\n');
                 for (QByteArray &line : lines)
                     if (!line.isEmpty())
                         line = line.split(',').mid(0, 14).join(',') + '\r';
                 WriteBytes(p + matrix, lines.join('\n'));
             },
             true, {}},
            {"an extra file",
             [](const QString &p) { WriteBytes(p + QStringLiteral("/notes.txt"), "signed off"); }, false,
             {"extra: notes.txt (not listed in MANIFEST.sha256)"}},
            {"a missing record", [](const QString &p) { QFile::remove(p + QLatin1Char('/') + kR1); }, false,
             {"missing: " + kR1 + " (listed in MANIFEST.sha256)",
              "ledger.csv places the record R1_2024-05-01 10-00-00.txt at C1 T1 S1, but records/ holds no such record",
              "splice-matrix.csv line 2 (C1 T1 S1): status is \"pass\", the ledger and the records say \"unknown\""}},
        };
        for (const TCase &c : cases) {
            const QString copy = out.filePath(QString::fromLatin1(c.name));
            CopyFolder(pristine, copy);
            c.edit(copy);
            if (c.remakeManifest)
                RemakeManifest(copy);
            const QStringList found = VerifyPackage(copy).findings;
            bool matches = found.size() == c.findings.size();
            for (qsizetype i = 0; matches && i < found.size(); ++i)
                matches = found.at(i).startsWith(c.findings.at(i));
            QVERIFY2(matches, qPrintable(QStringLiteral("%1:\n%2").arg(QLatin1String(c.name), found.join(QLatin1Char('\n')))));
        }

        // The command line, on the zip and on an edited folder.
        CliResult r = RunCli({"package", "verify", zip});
        QVERIFY2(r.status == 0
                     && r.out.startsWith(("ok: " + zip + ": 12 files match MANIFEST.sha256; the 4 rows of "
                                          "splice-matrix.csv are what records/ and the 4 events of ledger.csv add up to")
                                             .toUtf8()),
                 Said(r));
        r = RunCli({"package", "verify", out.filePath(QStringLiteral("an extra file"))});
        QVERIFY2(r.status == 1 && r.out == "extra: notes.txt (not listed in MANIFEST.sha256)\n"
                     && r.err.contains("does not prove itself: 1 finding"),
                 Said(r));
        r = RunCli({"package", "verify", out.filePath(QStringLiteral("nothing here"))});
        QVERIFY2(r.status == 1 && r.err.contains("nothing here"), Said(r));
    }

    // A placement and its record waiting in this PC's queue stop the export,
    // named, with nothing written; once sent, the package shows them.
    void exportWaitsForQueue_data() { ArchiveBackends::AddRows(); }
    void exportWaitsForQueue()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        {
            TArchive archive(settings);
            MakeJob(archive);
        }
        const QByteArray r9 = Record("R9", "12:00:00", "0.03");
        TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
        e.record = TJobRecordRef::FromFile(r9, FileNameOf(r9));
        e.point.position = {QStringLiteral("C1"), 2, 1};
        {
            TArchiveQueue queue(settings);
            queue.Append({TArchiveInput{r9, {FileNameOf(r9), QStringLiteral("/rec"), QStringLiteral("pc"), {}}, 0, {}},
                          TArchiveInput{{}, {}, 0, e.ToBytes()}});
        }
        QTemporaryDir out;
        const QString zip = out.filePath(QStringLiteral("j.zip"));
        CliResult r = RunCli({"job", "export", "J", "--out", zip});
        QVERIFY2(r.status == 1 && r.err.contains("The package of job J is not written")
                     && r.err.contains("1 placement of this job (place R9_2024-05-01 12-00-00.txt at C1 T2 S1)")
                     && r.err.contains("1 record (R9_2024-05-01 12-00-00.txt)"),
                 Said(r));
        QVERIFY(!QFileInfo::exists(zip));
        r = RunCli({"job", "export", "J", "--format", "csv", "--out", out.filePath(QStringLiteral("j.csv"))});
        QVERIFY2(r.status == 1 && r.err.contains("not written"), Said(r));

        r = RunCli({"archive", "send"});
        QVERIFY2(r.status == 0, Said(r));
        r = RunCli({"job", "export", "J", "--out", zip});
        QVERIFY2(r.status == 0, Said(r));
        QVERIFY(RunCli({"package", "verify", zip}).status == 0);
        // The ledger keeps who the server says stored each event.
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("ledger.csv")});
        QVERIFY(unzip.waitForFinished(30000));
        const QByteArray ledger = unzip.readAllStandardOutput();
        QFETCH(QString, backend);
        QVERIFY2(ledger.count(backend == QLatin1String("postgresql") ? ",postgres,20" : ",,20") == 5, ledger.constData());
        r = RunCli({"job", "status", "J", "--format", "csv"});
        QVERIFY2(r.out.contains("C1,2,1,K1,1,K2,1,splice,pass,1,R9_2024-05-01 12-00-00,"), Said(r));
    }
};

QTEST_MAIN(TstJobProof)
#include "tst_jobproof.moc"
