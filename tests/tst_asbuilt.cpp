// The as-built package as a customer checks it: made from a job in a real
// archive (an SQLite file, and a real PostgreSQL server started once for
// this program), its files checked with `sha256sum -c`, the zip with
// `unzip -t`, each closure's PDF through `pdftotext`, the workbook read
// back from its XML; written whole or not at all; closure names that are
// no safe file names; and `fusionsplicer job export` with its formats and
// exit statuses.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSupport.h"
#include "AsBuiltXlsx.h"
#include "CommandLineSupport.h"
#include "JobStatusReport.h"
#include "JobStore.h"
#include "PackageNames.h"
#include "PackageWriter.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The job every test builds. The command-line test and its expected messages spell it out as "J",
// so a new name here must be changed there too.
const QString kJob = QStringLiteral("J");

// What one outside program left behind. The status stays -1 if the program could not start, ran
// too long or crashed, so a test that expects a failure must also look at the output to know the
// tool really ran.
struct TRun
{
    int status = -1;
    QByteArray out;
};

// A program as the customer runs it, in a folder.
TRun Run(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess p;
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    // Errors and normal output arrive in one stream, so a failed check can print whatever the tool
    // said. It also means a warning from the tool lands among the bytes that Unzipped returns.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // False both when the program cannot be started and when 30 seconds pass; the default result,
    // status -1 with no output, then stands for either.
    if (!p.waitForFinished(30000))
        return {};
    // A crashed process has no meaningful exit code, so it is reported as -1 instead of a number
    // that might read as success.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

// Every file under a folder, relative to it, sorted.
QStringList FilesUnder(const QString &folder)
{
    QStringList files;
    // Hidden files are included so that a temporary file with a leading dot would be noticed.
    // Folders themselves are not listed, so an empty one left behind does not show here.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order. Sorting compares character codes: capitals come before small
    // letters, and "A_.._B (2).pdf" before "A_.._B.pdf" because a space is lower than a dot.
    // kPackageFiles has to be written in this same order.
    files.sort();
    return files;
}

// Bytes of a record spliced on 2024/05/01. The loss is passed as text, so a test can also write
// one that is no ordinary number, such as "nan". An empty note adds no Note parameter at all.
QByteArray Record(const QByteArray &name, const QByteArray &time, const QByteArray &loss, const QByteArray &note = {})
{
    ParamList changes{{"EstimationLoss", loss}};
    if (!note.isEmpty())
        changes << qMakePair(QByteArray("Note"), note);
    return RecordBytes(name, "2024/05/01 " + time, Params(changes));
}

// A planned splice joining the same fibre number of cables K1 and K2, so both sides of a row show
// the same tube and colour.
TPlanRow Row(const QString &closure, int tray, int slot, int fibre)
{
    return {{closure, tray, slot}, {QStringLiteral("K1"), fibre, QStringLiteral("K2"), fibre}, PlanType::Splice};
}

// The job of every test: closure C1 with a pass, a fail that was spliced
// again and passes, a fail, and a planned slot in a second tray; closures
// "A/../B" and "A_.._B", whose file names clash once cleaned; and two
// records of one name and date-time whose bytes differ (one file name).
// Returns the record files' bytes by the record's name and position.
QMap<QString, QByteArray> MakeJob(TArchive &archive)
{
    TJobStore store(archive.Connection());
    // The loss limit is 0.1 dB, which decides the verdicts below: 0.02 and 0.04 pass, 0.27 and
    // 0.35 fail. The second limit is left unset.
    store.CreateJob(kJob, {0.1, std::nullopt});
    store.ImportPlan(kJob, {Row("C1", 1, 1, 1), Row("C1", 1, 2, 2), Row("C1", 1, 3, 3), Row("C1", 2, 1, 13),
                            Row("A/../B", 1, 1, 1), Row("A_.._B", 1, 1, 2)});
    // Six records for five of the six planned positions. R2 (0.35) and R3 (0.04) share C1 T1 S2,
    // and R3 is the later one, so that position passes with two attempts. C1 T2 S1 gets nothing
    // and stays planned. The two R5 records differ in loss and note but share name and time, hence
    // one file name for different bytes.
    const QList<QPair<QByteArray, TJobPosition>> placed{
        {Record("R1", "10:00:00", "0.02"), {"C1", 1, 1}},
        {Record("R2", "10:05:00", "0.35"), {"C1", 1, 2}},
        {Record("R3", "11:00:00", "0.04"), {"C1", 1, 2}},
        {Record("R4", "10:10:00", "0.27"), {"C1", 1, 3}},
        {Record("R5", "10:20:00", "0.03"), {"A/../B", 1, 1}},
        {Record("R5", "10:20:00", "0.05", "another splice, same name and time"), {"A_.._B", 1, 1}},
    };
    // Keyed by name and position, such as "R2 C1 T1 S2". The name alone would let the second R5
    // overwrite the first.
    QMap<QString, QByteArray> files;
    QList<QByteArray> events;
    for (const auto &[bytes, at] : placed) {
        const TCdtInfo record = ParseRecordText(bytes);
        const QByteArray fileName = RecordFileName(record.Name, record.DateTime);
        archive.Store(bytes, {fileName, QStringLiteral("/rec"), QStringLiteral("pc")});
        TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
        e.record = TJobRecordRef::FromFile(bytes, fileName);
        e.point.position = at;
        events << e.ToBytes();
        files.insert(QString::fromUtf8(record.Name) + QLatin1Char(' ') + at.Text(), bytes);
    }
    // Placed only after each record has been stored, so every event refers to bytes the archive
    // already holds. A placement without its record makes the package fail, as writtenWhole shows.
    StoreJobEvents(archive.Connection(), events);
    return files;
}

// Builds new sources on the archive's connection for each call, so one test can change the job and
// write again. An empty closure means all of them, and an existing target is kept unless replace
// is set. Failures and cancels come out as exceptions, which the tests catch.
TPackageResult Write(TArchive &archive, const QString &target, PackageFormat format = PackageFormat::Package,
                     const TPackageOptions &options = {}, const QString &closure = {}, bool replace = false)
{
    TArchiveJobSource source(archive.Connection());
    TArchiveRecordBytes records(archive.Connection());
    TPackageRequest request{kJob, closure, format, target, replace};
    return WriteAsBuilt(source, records, request, options);
}

// Text of a PDF with its columns kept side by side by -layout; the patterns that look for a loss
// followed by its verdict on one row depend on that. If the tool fails, its message is returned in
// place of the text, so the next search for expected words fails and prints the reason.
QString PdfText(const QString &path)
{
    const TRun run = Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    return run.status == 0 ? QString::fromUtf8(run.out) : QStringLiteral("pdftotext failed: ") + QString::fromUtf8(run.out);
}

// One member of the zip, written by unzip -p to its output without creating a file. The exit
// status is dropped, so a missing member shows up as content that does not match.
QByteArray Unzipped(const QString &zip, const QString &member)
{
    return Run(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member}).out;
}

// The whole package of MakeJob's job, 17 files, in the order FilesUnder sorts them. R2 is there
// although R3 replaced it, since every attempt is delivered. The command-line test states the same
// 17 in its message, so a file added to the package changes both.
const QStringList kPackageFiles{
    QStringLiteral("A_.._B (2).pdf"), QStringLiteral("A_.._B.pdf"), QStringLiteral("C1.pdf"),
    QStringLiteral("MANIFEST.sha256"), QStringLiteral("acceptance.csv"), QStringLiteral("cover.pdf"), QStringLiteral("job.geojson"),
    QStringLiteral("ledger.csv"), QStringLiteral("package-info.txt"),
    QStringLiteral("records/R1_2024-05-01 10-00-00.txt"),
    QStringLiteral("records/R2_2024-05-01 10-05-00.txt"), QStringLiteral("records/R3_2024-05-01 11-00-00.txt"),
    QStringLiteral("records/R4_2024-05-01 10-10-00.txt"), QStringLiteral("records/R5_2024-05-01 10-20-00 (2).txt"),
    QStringLiteral("records/R5_2024-05-01 10-20-00.txt"), QStringLiteral("splice-matrix.csv"),
    QStringLiteral("splice-matrix.xlsx")};

} // namespace

// Each test that needs an archive asks m_backends for a fresh one and fills it with MakeJob, so
// the tests do not depend on each other's order. Only the package test runs on both back ends; the
// others use SQLite. The programs sha256sum, unzip and pdftotext must be installed: without them
// the tests fail, they are not skipped.
class TstAsBuilt : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

private slots:
    // Names from people never leave the package nor name two things.
    void safeNames_data()
    {
        // The three lists run in parallel. Order matters within a row, because the number a name
        // receives depends on the names taken before it.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("sheets");
        QTest::newRow("plain") << QStringList{"C1", "C2"} << QStringList{"C1.pdf", "C2.pdf"} << QStringList{"C1", "C2"};
        // Separators and the colon become underscores and leading dots go: "../x" turns into
        // ".._x" and then "_x", and "C:\y" into "C__y". A name of dots alone leaves nothing to
        // keep, so the file is called "_" and the sheet "Closure".
        QTest::newRow("escapes") << QStringList{"../x", "a/b", "..", "C:\\y"}
                                 << QStringList{"_x.pdf", "a_b.pdf", "_.pdf", "C__y.pdf"}
                                 << QStringList{"_x", "a_b", "Closure", "C__y"};
        // Names that differ only in case count as equal, because some file systems and spreadsheet
        // programs treat them so. "A?B" becomes "A_B", which clashes with "a_b"; number 2 is
        // already taken, so it gets 3.
        QTest::newRow("clash after cleaning, any case") << QStringList{"a/b", "a_b", "A?B"}
                                                         << QStringList{"a_b.pdf", "a_b (2).pdf", "A_B (3).pdf"}
                                                         << QStringList{"a_b", "a_b (2)", "A_B (3)"};
        // Windows keeps CON and NUL for devices, even with an extension, so as files they get an
        // underscore in front; as sheet names they can stay. "Summary" is the other way round:
        // free as a file, but already reserved as a sheet.
        QTest::newRow("reserved") << QStringList{"CON", "nul", "Summary"} << QStringList{"_CON.pdf", "_nul.pdf", "Summary.pdf"}
                                  << QStringList{"CON", "nul", "Summary (2)"};
        // Both names have 80 characters. A file name keeps 60, which still includes the part where
        // they differ. A sheet name may have only 31, where both are all x, so the second is cut
        // to 27 to make room for the four characters of " (2)".
        QTest::newRow("long") << QStringList{QString(40, u'x') + QString(40, u'y'), QString(40, u'x') + QString(40, u'z')}
                              << QStringList{QString(40, u'x') + QString(20, u'y') + ".pdf",
                                             QString(40, u'x') + QString(20, u'z') + ".pdf"}
                              << QStringList{QString(31, u'x'), QString(27, u'x') + " (2)"};
        // Cut for " (2)" inside an emoji (a surrogate pair; a thumb and its
        // skin tone): the workbook could not be written with half of one.
        const QString plug = QString(26, u'x') + QStringLiteral("\U0001F50Cabc");
        // Both names are exactly 31 UTF-16 units long, so the first of each pair fits whole. The
        // second may keep 27 units: for plug that falls inside the surrogate pair, for thumb
        // between the hand and its skin tone. The cut moves back to before the emoji, leaving 26 x
        // or 25 y.
        const QString thumb = QString(25, u'y') + QStringLiteral("\U0001F44D\U0001F3FDab");
        QTest::newRow("cut by whole characters") << QStringList{plug, plug, thumb, thumb}
                                                 << QStringList{plug + ".pdf", plug + " (2).pdf", thumb + ".pdf",
                                                                thumb + " (2).pdf"}
                                                 << QStringList{plug, QString(26, u'x') + " (2)", thumb,
                                                                QString(25, u'y') + " (2)"};
        // U+202E reverses the text after it, so "C", the control and "fdp.exe" would be displayed
        // as "Cexe.pdf". Each such control or line break becomes one underscore.
        QTest::newRow("line breaks and direction controls") << QStringList{"C\u202Efdp.exe", "a\nb", "c\u2066d"}
                                                            << QStringList{"C_fdp.exe.pdf", "a_b.pdf", "c_d.pdf"}
                                                            << QStringList{"C_fdp.exe", "a_b", "c_d"};
    }
    void safeNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, files);
        QFETCH(QStringList, sheets);
        // Files and sheets are numbered separately, since their limits and reserved names differ:
        // the same closure may be "Summary.pdf" and "Summary (2)".
        TUniqueNames fileNames;
        TSheetNames sheetNames;
        // Reserved before any closure takes a name, because the workbook has a Summary sheet of
        // its own.
        sheetNames.Reserve(QStringLiteral("Summary"));
        QStringList gotFiles, gotSheets;
        for (const QString &name : names) {
            // The extension is handed over separately so that a number goes before it, as in "a_b
            // (2).pdf".
            gotFiles << fileNames.Take(name, QStringLiteral(".pdf"));
            gotSheets << sheetNames.Take(name);
        }
        QCOMPARE(gotFiles, files);
        QCOMPARE(gotSheets, sheets);
    }

    // The package as a folder and as a zip: every file the customer
    // expects, the manifest verifies with sha256sum, a changed record
    // fails it, the records are the archive's bytes, the CSV is job
    // status's.
    void package_data()
    {
        ArchiveBackends::AddRows();
    }
    void package()
    {
        QFETCH(QString, backend);
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        TArchive archive(settings);
        const QMap<QString, QByteArray> records = MakeJob(archive);
        QTemporaryDir out;

        // The target's name picks the form: without an extension the package is a folder, while
        // "pkg.zip" further down gives a zip.
        const QString folder = out.filePath(QStringLiteral("pkg"));
        qint64 lastDone = -1, lastTotal = 0;
        TPackageOptions options;
        // Progress must never run backwards, and it must end exactly at its total. As lastDone
        // starts at -1 and lastTotal at 0, the comparison after the call also fails if no progress
        // was reported at all.
        options.progress = [&](qint64 done, qint64 total, const QString &) {
            QVERIFY(done >= lastDone);
            lastDone = done;
            lastTotal = total;
        };
        const TPackageResult result = Write(archive, folder, PackageFormat::Package, options);
        QCOMPARE(lastDone, lastTotal);
        // Six, not five: the replaced attempt R2 counts along with the positions' newest records.
        QCOMPARE(result.records, 6);
        QCOMPARE(FilesUnder(folder), kPackageFiles);
        QCOMPARE(FilesUnder(out.path()).size(), kPackageFiles.size()); // nothing left beside it
        // The keys are those MakeJob composed. The two R5 files show that records sharing a file
        // name keep their own bytes, the second one under a number.
        QCOMPARE(ReadFile(folder + "/records/R2_2024-05-01 10-05-00.txt"), records.value("R2 C1 T1 S2"));
        QCOMPARE(ReadFile(folder + "/records/R5_2024-05-01 10-20-00.txt"), records.value("R5 A/../B T1 S1"));
        QCOMPARE(ReadFile(folder + "/records/R5_2024-05-01 10-20-00 (2).txt"), records.value("R5 A_.._B T1 S1"));
        TArchiveJobSource source(archive.Connection());
        // Compared with the CSV made directly from the same archive, so the package and the job
        // status cannot drift apart in columns or format.
        QCOMPARE(ReadFile(folder + "/splice-matrix.csv"), JobStatusCsv(ReadPositions(source, kJob)));

        TRun check = Run(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("MANIFEST.sha256")}, folder);
        QVERIFY2(check.status == 0, check.out.constData());
        // One OK line for each listed file, 16 of the 17: the manifest cannot contain its own
        // checksum.
        QCOMPARE(check.out.count(": OK\n"), kPackageFiles.size() - 1);
        QByteArray changed = records.value("R4 C1 T1 S3");
        // Turns the loss 0.27 into 0.21. The length stays the same, so only the checksum can
        // reveal the change.
        changed[changed.indexOf("0.27") + 3] = '1';
        WriteBytes(folder + "/records/R4_2024-05-01 10-10-00.txt", changed);
        check = Run(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("MANIFEST.sha256")}, folder);
        // A nonzero status alone would also be seen if the tool had not run, so the output has to
        // name the changed file.
        QVERIFY2(check.status != 0 && check.out.contains("R4_2024-05-01 10-10-00.txt: FAILED"), check.out.constData());

        const QString zip = out.filePath(QStringLiteral("pkg.zip"));
        Write(archive, zip);
        const TRun tested = Run(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
        QVERIFY2(tested.status == 0 && tested.out.contains("No errors detected"), tested.out.constData());
        const QString unpacked = out.filePath(QStringLiteral("unpacked"));
        QVERIFY(QDir().mkpath(unpacked));
        QCOMPARE(Run(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), unpacked}).status, 0);
        QCOMPARE(FilesUnder(unpacked), kPackageFiles);
        check = Run(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("MANIFEST.sha256")}, unpacked);
        QVERIFY2(check.status == 0, check.out.constData());
        // The folder's copy of R4 was altered before the zip was made. The original bytes here
        // show that the zip was filled from the archive and not from the earlier folder.
        QCOMPARE(ReadFile(unpacked + "/records/R4_2024-05-01 10-10-00.txt"), records.value("R4 C1 T1 S3"));
    }

    // Written whole or not at all: a failure or a cancel leaves no half
    // package, and what was at the target stays as it was.
    void writtenWhole()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        TArchive archive(settings);
        MakeJob(archive);
        QTemporaryDir out;
        WriteBytes(out.filePath(QStringLiteral("file")), "a file");
        QVERIFY(QDir().mkpath(out.filePath(QStringLiteral("full"))));
        WriteBytes(out.filePath(QStringLiteral("full/keep.txt")), "kept");
        WriteBytes(out.filePath(QStringLiteral("old.zip")), "the old zip");
        // The state to return to: a plain file, a folder with something in it and an existing zip.
        // It is compared again after the failed and cancelled writes.
        const QStringList before = FilesUnder(out.path());

        // True only if the write throws an EAppError whose message names the target, spelled with
        // the platform's separators, and gives the expected reason. A write that succeeds counts
        // as false.
        const auto fails = [&](const QString &target, const QString &saying, const TPackageOptions &options = {}) {
            try {
                Write(archive, target, PackageFormat::Package, options);
            } catch (const EAppError &e) {
                return e.message().contains(QDir::toNativeSeparators(target)) && e.message().contains(saying);
            }
            return false;
        };
        // The parent of this target is a plain file, so no folder can be created beneath it.
        QVERIFY(fails(out.filePath(QStringLiteral("file/pkg")), QStringLiteral("is not a folder")));
        QVERIFY(fails(out.filePath(QStringLiteral("full")), QStringLiteral("not an empty folder")));
        QVERIFY(fails(out.filePath(QStringLiteral("old.zip")), QStringLiteral("exists")));
        // A part alone keeps a file there too, unless asked to replace it.
        QVERIFY_THROWS_EXCEPTION(EAppError, Write(archive, out.filePath(QStringLiteral("file")), PackageFormat::Csv));
        QCOMPARE(ReadFile(out.filePath(QStringLiteral("file"))), QByteArray("a file"));
        std::atomic<bool> cancel{false};
        TPackageOptions options;
        options.cancel = &cancel;
        // The flag goes up only once more than half of the total is done, so the writer already
        // has output under way that it must clear up. The writer sees the flag through a pointer,
        // so it has to outlive the call.
        options.progress = [&](qint64 done, qint64 total, const QString &) { cancel = done > total / 2; };
        // Replacing is allowed here, which makes this the case where the old zip could be lost. It
        // has to stay until the new one is complete.
        QVERIFY_THROWS_EXCEPTION(EPackageCancelled, Write(archive, out.filePath(QStringLiteral("old.zip")),
                                                          PackageFormat::Package, options, {}, true));
        QVERIFY_THROWS_EXCEPTION(EPackageCancelled, Write(archive, out.filePath(QStringLiteral("new")),
                                                          PackageFormat::Package, options));
        QCOMPARE(FilesUnder(out.path()), before);
        QCOMPARE(ReadFile(out.filePath(QStringLiteral("old.zip"))), QByteArray("the old zip"));
        // FilesUnder sees files only. This listing would also reveal an empty "new" folder or a
        // hidden temporary folder left behind by the cancelled writes.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"file", "full", "old.zip"}));

        // A record placed while the archive was away, not in it yet: the
        // package could not prove it, so none is written, and it is named.
        const QByteArray away = Record("R9", "12:00:00", "0.02");
        TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
        e.record = TJobRecordRef::FromFile(away, RecordFileName("R9", "2024/05/01 12:00:00"));
        e.point.position = {"C1", 2, 1};
        // Only the event is stored, without archive.Store for the record itself, so the job knows
        // R9 by reference while its bytes are absent.
        StoreJobEvents(archive.Connection(), {e.ToBytes()});
        try {
            Write(archive, out.filePath(QStringLiteral("new")));
            QFAIL("a package without one of its records");
        } catch (const EAppError &error) {
            QVERIFY2(error.message().contains(QLatin1String("One record is not in the archive yet"))
                         && error.message().contains(QLatin1String("R9_2024-05-01 12-00-00.txt (C1 T2 S1)")),
                     qPrintable(error.message()));
        }
        QCOMPARE(FilesUnder(out.path()), before);
    }

    // A closure's PDF as the customer reads it, and the PDF of every
    // closure in one file.
    void pdf()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        TArchive archive(settings);
        MakeJob(archive);
        QTemporaryDir out;
        Write(archive, out.filePath(QStringLiteral("pkg")));
        const QString c1 = PdfText(out.filePath(QStringLiteral("pkg/C1.pdf")));
        // The plan has C1's fibres 1, 2, 3 and 13. With twelve fibres to a tube, 13 is 12 + 1, the
        // first fibre of the second tube, hence "T2 orange / blue". "Planned" comes from tray 2,
        // where nothing was placed.
        for (const char *expected : {"Splice matrix - closure C1", "Acceptance limit:", "loss 0.1 dB", "Tray 1", "Tray 2", "K1", "K2", "T1 blue / blue", "T1 blue / orange",
                                     "T2 orange / blue", "2024-05-01 10:00:00", "0.27", "0.04", "Fail", "Pass", "Planned", "Spliced by",
                                     "Checked by", "Date", "2024-05-01", "Page 1 of 1"})
            QVERIFY2(c1.contains(QLatin1String(expected)), qPrintable(QStringLiteral("no \"%1\" in:\n%2").arg(expected, c1)));
        // The fail is the newest attempt's; the re-spliced position passes
        // and counts two attempts.
        QVERIFY2(c1.contains(QRegularExpression(QStringLiteral("0\\.27\\s+Fail"))), qPrintable(c1));
        // The 2 is the attempt count: R2 and R3 were both placed at C1 T1 S2, and the loss shown
        // is that of R3.
        QVERIFY2(c1.contains(QRegularExpression(QStringLiteral("0\\.04\\s+Pass\\s+2\\s"))), qPrintable(c1));
        QVERIFY(!c1.contains(QLatin1String("A/../B")));

        // With the PDF format and no closure given, all closures go into one file. Their headings
        // keep the names as people wrote them; only file and sheet names are cleaned.
        const QString all = out.filePath(QStringLiteral("all.pdf"));
        Write(archive, all, PackageFormat::Pdf);
        const QString text = PdfText(all);
        for (const char *closure : {"closure C1", "closure A/../B", "closure A_.._B"})
            QVERIFY2(text.contains(QLatin1String(closure)), qPrintable(text));
    }

    // The workbook read back: a sheet per closure, fibre colours as fills,
    // numbers and dates as numbers, header frozen, filter buttons.
    void xlsx()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        TArchive archive(settings);
        MakeJob(archive);
        QTemporaryDir out;
        const QString book = out.filePath(QStringLiteral("m.xlsx"));
        Write(archive, book, PackageFormat::Xlsx);
        const QByteArray workbook = Unzipped(book, QStringLiteral("xl/workbook.xml"));
        QRegularExpression sheetName(QStringLiteral("<sheet name=\"([^\"]*)\""));
        QStringList sheets;
        for (const QRegularExpressionMatch &m : sheetName.globalMatch(QString::fromUtf8(workbook)))
            sheets << m.captured(1);
        // Closures come first, under cleaned names, and the Summary sheet last. This order also
        // makes C1 the third sheet, which is why sheet3.xml is read below.
        QCOMPARE(sheets, QStringList({"A_.._B", "A_.._B (2)", "C1", "Summary"}));

        const QString c1 = QString::fromUtf8(Unzipped(book, QStringLiteral("xl/worksheets/sheet3.xml")));
        const QString styles = QString::fromUtf8(Unzipped(book, QStringLiteral("xl/styles.xml")));
        QVERIFY2(c1.contains(QLatin1String("<pane ySplit=\"1\"")), qPrintable(c1));
        // The header in row 1 and C1's four positions in rows 2 to 5, across the 19 columns A to
        // S.
        QVERIFY2(c1.contains(QLatin1String("<autoFilter ref=\"A1:S5\"")), qPrintable(c1));
        // Row 4 is C1 T1 S3: the loss 0.27 a number, the verdict a string.
        const QRegularExpression loss(QStringLiteral("<c r=\"M4\" s=\"(\\d+)\"><v>0.27</v></c>"));
        QVERIFY2(loss.match(c1).hasMatch(), qPrintable(c1));
        QVERIFY2(c1.contains(QRegularExpression(QStringLiteral("<c r=\"O4\" s=\"\\d+\" t=\"inlineStr\"><is><t>Fail</t>"))),
                 qPrintable(c1));
        // Spreadsheets count dates in days: 2024-05-01 is day 45413, and R1's time of 10:00 is
        // 10/24 of a day, 0.41666 and so on. The pattern stops there to leave the last digits
        // open.
        QVERIFY2(c1.contains(QRegularExpression(QStringLiteral("<c r=\"S2\" s=\"\\d+\"><v>45413.41666"))), qPrintable(c1));
        // Fibre 2's colour, orange, fills its cell.
        QVERIFY2(c1.contains(QRegularExpression(QStringLiteral("<c r=\"G3\" s=\"\\d+\" t=\"inlineStr\"><is><t>orange</t>"))),
                 qPrintable(c1));
        QVERIFY2(styles.contains(QLatin1String("<fgColor rgb=\"FFF28C28\"/>")), qPrintable(styles));

        // A loss written "nan" (or "inf") reads as a double, but is none a
        // spreadsheet holds (it would show 0 beside "Unknown"): the text as
        // written.
        const QByteArray nan = Record("R9", "12:00:00", "nan");
        const QByteArray fileName = RecordFileName("R9", "2024/05/01 12:00:00");
        archive.Store(nan, {fileName, QStringLiteral("/rec"), QStringLiteral("pc")});
        TJobEvent e = NewJobEvent(JobEventKind::Place, kJob, NewJobKey());
        e.record = TJobRecordRef::FromFile(nan, fileName);
        // C1's last position, still planned until now, which is row 5 of its sheet.
        e.point.position = {QStringLiteral("C1"), 2, 1};
        StoreJobEvents(archive.Connection(), {e.ToBytes()});
        // Replacing has to be allowed, since the first workbook is still at this path. No closure
        // was added, so C1 is again sheet 3.
        Write(archive, book, PackageFormat::Xlsx, {}, {}, true);
        const QString again = QString::fromUtf8(Unzipped(book, QStringLiteral("xl/worksheets/sheet3.xml")));
        // The style is optional in this pattern; what matters is that the cell is an inline string
        // and not a number.
        QVERIFY2(again.contains(QRegularExpression(QStringLiteral("<c r=\"M5\"( s=\"\\d+\")? t=\"inlineStr\"><is><t>nan</t>"))),
                 qPrintable(again.mid(again.indexOf(QLatin1String("<row r=\"5\"")), 600)));
    }

    // The command line: each format, one closure, and the exit statuses.
    void cli()
    {
        IsolatedHome home;
        home.writeIni(kNoPacing);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        // The commands run as processes of their own and find the archive through these saved
        // settings, inside the isolated home.
        settings.Save();
        {
            // Kept in a block of its own so that this connection is closed before the commands
            // open the same SQLite file.
            TArchive archive(settings);
            MakeJob(archive);
        }
        QTemporaryDir out;
        const auto said = [](const CliResult &r) {
            return QByteArray("status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err);
        };
        const QString zip = out.filePath(QStringLiteral("j.zip"));
        CliResult r = RunCli({"job", "export", "J", "--format", "package", "--out", zip});
        QVERIFY2(r.status == 0 && r.out.contains("17 files, 3 closures, 6 record files"), said(r));
        // A manifest line is the checksum, two spaces and the path, the form sha256sum -c reads.
        // Paths are relative to the package, so it can be checked wherever it is unpacked.
        QVERIFY(Unzipped(zip, QStringLiteral("MANIFEST.sha256")).contains("  records/R1_2024-05-01 10-00-00.txt\n"));

        const QString pdf = out.filePath(QStringLiteral("c1.pdf"));
        r = RunCli({"job", "export", "J", "--format", "pdf", "--closure", "C1", "--out", pdf});
        QVERIFY2(r.status == 0, said(r));
        const QString text = PdfText(pdf);
        QVERIFY2(text.contains(QLatin1String("closure C1")) && !text.contains(QLatin1String("closure A")), qPrintable(text));

        const QString csv = out.filePath(QStringLiteral("c1.csv"));
        r = RunCli({"job", "export", "J", "--format", "csv", "--closure", "C1", "--out", csv});
        QVERIFY2(r.status == 0, said(r));
        // Both commands are limited to the same closure and must give the same bytes.
        QCOMPARE(ReadFile(csv), RunCli({"job", "status", "J", "--closure", "C1", "--format", "csv"}).out);
        r = RunCli({"job", "export", "J", "--format", "xlsx", "--out", out.filePath(QStringLiteral("j.xlsx"))});
        QVERIFY2(r.status == 0 && QFileInfo(out.filePath(QStringLiteral("j.xlsx"))).size() > 0, said(r));

        // "--out pkg/" is the folder pkg, written as a package of its own.
        r = RunCli({"job", "export", "J", "--out", out.filePath(QStringLiteral("pkg")) + "/"});
        QVERIFY2(r.status == 0, said(r));
        // No --format was given, so this also checks that a full package is the default.
        QCOMPARE(FilesUnder(out.filePath(QStringLiteral("pkg"))), kPackageFiles);

        // Status 2 means the command line itself is wrong, here an unknown format and then a
        // missing --out. Status 1, further down, means a well-formed command that could not be
        // carried out, for an unknown job or closure.
        r = RunCli({"job", "export", "J", "--format", "docx", "--out", zip});
        QVERIFY2(r.status == 2 && r.err.contains("--format"), said(r));
        r = RunCli({"job", "export", "J"});
        QVERIFY2(r.status == 2 && r.err.contains("--out"), said(r));
        r = RunCli({"job", "export", "Nope", "--out", out.filePath(QStringLiteral("n.zip"))});
        QVERIFY2(r.status == 1 && r.err.contains("Nope"), said(r));
        r = RunCli({"job", "export", "J", "--closure", "C9", "--out", out.filePath(QStringLiteral("n"))});
        QVERIFY2(r.status == 1 && r.err.contains("no closure \"C9\""), said(r));
        // The two commands that failed with status 1 must not have left even an empty target.
        QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("n.zip"))) && !QFileInfo::exists(out.filePath(QStringLiteral("n"))));
    }
};

// Supplies main and runs the private slots as tests. The moc file has to be included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TstAsBuilt)
#include "tst_asbuilt.moc"
