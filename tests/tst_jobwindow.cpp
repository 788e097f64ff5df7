// Jobs from the real window, on both back ends: the "Job(&J)" menu after
// "Report(&R)" (saying that jobs need the archive while it is off), a job
// made and its plan imported, every record a transfer saves placed at the
// position the status bar shows, the status view with its rework list, the
// records table's selection placed and unplaced, and undo.
#include "AppError.h"
#include "Archive.h"
#include "ArchiveSupport.h"
#include "ArchiveWriter.h"
#include "ArchiveJobSource.h"
#include "JobDialogs.h"
#include "JobMenu.h"
#include "JobStatusModel.h"
#include "ReportMenu.h"
#include "TFrmJobStatus.h"
#include "TFrmRecordsTable.h"
#include "TestSupport.h"
#include "UMain.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableView>
#include <QtTest>

namespace {

SpliceRecord Splice(int n, const QByteArray &loss)
{
    const QByteArray name = "W" + QByteArray::number(n);
    const QByteArray dateTime = "2024/07/01 08:0" + QByteArray::number(n) + ":00";
    SpliceRecord record{{"Name=" + name, "DateTime=" + dateTime, "END"},
                        {"FiberType=SM", "EstimationLoss=" + loss, "LossThreshold=0.10", "CleaveAngleThreshold=1.0",
                         "LeftFiberCleaveAngle=0.2", "RightFiberCleaveAngle=0.3", "END"},
                        RecordFileName(name, dateTime)};
    return record;
}

// "C12 T3 S4 pass W1" per position the status view shows.
QStringList Shown(const TFrmJobStatus &status)
{
    QStringList lines;
    for (const TPositionState &s : status.Model()->Shown()) {
        QString line = s.position.Text() + QLatin1Char(' ') + PositionStatusText(s.status);
        for (const TAttempt &a : s.attempts)
            line += QLatin1Char(' ') + QString::fromLatin1(a.placement.record.name);
        lines << line;
    }
    return lines;
}

bool AllArchived(TFrmMain &window)
{
    return WaitUntil([&] { return window.ArchiveWriter && window.ArchiveWriter->Waiting() == 0
                             && window.ArchiveWriter->WaitingJobEvents() == 0; });
}

} // namespace

class TstJobWindow : public QObject
{
    Q_OBJECT

    ArchiveBackends m_backends;

private slots:
    // The menu stands after "Report(&R)"; with the archive off it says
    // that jobs need the archive, and nothing of it can be used.
    void menuWithTheArchiveOff()
    {
        WindowFixture f;
        f.home.writeIni("[Archive]\nEnabled=0\n");
        TFrmMain window(f.folders());
        const QList<QAction *> menus = window.menuBar()->actions();
        QCOMPARE(menus.at(3)->menu(), window.JobMenu->MIJob);
        QCOMPARE(menus.at(2)->menu(), window.ReportMenu->MIReport);
        QCOMPARE(window.JobMenu->MIJob->title(), QStringLiteral("Job(&J)"));
        QStringList texts;
        for (QAction *action : window.JobMenu->MIJob->actions())
            if (!action->isSeparator() && action != window.JobMenu->MINeedsArchive)
                texts << action->text();
        QCOMPARE(texts.mid(0, 5), (QStringList{"New job(&N)...", "Open job(&O)...", "Import plan(&I)...",
                                               "Position(&P)...", "Job status(&S)"}));
        QVERIFY(window.JobMenu->MINeedsArchive->isVisible());
        QVERIFY(window.JobMenu->MINeedsArchive->text().contains(QLatin1String("Jobs need the archive")));
        for (QAction *action : window.JobMenu->MIJob->actions())
            QVERIFY(action->isSeparator() || !action->isEnabled());
        QVERIFY(window.StatusPanelJob->isHidden());
        try {
            window.JobMenu->CreateJob(QStringLiteral("J"), {});
            QFAIL("made a job without the archive");
        } catch (const EAppError &e) {
            QVERIFY(e.message().contains(QLatin1String("Jobs need the archive")));
        }
    }

    // A plan imported, a position set: each record a transfer saves is
    // placed at the next slot that needs a splice (a fail spliced again at
    // once at the same one), the status bar follows, the status view shows
    // the rework list, undo takes the last back, and the same memory
    // fetched again places only what the job lacks.
    void transferPlacesEveryRecord_data() { ArchiveBackends::AddRows(); }
    void transferPlacesEveryRecord()
    {
        QFETCH(QString, backend);
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(backend, settings));
        WindowFixture f;
        // W2 fails by the job's limit and W3 splices it again; W4 fails.
        const QList<SpliceRecord> records{Splice(1, "0.02"), Splice(2, "0.09"), Splice(3, "0.03"), Splice(4, "0.09")};
        Simulator sim({}, SimulatorScript(records));
        f.UseDevice(sim.device(), kNoPacing);
        settings.Save();
        TFrmMain window(f.folders());
        TJobMenu &jobs = *window.JobMenu;
        QVERIFY(jobs.MINewJob->isEnabled() && !jobs.MINeedsArchive->isVisible());
        QVERIFY(!jobs.MIPosition->isEnabled()); // no job open yet
        jobs.CreateJob(QStringLiteral("J-North"), {0.08, std::nullopt});
        QVERIFY(jobs.Job() && jobs.MIPosition->isEnabled());

        QTemporaryDir dir;
        const QString plan = dir.filePath(QStringLiteral("plan.csv"));
        WriteBytes(plan, "closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,type\n"
                         "C12,3,4,K1,4,K2,4,\nC12,3,5,K1,5,K2,5,express\nC12,3,6,K1,6,K2,6,\nC12,3,7,K1,7,K2,7,\n");
        QCOMPARE(jobs.ImportPlanFile(plan), QStringLiteral("4 rows: 4 added, 0 changed, 0 removed into the job J-North."));
        jobs.SetPosition(PlacementPointAt(*jobs.Job(), {"C12", 3, 4}));
        QCOMPARE(window.StatusPanelJob->text(), QStringLiteral("J-North C12 T3 S4"));
        QVERIFY(!window.StatusPanelJob->isHidden());
        // The position shows without widening the bar, or the window.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.width(), 903);
        QVERIFY(window.StatusPanelJob->isVisible());

        QVERIFY(FetchAll(window));
        QCOMPARE(window.StatusPanelJob->text(), QStringLiteral("J-North C12 T3 S7 again (re-splice)"));
        QVERIFY(AllArchived(window));
        jobs.ShowStatus();
        TFrmJobStatus *status = jobs.StatusWindow();
        QVERIFY(status && status->isVisible());
        QCOMPARE(Shown(*status), (QStringList{"C12 T3 S4 pass W1", "C12 T3 S5 express", "C12 T3 S6 pass W3 W2",
                                              "C12 T3 S7 fail W4"}));
        status->CbBxFilter->setCurrentIndex(1); // the rework list
        QCOMPARE(Shown(*status), QStringList{"C12 T3 S7 fail W4"});
        QVERIFY2(status->Model()->data(status->Model()->index(0, TJobStatusModel::kWhyColumn), Qt::DisplayRole)
                     .toString()
                     .contains(QLatin1String("the job's limit 0.08")),
                 "the failing splice names the limit it exceeds");
        QVERIFY2(status->LblCounts->text().contains(QLatin1String("2 pass, 1 fail")), qPrintable(status->LblCounts->text()));

        jobs.Undo();
        QCOMPARE(window.StatusPanelJob->text(), QStringLiteral("J-North C12 T3 S7"));
        QVERIFY(AllArchived(window));
        status->CbBxFilter->setCurrentIndex(2); // missing
        emit status->RefreshRequested();
        QCOMPARE(Shown(*status), QStringList{"C12 T3 S7 planned"});
        QVERIFY2(window.MemoTmp->toPlainText().contains(
                     QLatin1String("W3 placed at C12 T3 S6 again (re-splice); the next record goes to C12 T3 S7")),
                 qPrintable(window.MemoTmp->toPlainText()));

        // The same memory fetched again: only what the job lacks is placed.
        window.MemoTmp->clear();
        QVERIFY(FetchAll(window));
        QVERIFY(AllArchived(window));
        const QString said = window.MemoTmp->toPlainText();
        QVERIFY2(said.contains(QLatin1String("W1 is placed at C12 T3 S4 already, left where it was"))
                     && said.contains(QLatin1String("W2 is placed at C12 T3 S6 already"))
                     && said.contains(QLatin1String("W4 placed at C12 T3 S7; the next record goes to C12 T3 S7 again "
                                                    "(re-splice)")),
                 qPrintable(said));
        status->CbBxFilter->setCurrentIndex(0);
        emit status->RefreshRequested();
        QCOMPARE(Shown(*status), (QStringList{"C12 T3 S4 pass W1", "C12 T3 S5 express", "C12 T3 S6 pass W3 W2",
                                              "C12 T3 S7 fail W4"}));
        QVERIFY2(f.errors.messages.isEmpty(), qPrintable(f.errors.messages.join('\n')));
    }

    // The records table's selection: placed at consecutive slots from the
    // position (no plan: the next fibres), then a row of the table on the
    // archive taken out, and that undone.
    void selectionPlacedAndUnplaced()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        WindowFixture f;
        f.home.writeIni(kNoPacing);
        settings.Save();
        QDir().mkpath(f.home.recDir());
        for (int n = 1; n <= 3; ++n) {
            const SpliceRecord record = Splice(n, "0.02");
            WriteBytes(f.RecPath(record), RecordFileBytes(record));
        }
        TFrmMain window(f.folders());
        TJobMenu &jobs = *window.JobMenu;
        jobs.CreateJob(QStringLiteral("J"), {});
        jobs.SetPosition({{"C1", 1, 1}, {"K1", 1, "K2", 7}});
        window.ReportMenu->ShowRecordsTable();
        TFrmRecordsTable *table = window.ReportMenu->RecordsTable();
        QVERIFY(WaitUntil([&] { return table->Model()->rowCount() == 3; }));
        const auto select = [&](QList<int> rows) {
            table->TblRecords->clearSelection();
            for (int row : rows)
                table->TblRecords->selectionModel()->select(table->Model()->index(row, 0),
                                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        select({2, 0});
        jobs.PlaceSelected();
        QCOMPARE(window.StatusPanelJob->text(), QStringLiteral("J C1 T1 S3"));
        // Placed again: left where they are; a passed position is a
        // re-splice only when asked for.
        jobs.PlaceSelected();
        QVERIFY2(window.MemoTmp->toPlainText().endsWith(
                     QLatin1String("J: placed 0; 2 already placed, left where they were; the next record goes to C1 T1 S3")),
                 qPrintable(window.MemoTmp->toPlainText()));
        QVERIFY(AllArchived(window));
        try {
            jobs.SetPosition({{"C1", 1, 1}, {}});
            QFAIL("a passed splice taken without asking");
        } catch (const EPlacementRefused &refused) {
            QCOMPARE(refused.NeedsWhat(), EPlacementRefused::Needs::Resplice);
        }
        QCOMPARE(window.StatusPanelJob->text(), QStringLiteral("J C1 T1 S3"));
        QVERIFY(AllArchived(window));
        jobs.ShowStatus();
        TFrmJobStatus *status = jobs.StatusWindow();
        QCOMPARE(Shown(*status), (QStringList{"C1 T1 S1 pass W1", "C1 T1 S2 pass W3"}));
        QCOMPARE(status->Model()->Shown().at(1).fibres.Text(), QStringLiteral("K1:2 > K2:8"));

        // The archive holds the two placed: placing a folder's record
        // archives it too.
        emit table->CbBxSource->activated(1);
        QVERIFY(WaitUntil([&] {
            return table->Model()->rowCount() == 2 && table->Model()->RowAt(0).Key() == "W1_2024-07-01 08-01-00.txt";
        }));
        select({0});
        jobs.UnplaceSelected();
        QVERIFY(AllArchived(window));
        emit status->RefreshRequested();
        QCOMPARE(Shown(*status), (QStringList{"C1 T1 S2 pass W3"}));
        jobs.Undo();
        QVERIFY(AllArchived(window));
        emit status->RefreshRequested();
        QCOMPARE(Shown(*status), (QStringList{"C1 T1 S1 pass W1", "C1 T1 S2 pass W3"}));
        QCOMPARE(window.StatusPanelJob->text(), QStringLiteral("J C1 T1 S3")); // an unplace moves no position

        // From the menu, a passed position is asked about; yes: W2 goes
        // there as a re-splice, by the technician and splicer the dialog
        // names for the session.
        std::optional<ModalAnswer> question;
        ModalAnswer position([&](QWidget *modal) {
            auto *dialog = qobject_cast<TFrmJobPosition *>(modal);
            QVERIFY(dialog);
            dialog->SpnBxSlot->setValue(1);
            dialog->EdtTechnician->setText(QStringLiteral("zed"));
            dialog->EdtSplicer->setText(QStringLiteral("SP-7"));
            question.emplace([](QWidget *box) {
                qobject_cast<QMessageBox *>(box)->button(QMessageBox::Yes)->click();
            });
            dialog->accept();
        });
        jobs.ChoosePosition();
        QVERIFY(position.seen && question && question->seen);
        QVERIFY2(question->text.contains(QLatin1String("C1 T1 S1 of the job \"J\" holds a passed splice")),
                 qPrintable(question->text));
        QCOMPARE(window.StatusPanelJob->text(), QStringLiteral("J C1 T1 S1"));
        emit table->CbBxSource->activated(0); // the folder
        QVERIFY(WaitUntil([&] { return table->Model()->rowCount() == 3; }));
        select({1});
        jobs.PlaceSelected();
        QVERIFY(AllArchived(window));
        emit status->RefreshRequested();
        QCOMPARE(Shown(*status), (QStringList{"C1 T1 S1 pass W2 W1", "C1 T1 S2 pass W3"}));
        TArchive archive(settings);
        const TJobEvent last = TArchiveJobSource(archive.Connection()).Events(QStringLiteral("J")).last();
        QCOMPARE(last.technician + QLatin1Char('/') + last.splicer, QStringLiteral("zed/SP-7"));
        QVERIFY2(f.errors.messages.isEmpty(), qPrintable(f.errors.messages.join('\n')));
    }

    // A file of the folder that is no record is refused, named, as the
    // command line refuses it: nothing of the selection is placed (placed,
    // it would stop every later export of the job).
    void selectionWithFilesThatAreNoRecords()
    {
        TArchiveSettings settings;
        QVERIFY(m_backends.Fresh(QStringLiteral("sqlite"), settings));
        WindowFixture f;
        f.home.writeIni(kNoPacing);
        settings.Save();
        QDir().mkpath(f.home.recDir());
        const SpliceRecord record = Splice(1, "0.02");
        WriteBytes(f.RecPath(record), RecordFileBytes(record));
        WriteBytes(QDir(f.home.recDir()).filePath(QStringLiteral("notes.txt")), "bring more sleeves\n");
        WriteBytes(QDir(f.home.recDir()).filePath(QStringLiteral("empty.txt")), QByteArray());
        TFrmMain window(f.folders());
        TJobMenu &jobs = *window.JobMenu;
        jobs.CreateJob(QStringLiteral("J"), {});
        jobs.SetPosition({{"C1", 1, 1}, {"K1", 1, "K2", 7}});
        window.ReportMenu->ShowRecordsTable();
        TFrmRecordsTable *table = window.ReportMenu->RecordsTable();
        QVERIFY(WaitUntil([&] { return table->Model()->rowCount() == 3; }));
        table->TblRecords->selectAll();
        try {
            jobs.PlaceSelected();
            QFAIL("placed files that are no records");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().contains(QLatin1String("2 files in"))
                         && e.message().contains(QLatin1String("empty.txt"))
                         && e.message().contains(QLatin1String("notes.txt")) && !e.message().contains(QLatin1String("W1"))
                         && e.message().contains(QLatin1String("Nothing was done")),
                     qPrintable(e.message()));
        }
        QCOMPARE(window.StatusPanelJob->text(), QStringLiteral("J C1 T1 S1"));
        jobs.ShowStatus();
        QCOMPARE(Shown(*jobs.StatusWindow()), QStringList());
    }
};

QTEST_MAIN(TstJobWindow)
#include "tst_jobwindow.moc"
