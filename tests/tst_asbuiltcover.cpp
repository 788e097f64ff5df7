// The package's cover sheet and its draft or final state, as a project
// manager meets them: a job made, planned from a file, given a customer and
// a reference and placed into by the command line, on an SQLite file and a
// real PostgreSQL server started once for this program; its package's
// cover.pdf and closure PDFs read through `pdftotext` page by page (a
// draft's line on every page, "Page i of n" counted), package-info.txt,
// `job export --final` refused with its exit status and nothing written; a
// complete job's final package; the exceptions counted into the draft line;
// a version-8 archive upgraded; on a server, a crew that may import plans
// but not name the customer; the window's dialog and export.
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSchema.h"
#include "ArchiveSupport.h"
#include "AsBuiltExport.h"
#include "CommandLineSupport.h"
#include "JobAdmin.h"
#include "JobAdminActions.h"
#include "JobMenu.h"
#include "JobStore.h"
#include "PackageContent.h"
#include "PackageExceptions.h"
#include "PgServer.h"
#include "TFrmJobCustomer.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray Said(const CliResult &r)
{
    return "status " + QByteArray::number(r.status) + "\nout: " + r.out + "\nerr: " + r.err;
}

QString WriteRecord(const QString &dir, const QByteArray &name, const QByteArray &dateTime, const QByteArray &loss)
{
    const QString path = dir + QLatin1Char('/') + QString::fromUtf8(RecordFileName(name, dateTime));
    WriteBytes(path, RecordBytes(name, dateTime, Params({{"EstimationLoss", loss}})));
    return path;
}

// The pages of a PDF as pdftotext reads them (it ends each with a form feed).
QStringList PdfPages(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {QStringLiteral("pdftotext failed on %1: %2").arg(path, QString::fromUtf8(p.readAllStandardError()))};
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Every page says `draft` and "Page i of n"; the pages' text joined.
QString CheckedPages(const QString &path, const QString &draft, int atLeast)
{
    const QStringList pages = PdfPages(path);
    if (pages.size() < atLeast)
        return QStringLiteral("only %1 pages in %2").arg(pages.size()).arg(path);
    for (int i = 0; i < pages.size(); ++i) {
        const QString page = pages.at(i);
        if (!page.contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size())))
            return QStringLiteral("%1, page %2 is not numbered of %3:\n%4").arg(path).arg(i + 1).arg(pages.size()).arg(page);
        if (draft.isEmpty() ? page.contains(QLatin1String("Draft")) : !page.contains(draft))
            return QStringLiteral("%1, page %2 %3 \"%4\":\n%5")
                .arg(path)
                .arg(i + 1)
                .arg(draft.isEmpty() ? QStringLiteral("says") : QStringLiteral("lacks"), draft.isEmpty() ? QStringLiteral("Draft") : draft, page);
    }
    return pages.join(QLatin1Char('\n'));
}

QString Text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each of `wanted` in `text`, else the first missing and the text.
QString Missing(const QString &text, const QStringList &wanted)
{
    for (const QString &w : wanted)
        if (!text.contains(w))
            return QStringLiteral("\"%1\" missing from:\n%2").arg(w, text);
    return {};
}

TPositionState State(int slot, PositionStatus status)
{
    TPositionState s;
    s.position = {QStringLiteral("C1"), 1, slot};
    s.status = status;
    return s;
}

TPositionOtdr Figure(int nm, std::optional<double> aToB, std::optional<double> bToA, TOtdrVerdict verdict)
{
    TPositionOtdr f;
    f.wavelengthNm = nm;
    f.aToBDb = aToB;
    f.bToADb = bToA;
    if (aToB && bToA)
        f.averageDb = (*aToB + *bToA) / 2;
    f.limitDb = 0.1;
    f.verdict = verdict;
    return f;
}

} // namespace

class TstAsBuiltCover : public QObject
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

    // What keeps a package from being final, counted a kind at a time,
    // each position once per kind; passed, express and spare positions
    // and OTDR figures within the limit keep none.
    void draftLine_data()
    {
        QTest::addColumn<QList<TPositionState>>("states");
        QTest::addColumn<QList<QList<TPositionOtdr>>>("otdr"); // by state, in order
        QTest::addColumn<QString>("draft");
        const TPositionOtdr pass = Figure(1310, 0.05, 0.07, TOtdrVerdict::Pass);
        const TPositionOtdr fail = Figure(1310, 0.2, 0.3, TOtdrVerdict::Fail);
        const TPositionOtdr suspect = Figure(1550, 0.3, std::nullopt, TOtdrVerdict::AToBOnly);
        const TPositionOtdr oneWayLow = Figure(1550, 0.05, std::nullopt, TOtdrVerdict::AToBOnly);
        QTest::newRow("complete") << QList<TPositionState>{State(1, PositionStatus::Pass), State(2, PositionStatus::Express),
                                                            State(3, PositionStatus::Spare)}
                                  << QList<QList<TPositionOtdr>>{{pass, oneWayLow}, {}, {}} << QString();
        QTest::newRow("statuses") << QList<TPositionState>{State(1, PositionStatus::Planned), State(2, PositionStatus::Planned),
                                                            State(3, PositionStatus::Fail), State(4, PositionStatus::Unknown),
                                                            State(5, PositionStatus::Extra), State(6, PositionStatus::Dead)}
                                  << QList<QList<TPositionOtdr>>{}
                                  << QStringLiteral("Draft: 2 positions not done, 1 failing, 1 unknown, 1 extra");
        QTest::newRow("otdr") << QList<TPositionState>{State(1, PositionStatus::Pass), State(2, PositionStatus::Fail)}
                              << QList<QList<TPositionOtdr>>{{fail, suspect}, {suspect, Figure(1625, 0.4, std::nullopt, TOtdrVerdict::AToBOnly)}}
                              << QStringLiteral("Draft: 1 position failing, 1 OTDR failing, 2 OTDR suspect");
    }
    void draftLine()
    {
        QFETCH(QList<TPositionState>, states);
        QFETCH(QList<QList<TPositionOtdr>>, otdr);
        QFETCH(QString, draft);
        TMatrixOtdr figures;
        for (qsizetype i = 0; i < otdr.size(); ++i)
            figures.byPosition.insert(states.at(i).position, otdr.at(i));
        const QList<TPackageException> exceptions = PackageExceptions(states, figures);
        QCOMPARE(PackageDraftText(exceptions), draft);
        if (draft.isEmpty())
            CheckPackageFinal(QStringLiteral("J"), exceptions);
        else
            QVERIFY_THROWS_EXCEPTION(EAppError, CheckPackageFinal(QStringLiteral("J"), exceptions));
    }

    // A job half done: its cover names everything it should, over pages
    // numbered "of n", each saying it is a draft as every closure page
    // does; the command warns (exit 0); --final is refused, listing the
    // exceptions, and writes nothing. The same job completed (the rest
    // planned away) gives a final package, cover first in its zip.
    void draftAndFinal_data() { ArchiveBackends::AddRows(); }
    void draftAndFinal()
    {
        IsolatedHome home;
        TArchiveSettings settings;
        QVERIFY(fresh(home, settings));
        QTemporaryDir dir;
        const QString plan = dir.filePath(QStringLiteral("north-ring plan.csv"));
        QByteArray rows = "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\n"
                          "C1,1,1,K1,1,K2,1\nC1,1,2,K1,2,K2,2\nC1,1,3,K1,3,K2,3\n";
        // A closure of 60 positions: its PDF and the cover's exceptions run
        // over more than a page.
        for (int n = 1; n <= 60; ++n)
            rows += QStringLiteral("C2,%1,%2,K3,%3,K4,%3\n").arg((n - 1) / 12 + 1).arg((n - 1) % 12 + 1).arg(n).toUtf8();
        WriteBytes(plan, rows);
        const QByteArray planSha = QCryptographicHash::hash(rows, QCryptographicHash::Sha256).toHex();
        for (const QStringList &command :
             {QStringList{"job", "new", "J", "--limit-loss", "0.1"}, QStringList{"job", "plan", "J", plan},
              QStringList{"job", "set", "J", "--customer", "Acme Fibre Networks", "--reference", "PO-4711"},
              QStringList{"job", "set", "J", "--limit-loss", "0.08"},
              QStringList{"job", "closure", "J", "C1", "--location", "Main St 4", "--lat", "51.5", "--lon", "-0.12",
                          "--distance", "1200"},
              QStringList{"job", "place", "J", "--closure", "C1", "--tray", "1", "--slot", "1", "--technician", "anna",
                          "--splicer", "S-7", WriteRecord(dir.path(), "R1", "2024/05/01 10:00:00", "0.02")},
              QStringList{"job", "place", "J", "--closure", "C1", "--tray", "1", "--slot", "2", "--technician", "bert",
                          "--splicer", "S-9", WriteRecord(dir.path(), "R2", "2024/05/03 15:30:00", "0.35")}}) {
            const CliResult r = RunCli(command);
            QVERIFY2(r.status == 0, Said(r) + "\n" + command.join(' ').toUtf8());
        }
        CliResult r = RunCli({"job", "status", "J"});
        QVERIFY2(r.out.contains("For customer Acme Fibre Networks, reference PO-4711\n"), Said(r));

        const QString draft = QStringLiteral("Draft: 61 positions not done, 1 failing");
        const QString pkg = dir.filePath(QStringLiteral("pkg"));
        r = RunCli({"job", "export", "J", "--out", pkg});
        QVERIFY2(r.status == 0 && r.err.contains("warning: the job J is not complete: " + draft.toUtf8()), Said(r));
        QVERIFY(Text(pkg + QStringLiteral("/MANIFEST.sha256")).contains(QLatin1String("  cover.pdf\n")));
        const QString cover = CheckedPages(pkg + QStringLiteral("/cover.pdf"), draft, 2);
        const QString missing = Missing(
            cover, {QStringLiteral("As-built package - job J"), QStringLiteral("Acme Fibre Networks"),
                    QStringLiteral("PO-4711"), QStringLiteral("north-ring plan.csv"), QString::fromLatin1(planSha),
                    QStringLiteral("first attempt 2024-05-0"), QStringLiteral("last attempt 2024-05-0"),
                    QStringLiteral("loss 0.08 dB"), QStringLiteral("(was loss 0.1 dB)"), QStringLiteral("TIA-598"),
                    QStringLiteral("Main St 4"), QStringLiteral("51.500000, -0.120000"), QStringLiteral("1200 m"),
                    QStringLiteral("1 of 3"), QStringLiteral("0 of 60"), QStringLiteral("C1 T1 S2"),
                    QStringLiteral("failing"), QStringLiteral("C2 T5 S12"), QStringLiteral("not done"),
                    QStringLiteral("anna, bert"), QStringLiteral("S-7, S-9"), QStringLiteral("Accepted for the customer")});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(!cover.contains(QLatin1String("C1 T1 S1 ")), qPrintable(cover)); // a pass is no exception
        const QString c2 = CheckedPages(pkg + QStringLiteral("/C2.pdf"), draft, 2);
        QVERIFY2(!c2.startsWith(QLatin1String("only ")) && !c2.contains(QLatin1String(", page ")), qPrintable(c2));
        const QString c1 = CheckedPages(pkg + QStringLiteral("/C1.pdf"), draft, 1);
        QVERIFY2(c1.contains(QLatin1String("Splice matrix - closure C1")), qPrintable(c1));
        const QString info = Text(pkg + QStringLiteral("/package-info.txt"));
        QVERIFY2(info.contains(QStringLiteral("status: %1\n").arg(draft))
                     && info.contains(QLatin1String("customer: Acme Fibre Networks\n")),
                 qPrintable(info));

        // --final: refused, naming what is open; nothing written.
        const QString refused = dir.filePath(QStringLiteral("final.zip"));
        r = RunCli({"job", "export", "J", "--final", "--out", refused});
        QVERIFY2(r.status == 1 && r.err.contains("not complete") && r.err.contains(draft.mid(7).toUtf8())
                     && r.err.contains("C1 T1 S2: failing (K1 F2 - K2 F2)") && r.err.contains("C1 T1 S3: not done")
                     && r.err.contains("... and 12 more"),
                 Said(r));
        QVERIFY(!QFileInfo::exists(refused));

        // Completed: the fail spliced again, the rest planned away.
        rows = "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type\n"
               "C1,1,1,K1,1,K2,1,splice\nC1,1,2,K1,2,K2,2,splice\nC1,1,3,K1,3,K2,3,spare\n";
        WriteBytes(plan, rows);
        for (const QStringList &command :
             {QStringList{"job", "plan", "J", plan},
              QStringList{"job", "place", "J", "--closure", "C1", "--tray", "1", "--slot", "2",
                          WriteRecord(dir.path(), "R3", "2024/05/04 09:00:00", "0.03")}}) {
            r = RunCli(command);
            QVERIFY2(r.status == 0, Said(r));
        }
        const QString zip = dir.filePath(QStringLiteral("final.zip"));
        r = RunCli({"job", "export", "J", "--final", "--out", zip});
        QVERIFY2(r.status == 0 && !r.err.contains("warning"), Said(r));
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-o"), QStringLiteral("-q"), zip, QStringLiteral("-d"),
                                              dir.filePath(QStringLiteral("final"))});
        QVERIFY(unzip.waitForFinished(30000) && unzip.exitCode() == 0);
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
        QVERIFY(unzip.waitForFinished(30000));
        QByteArrayList entries = unzip.readAllStandardOutput().split('\n');
        entries.removeIf([](const QByteArray &entry) { return entry.endsWith('/'); }); // folders come first
        QCOMPARE(entries.value(0), QByteArray("cover.pdf"));
        const QString finalCover = CheckedPages(dir.filePath(QStringLiteral("final/cover.pdf")), {}, 1);
        QVERIFY2(finalCover.contains(QLatin1String("Final: every position to splice is done and passes."))
                     && finalCover.contains(QLatin1String("None: every position to splice is done and passes.")),
                 qPrintable(finalCover));
        const QString finalC1 = CheckedPages(dir.filePath(QStringLiteral("final/C1.pdf")), {}, 1);
        QVERIFY2(!finalC1.contains(QLatin1String(", page ")), qPrintable(finalC1));
        QVERIFY(Text(dir.filePath(QStringLiteral("final/package-info.txt"))).contains(QLatin1String("status: final\n")));
    }

    // A version-8 archive takes the new fields empty, keeps its changes of
    // limits, and its server's trigger applies both the old kinds and the
    // new one.
    void upgradeFromEighthVersion_data() { ArchiveBackends::AddRows(); }
    void upgradeFromEighthVersion()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        {
            TArchiveConnection c(settings);
            UpgradeArchiveSchema(c, 8);
            QCOMPARE(ArchiveSchemaVersion(c), 8);
            c.Exec(QStringLiteral("INSERT INTO jobs (name, limit_loss, limit_angle, created_by, created_pc, "
                                  "created_at_ms) VALUES ('J', 0.1, NULL, 'a', 'pc', 1)"));
            c.Exec(QStringLiteral("INSERT INTO job_admin_events (job_id, kind, old_name, new_name, old_limit_loss, "
                                  "limit_loss, changed_by, changed_pc, changed_at_ms) SELECT id, 'limit', 'J', '', "
                                  "0.1, 0.05, 'eve', 'pc', 2 FROM jobs"));
        }
        TArchive archive(settings);
        QCOMPARE(archive.Status().schemaVersion, kArchiveSchemaVersion);
        TJobAdmin admin(archive.Connection());
        TJobCover cover = admin.Cover(QStringLiteral("J"));
        QVERIFY(cover.customer.isEmpty() && cover.reference.isEmpty() && cover.plan.IsEmpty());
        QCOMPARE(cover.limitChanges.size(), 1);
        QVERIFY2(cover.limitChanges.first().endsWith(QLatin1String(" by eve: loss 0.05 dB (was loss 0.1 dB)")),
                 qPrintable(cover.limitChanges.first()));
        admin.SetCustomer(QStringLiteral("J"), QStringLiteral("Acme"), QStringLiteral("PO-1"));
        admin.SetLimits(QStringLiteral("J"), TLimitEdit(std::in_place, 0.2), std::nullopt);
        admin.Rename(QStringLiteral("J"), QStringLiteral("J2"));
        cover = admin.Cover(QStringLiteral("J2"));
        QCOMPARE(cover.customer, QStringLiteral("Acme"));
        QCOMPARE(cover.reference, QStringLiteral("PO-1"));
        QCOMPARE(cover.limitChanges.size(), 2);
        QCOMPARE(admin.LimitsInForce(QStringLiteral("J2")).after.loss, std::optional<double>(0.2));
    }

    // The README's grants on a server: a crew that imports plans keeps the
    // plan file with the job, but may not name the customer or reference
    // (neither by the command nor by an entry of its own); the office may,
    // and the server keeps who did.
    void crewAndOffice()
    {
        PgServer *server = m_backends.Server();
        QVERIFY(server);
        const QStringList archiveBlocks = ReadmeSqlBlocks(QStringLiteral("Archive"));
        const QStringList jobBlocks = ReadmeSqlBlocks(QStringLiteral("Jobs"));
        QVERIFY(archiveBlocks.size() == 2 && !jobBlocks.isEmpty());
        QString failed = RunPsql(*server, server->superuser(), QStringLiteral("postgres"), archiveBlocks.first());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTemporaryDir dir;
        TArchiveSettings office =
            ServerArchiveSettings(*server, QStringLiteral("splices"), dir.filePath(QStringLiteral("office.sqlite")));
        office.user = QStringLiteral("office");
        {
            TArchive archive(office);
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
        }
        // The crews' grants, those for making jobs and importing plans too.
        failed = RunPsql(*server, QStringLiteral("office"), QStringLiteral("splices"),
                         archiveBlocks.at(1) + jobBlocks.first());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        IsolatedHome home;
        TArchiveSettings anna = office;
        anna.user = QStringLiteral("anna");
        anna.sqliteFile = dir.filePath(QStringLiteral("anna.sqlite"));
        anna.Save();
        const QString plan = dir.filePath(QStringLiteral("plan.csv"));
        const QByteArray rows = "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\nC1,1,1,K1,1,K2,1\n";
        WriteBytes(plan, rows);
        CliResult r = RunCli({"job", "plan", "J", plan});
        QVERIFY2(r.status == 0, Said(r));
        for (const char *option : {"--customer", "--reference"}) {
            r = RunCli({"job", "set", "J", option, "Someone"});
            QVERIFY2(r.status == 1 && r.err.contains("customer or reference of a job are the office's;")
                         && r.err.contains("as user \"anna\" may place and read only"),
                     Said(r));
        }
        {
            TArchive archive(anna);
            QVERIFY_THROWS_EXCEPTION(EAppError, archive.Connection().Exec(QStringLiteral(
                                                    "INSERT INTO job_admin_events (job_id, kind, old_name, new_name, "
                                                    "changed_by, changed_pc, changed_at_ms, customer) SELECT id, "
                                                    "'customer', '', '', '', '', 1, 'Someone' FROM jobs")));
            // Nor around the ledger, with the UPDATE a plan's import needs.
            for (const char *set : {"customer = 'Someone'", "limit_loss = 9", "name = 'K'", "retired_at_ms = 1"})
                QVERIFY_THROWS_EXCEPTION(EAppError, archive.Connection().Exec(
                                                        QStringLiteral("UPDATE jobs SET %1").arg(QLatin1String(set))));
            archive.Connection().Exec(QStringLiteral("UPDATE jobs SET plan_file_name = plan_file_name"));
        }

        TArchive archive(office);
        TJobAdmin admin(archive.Connection());
        admin.SetCustomer(QStringLiteral("J"), QStringLiteral("Acme"), QStringLiteral("PO-1"));
        const TJobCustomerChange change = admin.SetCustomer(QStringLiteral("J"), std::nullopt, QStringLiteral("PO-2"));
        QCOMPARE(change.customer, QStringLiteral("Acme"));
        QCOMPARE(change.oldReference, QStringLiteral("PO-1"));
        const TJobCover cover = admin.Cover(QStringLiteral("J"));
        QCOMPARE(cover.customer, QStringLiteral("Acme"));
        QCOMPARE(cover.reference, QStringLiteral("PO-2"));
        QCOMPARE(cover.plan.name, QStringLiteral("plan.csv"));
        QCOMPARE(cover.plan.sha256Hex, QCryptographicHash::hash(rows, QCryptographicHash::Sha256).toHex());
        QVERIFY(cover.plan.modifiedMs.has_value());
        // What it was before, and who: the server's, whatever the PC sent.
        QSqlQuery last = archive.Connection().Exec(QStringLiteral(
            "SELECT old_customer, old_reference, db_user FROM job_admin_events ORDER BY id DESC LIMIT 1"));
        QVERIFY(last.next());
        QCOMPARE(last.value(0).toString(), QStringLiteral("Acme"));
        QCOMPARE(last.value(1).toString(), QStringLiteral("PO-1"));
        QCOMPARE(last.value(2).toString(), QStringLiteral("office"));
        last.finish();
        r = RunCli({"job", "status", "J"});
        QVERIFY2(r.out.contains("For customer Acme, reference PO-2\n"), Said(r));
    }

    // The Job menu's "Customer and reference...": its dialog filled with
    // what the job has, and what it gathers stored.
    void fromTheWindow()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        WindowFixture f;
        settings.Save();
        TFrmMain window(f.folders());
        TJobMenu &jobs = *window.JobMenu;
        TJobAdminActions &admin = *jobs.Admin();
        jobs.CreateJob(QStringLiteral("J"), {});
        emit jobs.MIJob->aboutToShow();
        QVERIFY(admin.MIJobCustomer->isEnabled() && jobs.MIJob->actions().contains(admin.MIJobCustomer));
        admin.SetCustomer(QStringLiteral("  Acme  "), QStringLiteral("PO-9"));
        TJobCover cover;
        {
            TArchive archive(settings);
            cover = TJobAdmin(archive.Connection()).Cover(QStringLiteral("J"));
        }
        QCOMPARE(cover.customer, QStringLiteral("Acme"));
        TFrmJobCustomer dialog(QStringLiteral("J"), cover.customer, cover.reference);
        QCOMPARE(dialog.EdtReference->text(), QStringLiteral("PO-9"));
        dialog.EdtCustomer->setText(QStringLiteral(" Acme Fibre "));
        QCOMPARE(dialog.Customer(), QStringLiteral("Acme Fibre"));

        // The window's export: a draft says so in its result; a final one
        // of this job is refused, nothing written.
        {
            TArchive archive(settings);
            TJobStore(archive.Connection())
                .ImportPlan(QStringLiteral("J"), {{{QStringLiteral("C1"), 1, 1},
                                                   {QStringLiteral("K1"), 1, QStringLiteral("K2"), 1},
                                                   PlanType::Splice}});
        }
        QTemporaryDir out;
        TPackageRequest request{QStringLiteral("J"), {}, PackageFormat::Package, out.filePath(QStringLiteral("J.zip"))};
        const std::optional<TPackageResult> written = TAsBuiltExport::Write(&window, settings, request);
        QVERIFY(written);
        const QString said = TAsBuiltExport::ResultText(request, *written);
        QVERIFY2(said.contains(QLatin1String("It is a draft, and says so on every page: Draft: 1 position not done.")),
                 qPrintable(said));
        request.final = true;
        request.target = out.filePath(QStringLiteral("final.zip"));
        try {
            TAsBuiltExport::Write(&window, settings, request);
            QFAIL("a final package of a job not complete was written");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().contains(QLatin1String("C1 T1 S1: not done")), qPrintable(e.message()));
        }
        QVERIFY(!QFileInfo::exists(request.target));
        QVERIFY2(f.errors.messages.isEmpty(), qPrintable(f.errors.messages.join('\n')));
    }
};

QTEST_MAIN(TstAsBuiltCover)
#include "tst_asbuiltcover.moc"
