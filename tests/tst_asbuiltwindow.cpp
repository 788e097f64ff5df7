// "Export as-built package(&A)..." in the real window: under "Job(&J)",
// usable once a job is open; the package written off the window's thread
// with the progress dialog; a failure named with its path, nothing left;
// a placement waiting in this PC's queue stops it, named.
#include "Archive.h"
#include "ArchiveQueue.h"
#include "ArchiveSupport.h"
#include "AsBuiltExport.h"
#include "JobEvent.h"
#include "JobMenu.h"
#include "JobStore.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QMenu>
#include <QtTest>

// Checks the as-built export against a SQLite archive, calling TAsBuiltExport::Write directly with
// its target already chosen. Each test takes fresh settings from the shared m_backends, seeds job
// "J" through its own short-lived TArchive, then exports into a temporary folder. Failures are
// expected as EAppError thrown to the caller, so both tests catch it and compare the message.
class TstAsBuiltWindow : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

private slots:
    void exportFromTheMenu()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        WindowFixture f;
        // The window is constructed from folders alone, so the archive settings have to be saved
        // before it is built for it to find job "J".
        settings.Save();
        {
            TArchive archive(settings);
            TJobStore store(archive.Connection());
            store.CreateJob(QStringLiteral("J"), {});
            // One splice position in closure C1, which is why the package must report exactly one
            // closure.
            store.ImportPlan(QStringLiteral("J"), {{{"C1", 1, 1}, {"K1", 1, "K2", 1}, PlanType::Splice}});
        }
        TFrmMain window(f.folders());
        TJobMenu &jobs = *window.JobMenu;
        QCOMPARE(jobs.MIExportPackage->text(), QStringLiteral("Export as-built package(&A)..."));
        QVERIFY(jobs.MIJob->actions().contains(jobs.MIExportPackage));
        QVERIFY(!jobs.MIExportPackage->isEnabled()); // no job open
        jobs.Open(QStringLiteral("J"));
        QVERIFY(jobs.MIExportPackage->isEnabled());

        QTemporaryDir out;
        TPackageRequest request{QStringLiteral("J"), {}, PackageFormat::Package, out.filePath(QStringLiteral("J.zip"))};
        const std::optional<TPackageResult> result = TAsBuiltExport::Write(&window, settings, request);
        QVERIFY(result && result->closures == 1);
        QVERIFY(QFileInfo(request.target).size() > 0);

        WriteBytes(out.filePath(QStringLiteral("file")), "a file");
        // "file" is a regular file, so nothing can be created beneath it whatever the user's
        // rights; the failure holds for root too.
        request.target = out.filePath(QStringLiteral("file/J"));
        try {
            TAsBuiltExport::Write(&window, settings, request);
            QFAIL("wrote into a file");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("The as-built package %1 was not written").arg(request.target)),
                     qPrintable(e.message()));
        }
        // Hidden entries are listed as well, so a leftover temporary dotfile would fail the
        // comparison.
        QStringList left = QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The sort is case-sensitive, which puts "J.zip" before "file".
        left.sort();
        QCOMPARE(left, QStringList({"J.zip", "file"}));
        QVERIFY2(f.errors.messages.isEmpty(), qPrintable(f.errors.messages.join('\n')));
    }

    void exportStopsWhileQueued()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        {
            TArchive archive(settings);
            // The job exists in the archive, so the export cannot fail merely because "J" is
            // missing.
            TJobStore(archive.Connection()).CreateJob(QStringLiteral("J"), {});
        }
        const QByteArray record = RecordBytes("R1", "2024/05/01 10:00:00");
        TJobEvent e = NewJobEvent(JobEventKind::Place, QStringLiteral("J"), NewJobKey());
        e.record = TJobRecordRef::FromFile(record, RecordFileName("R1", "2024/05/01 10:00:00"));
        e.point.position = {QStringLiteral("C1"), 1, 1};
        // The placement goes into the queue only and is not written to the archive.
        TArchiveQueue(settings).Append({TArchiveInput{{}, {}, 0, e.ToBytes()}});
        QWidget parent;
        QTemporaryDir out;
        const TPackageRequest request{QStringLiteral("J"), {}, PackageFormat::Package, out.filePath(QStringLiteral("J.zip"))};
        try {
            TAsBuiltExport::Write(&parent, settings, request);
            QFAIL("exported while a placement waits");
        } catch (const EAppError &error) {
            // Slashes and colons of the date-time become hyphens in the file name, and position
            // {C1, 1, 1} reads as C1 T1 S1.
            QVERIFY2(error.message().contains(QLatin1String("place R1_2024-05-01 10-00-00.txt at C1 T1 S1")),
                     qPrintable(error.message()));
        }
        QVERIFY(!QFileInfo::exists(request.target));
    }
};

QTEST_MAIN(TstAsBuiltWindow)
#include "tst_asbuiltwindow.moc"
