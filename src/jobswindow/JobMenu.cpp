/*
 * Runs the Job menu: it makes and opens jobs, imports plans, chooses the splice position, and
 * places, moves, unplaces and undoes records. The actions share one open job, one set of archive
 * settings and one placer. Opening a job fills m_job, choosing a position starts the placer, and
 * from then on records handed to the archive writer come back through follow(), which places them.
 * Archive reads run in RunOffWindowThread on a copy of the settings, while job events go out
 * through the writer. SetArchive has to come first, since the job actions need its settings and
 * writer.
 */
#include "JobMenu.h"

#include "Archive.h"
#include "ArchiveEntry.h"
#include "ArchiveJobSource.h"
#include "ArchivedRecordRefs.h"
#include "ArchiveWriter.h"
#include "AsBuiltExport.h"
#include "AsBuiltWindows.h"
#include "ByteFiles.h"
#include "JobAdminActions.h"
#include "JobDefinitionLoad.h"
#include "JobDialogs.h"
#include "JobPlacingState.h"
#include "JobSettings.h"
#include "JobTask.h"
#include "JobTraceStore.h"
#include "OtdrMatchSettings.h"
#include "PlanFile.h"
#include "PlanImport.h"
#include "RecordsTableModel.h"
#include "ReportMenu.h"
#include "TFileList.h"
#include "TFrmJobDescriptions.h"
#include "TFrmJobStatus.h"
#include "TFrmJobTraces.h"
#include "TFrmRecordsTable.h"
#include "UAddrDef.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTableView>

namespace {

// Undo reaches back this far.
constexpr int kUndoDepth = 1000;

} // namespace

TJobMenu::TJobMenu(QMainWindow *window, QMenu *before, TReportMenu *reports, TFileList *list, QLabel *positionPanel,
                   std::function<void(const QString &)> tell)
    : QObject(window), m_window(window), m_reports(reports), m_list(list), m_positionPanel(positionPanel),
      m_tell(std::move(tell))
{
    setObjectName(QStringLiteral("JobMenu"));
    MIJob = new QMenu(QStringLiteral("Job(&J)"), window);
    MIJob->setObjectName(QStringLiteral("MIJob"));
    // With a null action insertMenu appends, so without `before` the menu goes last.
    window->menuBar()->insertMenu(before ? before->menuAction() : nullptr, MIJob);
    const auto add = [this](const char *text, const char *name) {
        QAction *action = MIJob->addAction(QString::fromUtf8(text));
        action->setObjectName(QLatin1String(name));
        return action;
    };
    MINeedsArchive = add("Jobs need the archive: turn it on under Set(S) > Archive set(A)", "MINeedsArchive");
    // Stays disabled for good; updateActions() only shows or hides it, as a hint while there is no
    // archive.
    MINeedsArchive->setEnabled(false);
    MINewJob = add("New job(&N)...", "MINewJob");
    MIOpenJob = add("Open job(&O)...", "MIOpenJob");
    MIImportPlan = add("Import plan(&I)...", "MIImportPlan");
    MIPosition = add("Position(&P)...", "MIPosition");
    MIJobStatus = add("Job status(&S)", "MIJobStatus");
    MISpliceMatrix = add("Splice matrix(&M)", "MISpliceMatrix");
    MIJobDashboard = add("Job dashboard(&D)", "MIJobDashboard");
    MIOtdrTraces = add("OTDR traces(&T)...", "MIOtdrTraces");
    MIExportPackage = add("Export as-built package(&A)...", "MIExportPackage");
    MIExportFinal = add("Export final package(&Q)...", "MIExportFinal");
    MIAsBuiltA3 = TAsBuiltExport::AddPaperChoice(MIJob);
    MIDescriptions = add("Cables and closures(&C)...", "MIDescriptions");
    // The handlers throw EAppError when something they need is missing, and Qt does not support
    // exceptions leaving a slot, so each one is wrapped in Guarded.
    connect(MIDescriptions, &QAction::triggered, this, Guarded([this] { DescribeCablesAndClosures(); }));
    MIJob->addSeparator();
    MIPlaceSelected = add("Place selected records(&L)", "MIPlaceSelected");
    MIMoveSelected = add("Move selected records here(&V)", "MIMoveSelected");
    MIUnplaceSelected = add("Unplace selected records(&U)", "MIUnplaceSelected");
    MIUndoPlacement = add("Undo last placement(&Z)", "MIUndoPlacement");
    connect(MINewJob, &QAction::triggered, this, Guarded([this] { NewJob(); }));
    connect(MIOpenJob, &QAction::triggered, this, Guarded([this] { OpenJob(); }));
    connect(MIImportPlan, &QAction::triggered, this, Guarded([this] { ImportPlan(); }));
    connect(MIPosition, &QAction::triggered, this, Guarded([this] { ChoosePosition(); }));
    connect(MIJobStatus, &QAction::triggered, this, Guarded([this] { ShowStatus(); }));
    // Must exist before SetArchive or CloseJob runs, as both use it without a null check.
    m_asBuilt = new TAsBuiltWindows(m_window);
    connect(MISpliceMatrix, &QAction::triggered, this, Guarded([this] { m_asBuilt->ShowMatrix(openJob().name); }));
    connect(MIJobDashboard, &QAction::triggered, this, Guarded([this] { m_asBuilt->ShowDashboard(openJob().name); }));
    connect(MIOtdrTraces, &QAction::triggered, this, Guarded([this] { ShowTraces(); }));
    connect(MIExportPackage, &QAction::triggered, this,
            Guarded([this] { TAsBuiltExport::Run(m_window, m_settings, openJob().name); }));
    connect(MIExportFinal, &QAction::triggered, this,
            Guarded([this] { TAsBuiltExport::Run(m_window, m_settings, openJob().name, true); }));
    connect(MIPlaceSelected, &QAction::triggered, this, Guarded([this] { PlaceSelected(JobEventKind::Place); }));
    connect(MIMoveSelected, &QAction::triggered, this, Guarded([this] { PlaceSelected(JobEventKind::Move); }));
    connect(MIUnplaceSelected, &QAction::triggered, this, Guarded([this] { UnplaceSelected(); }));
    connect(MIUndoPlacement, &QAction::triggered, this, Guarded([this] { Undo(); }));
    m_admin = new TJobAdminActions(this, m_window);
    m_lastFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Jobs stay off until SetArchive brings settings, whatever a default TArchiveSettings says.
    m_settings.enabled = false;
    updateActions();
    showPosition();
}

// May be called again whenever the settings change. The open job survives only if the archive
// stays on and describes itself the same; otherwise its undo steps and position would be applied
// to another archive.
void TJobMenu::SetArchive(const TArchiveSettings &settings, TArchiveWriter *writer)
{
    // Compared before m_settings is overwritten below, or the two descriptions would always match.
    if (m_job && (!settings.enabled || settings.Describe() != m_settings.Describe()))
        CloseJob(); // the job is another archive's
    m_settings = settings;
    m_writer = writer;
    m_asBuilt->SetArchive(settings, writer);
    // The writer calls this with a record's bytes and name and gets back the job events that
    // belong to it, as bytes. The lambda holds this object's pointer, so the menu must live as
    // long as the writer may call it.
    if (m_writer)
        m_writer->SetRecordFollower(
            [this](const QByteArray &fileBytes, const QByteArray &fileName) { return follow(fileBytes, fileName); });
    updateActions();
    showPosition();
}

// Drops what hangs on the open job: the report menu's job, the placing, the undo steps and the
// job's windows. m_job goes first, so that updateActions() at the end greys out what needs a job.
void TJobMenu::CloseJob()
{
    m_job.reset();
    if (m_reports)
        m_reports->SetJob(QString());
    m_placer.Stop();
    m_done.clear();
    if (m_status)
        m_status->close();
    if (m_traces)
        m_traces->close();
    m_asBuilt->CloseAll();
    updateActions();
    showPosition();
}

// Nothing calls this by itself: run it after a change to m_settings, m_writer, m_job or m_done.
// Making or opening a job and the paper choice need just the archive; the rest needs an open job
// too, except undo.
void TJobMenu::updateActions()
{
    const bool archive = m_settings.enabled && m_writer;
    MINeedsArchive->setVisible(!archive);
    for (QAction *action : {MINewJob, MIOpenJob, MIAsBuiltA3})
        action->setEnabled(archive);
    for (QAction *action : {MIImportPlan, MIPosition, MIJobStatus, MISpliceMatrix, MIJobDashboard, MIOtdrTraces,
                            MIExportPackage, MIExportFinal, MIPlaceSelected, MIMoveSelected, MIUnplaceSelected})
        action->setEnabled(archive && m_job.has_value());
    // Undo hangs on the list of steps and not on m_job; CloseJob() empties that list.
    MIUndoPlacement->setEnabled(archive && !m_done.isEmpty());
    MIDescriptions->setEnabled(archive && m_job.has_value());
}

// Brings the panel in line with the placer, and has to be called after the placer starts, moves or
// stops. An empty text from the placer hides the panel and clears its tooltip.
void TJobMenu::showPosition()
{
    const QString text = m_placer.Text();
    m_positionPanel->setText(text);
    m_positionPanel->setVisible(!text.isEmpty());
    const TPlacementPoint &p = m_placer.Point();
    m_positionPanel->setToolTip(text.isEmpty() ? QString()
                                               : QStringLiteral("The next record saved is placed in the job %1, closure "
                                                                "%2, tray %3, slot %4%5.")
                                                     .arg(m_placer.Job().name, p.position.closure)
                                                     .arg(p.position.tray)
                                                     .arg(p.position.slot)
                                                     .arg(p.fibres.IsEmpty() ? QString()
                                                                             : QStringLiteral(", fibres ") + p.fibres.Text()));
}

// Gives the open job or throws a message telling the user what to do first. The reference points
// into m_job and ends with CloseJob() or the next Open(), so code that reopens the job copies the
// name beforehand.
const TJobDefinition &TJobMenu::openJob() const
{
    if (!m_settings.enabled || !m_writer)
        throw EAppError(QStringLiteral("Jobs need the archive: turn it on under Set(S) > Archive set(A)."));
    if (!m_job)
        throw EAppError(QStringLiteral("Open a job first: Job(J) > Open job(O)."));
    return *m_job;
}

// ---- Making and opening ------------------------------------------------------

void TJobMenu::NewJob()
{
    TFrmNewJob dialog(m_window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Limit() throws on a bad limit while the arguments are being worked out, so no job has been
    // made by then.
    CreateJob(dialog.Name(), dialog.Limit());
}

void TJobMenu::CreateJob(const QString &name, const TAcceptanceLimit &limit)
{
    if (!m_settings.enabled || !m_writer)
        throw EAppError(QStringLiteral("Jobs need the archive: turn it on under Set(S) > Archive set(A)."));
    // A bad name is refused here, before the archive is opened.
    CheckJobName(QStringLiteral("job"), name);
    const TArchiveSettings settings = m_settings;
    // The code after this call uses what the work produced, so it returns only when the work is
    // done, and the lambda may take locals by reference. The archive is opened inside the lambda,
    // so its connection is made and used on one thread.
    RunOffWindowThread(m_window, QStringLiteral("Making the job %1...").arg(name), [&] {
        TArchive archive(settings);
        TJobStore(archive.Connection()).CreateJob(name, limit);
    });
    Open(name);
}

// Reads the names afresh each time, so jobs made from another PC are offered too.
void TJobMenu::OpenJob()
{
    if (!m_settings.enabled || !m_writer)
        throw EAppError(QStringLiteral("Jobs need the archive: turn it on under Set(S) > Archive set(A)."));
    QStringList jobs;
    const TArchiveSettings settings = m_settings;
    RunOffWindowThread(m_window, QStringLiteral("Reading the jobs..."), [&] {
        TArchive archive(settings);
        for (const TJobListing &job : TArchiveJobSource(archive.Connection()).Jobs())
            jobs << job.name;
    });
    if (jobs.isEmpty())
        throw EAppError(QStringLiteral("%1 holds no job yet: make one with Job(J) > New job(N).")
                            .arg(settings.Describe()));
    TFrmOpenJob dialog(jobs, m_window);
    // Chosen() is empty when no row is current; that counts as a cancel.
    if (dialog.exec() == QDialog::Accepted && !dialog.Chosen().isEmpty())
        Open(dialog.Chosen());
}

// Opens a job, and also reloads the one already open after its plan or its descriptions changed.
// The definition is loaded before any member changes, so a load that throws leaves the former job
// as it was. Reloading the same job keeps its windows and goes on placing; another job closes the
// windows and stops the placer.
void TJobMenu::Open(const QString &job)
{
    TJobDefinition definition;
    QString note;
    const TArchiveSettings settings = m_settings;
    RunOffWindowThread(m_window, QStringLiteral("Reading the job %1...").arg(job),
                       [&] { definition = LoadJobDefinition(settings, job, &note); });
    if (!note.isEmpty() && m_tell)
        m_tell(note);
    // Worked out before m_job is replaced, since afterwards the names would always match.
    const bool same = m_job && m_job->name == definition.name;
    if (!same)
        m_asBuilt->CloseAll();
    m_job = definition;
    if (m_reports)
        m_reports->SetJob(definition.name);
    if (same && m_placer.Active() && m_placer.HasPoint()) {
        // Placing goes on by the new definition from where it was; the
        // records placed since are in the placer's state already.
        TPlacingRules rules = m_placer.Rules();
        // The position the placer stands at may already hold a splice, and Start refuses that
        // unless resplice is set. Nobody is asked during a reload, so it is allowed for this one
        // start.
        rules.resplice = true;
        const TPlacingRules kept = m_placer.Rules();
        try {
            // The point is built again from the new definition, so a plan row that now covers the
            // position brings its own fibres; the old ones are passed along for a position without
            // a row.
            m_placer.Start(definition, PlacementPointAt(definition, m_placer.Point().position, m_placer.Point().fibres),
                           m_placer.State(), rules);
            // Puts back the user's own answer, so the permission to splice again does not outlast
            // the start.
            m_placer.Rules() = kept;
        } catch (const EPlacementRefused &) {
            m_placer.Stop(); // the new plan has no splice there
        }
    } else {
        m_placer.Stop();
    }
    updateActions();
    showPosition();
}

// ---- The plan ------------------------------------------------------------------

void TJobMenu::ImportPlan()
{
    // Called only for its exception: without an open job the file dialog should not come up at
    // all.
    openJob();
    const QString path = QFileDialog::getOpenFileName(m_window, QStringLiteral("Import plan"), m_lastFolder,
                                                      QStringLiteral("Splice plans (*.csv *.xlsx)"));
    if (path.isEmpty())
        return;
    // Remembered before the import, so that a faulty file can be corrected and picked again from
    // the same folder.
    m_lastFolder = QFileInfo(path).absolutePath();
    const QString done = ImportPlanFile(path);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Import plan"), done, QMessageBox::Ok, m_window);
    box.setObjectName(QStringLiteral("PlanImported"));
    box.exec();
}

// Imports a plan into the open job and returns the text to show. The import ends in one of three
// ways: a result, no result because lines have faults (which throws), or changes at spliced
// positions, where the user decides. Answering No is not an error; it returns a text saying that
// nothing was imported.
QString TJobMenu::ImportPlanFile(const QString &path)
{
    const QString job = openJob().name;
    const TArchiveSettings settings = m_settings;
    TPlanFile plan;
    std::optional<TPlanImportResult> result;
    QString changesToSpliced; // what a plan would change at spliced positions, to be asked about
    // Runs once without force and, after a Yes, once more with it. Each run reads the file again,
    // so the second imports the file as it is by then.
    const auto import = [&](bool force) {
        RunOffWindowThread(m_window, QStringLiteral("Importing the plan %1...").arg(QDir::toNativeSeparators(path)), [&] {
            plan = ReadPlanFile(path);
            TArchive archive(settings);
            try {
                // The global function, not this method of the same name; without the leading
                // colons the call would look inside the class.
                result = ::ImportPlanFile(archive.Connection(), job, plan, force);
            } catch (const EPlanChangesSpliced &changes) {
                // Only the text is kept here, because this runs off the window thread and the
                // question has to be asked on it.
                changesToSpliced = changes.message();
            }
        });
    };
    import(false);
    if (!changesToSpliced.isEmpty()) {
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Import plan"),
                        changesToSpliced + QStringLiteral("\n\nImport it all the same?"), QMessageBox::Yes | QMessageBox::No,
                        m_window);
        ask.setObjectName(QStringLiteral("PlanChangesSpliced"));
        // Pressing Enter must not overwrite what was planned at positions already spliced.
        ask.setDefaultButton(QMessageBox::No);
        if (ask.exec() != QMessageBox::Yes)
            return QStringLiteral("Nothing was imported into the job %1.").arg(job);
        import(true);
    }
    // The plan was read but has lines at fault. It was filled by the same run, so its problems can
    // be listed here line by line.
    if (!result) {
        throw EAppError(QStringLiteral("%1: %2 with a fault; nothing was imported.\n%3")
                            .arg(QDir::toNativeSeparators(path), Counted(PlanProblemCount(plan), "line", "lines"),
                                 PlanProblemLines(plan).join(QLatin1Char('\n'))));
    }
    Open(job); // places by the new plan from now on
    QString done = QStringLiteral("%1 into the job %2.").arg(PlanImportText(*result), job);
    for (const QString &warning : plan.warnings)
        done += QStringLiteral("\nWarning: %1").arg(warning);
    return done;
}

// ---- The position ----------------------------------------------------------------

void TJobMenu::ChoosePosition()
{
    // Asks where the next record goes and who splices, saves the names, then starts or stops
    // placing. Cancelling changes nothing.
    const TJobDefinition &job = openJob();
    TPlacementPoint current = m_placer.Active() && m_placer.HasPoint() ? m_placer.Point() : TPlacementPoint{};
    // Nothing is being placed yet, so the form starts at the job's first closure: with closures C1
    // and C2 that is C1, tray 1, slot 1. A job without closures starts with an empty name to type
    // over.
    if (!current.position.IsSet()) {
        current.position = {job.closures.isEmpty() ? QString() : job.closures.first().name, 1, 1};
        current = PlacementPointAt(job, current.position);
    }
    TFrmJobPosition dialog(job, current, m_window);
    // Taken before the dialog runs, so that a name the user typed can be told from one that was
    // merely shown.
    const QString splicerShown = dialog.Splicer();
    if (dialog.exec() != QDialog::Accepted)
        return;
    // An empty technician is not saved, so clearing the field leaves the stored name in place for
    // the next time.
    if (!dialog.Technician().isEmpty() && dialog.Technician() != JobTechnician())
        SaveJobTechnician(dialog.Technician());
    // Kept only when changed, so that a name left as the port gave it
    // follows the port.
    if (dialog.Splicer() != JobSplicer())
        SaveJobSplicer(dialog.Splicer());
    // A splicer name left as shown follows the settings (and the port).
    SetCrew(dialog.Technician(), dialog.Splicer() == splicerShown ? QString() : dialog.Splicer());
    // Checked after the crew is stored, so names changed in the form are kept even when placing
    // stops.
    if (dialog.StopPlacing()) {
        StopPlacing();
        return;
    }
    bool extra = false;
    bool resplice = false;
    // Each refusal asks for the one permission it names and tries again with it; a permission once
    // given stays for the following tries. A position that needs both therefore brings two
    // questions, and a No to either leaves the placer's position alone.
    for (;;) {
        try {
            SetPosition(dialog.Point(), extra, resplice);
            return;
        } catch (const EPlacementRefused &refused) {
            const bool needsExtra = refused.NeedsWhat() == EPlacementRefused::Needs::Extra;
            QMessageBox box(QMessageBox::Question, QStringLiteral("Position"),
                            refused.message()
                                + (needsExtra ? QStringLiteral("\nPlace records there, and past the plan's last "
                                                               "splice, all the same?")
                                              : QStringLiteral("\nSplice it again?")),
                            QMessageBox::Yes | QMessageBox::No, m_window);
            box.setObjectName(needsExtra ? QStringLiteral("AskExtra") : QStringLiteral("AskResplice"));
            if (box.exec() != QMessageBox::Yes)
                return;
            (needsExtra ? extra : resplice) = true;
        }
    }
}

// Stored twice on purpose: in the members for the next SetPosition(), and in the running placer's
// rules so that the very next record carries the new names.
void TJobMenu::SetCrew(const QString &technician, const QString &splicer)
{
    m_technician = technician.trimmed();
    m_splicer = splicer.trimmed();
    m_placer.Rules().technician = m_technician;
    m_placer.Rules().splicer = m_splicer;
}

// Starts placing at a point of the open job. Throws EPlacementRefused when the point needs a
// permission that was not given; ChoosePosition() turns that into a question.
void TJobMenu::SetPosition(const TPlacementPoint &point, bool extra, bool resplice)
{
    const TJobDefinition &job = openJob();
    CheckJobName(QStringLiteral("closure"), point.position.closure);
    // Built from nothing each time, so extra and resplice granted for an earlier position do not
    // carry over to this one.
    TPlacingRules rules;
    rules.advance = JobAdvance();
    rules.extra = extra;
    rules.resplice = resplice;
    rules.technician = m_technician;
    rules.splicer = m_splicer;
    // What the job holds now: read once here, then kept by the placer.
    TPlacingState state;
    QString note;
    const TArchiveSettings settings = m_settings;
    RunOffWindowThread(m_window, QStringLiteral("Reading what the job %1 holds...").arg(job.name),
                       [&] { state = LoadPlacingState(settings, job.name, &note); });
    if (!note.isEmpty() && m_tell)
        m_tell(note);
    // The panel is updated only after Start accepts the point; when it throws, showPosition() is
    // skipped.
    m_placer.Start(job, point, state, rules);
    showPosition();
}

// The job stays open; only the placing of new records ends.
void TJobMenu::StopPlacing()
{
    m_placer.Stop();
    showPosition();
}

// ---- Placing -----------------------------------------------------------------------

QString TJobMenu::placedText(const TJobRecordRef &record, const TPlaceResult &result) const
{
    const QString name = ShowText(record.name);
    // Called after Place(), so NextText() already names the position that follows the one just
    // filled.
    switch (result.outcome) {
    case PlaceOutcome::Placed:
        return QStringLiteral("%1 placed at %2%3; %4")
            .arg(name, result.event->point.position.Text(),
                 result.again ? QStringLiteral(" again (re-splice)") : QString(), m_placer.NextText());
    case PlaceOutcome::AlreadyPlaced:
        return QStringLiteral("%1 is placed at %2 already, left where it was").arg(name, result.heldAt.Text());
    case PlaceOutcome::OtherJob:
        return QStringLiteral("%1 is placed in the job %2: not placed in %3").arg(name, result.otherJob,
                                                                                 m_placer.Job().name);
    // Leaves the switch for the shared ending, which says that the record was saved and why it got
    // no place.
    case PlaceOutcome::NoPosition:
        break;
    }
    return QStringLiteral("%1 saved but not placed: %2").arg(name, m_placer.NoPositionReason());
}

// Called by the writer for a record it is given; returns the event to store for it, or nothing
// when no placing is on or the record was not placed. It serves two cases: a record saved on its
// own, and one submitted by PlaceSelected(), told apart by m_batch.
QList<QByteArray> TJobMenu::follow(const QByteArray &fileBytes, const QByteArray &fileName)
{
    if (!m_placer.Active())
        return {};
    // A copy taken before Place() moves the placer on; Undo() returns to it.
    const TPlacementPoint from = m_placer.Point();
    // An empty m_batch means no run over selected records is going on, so this record becomes an
    // undo step of its own.
    const bool ownAction = m_batch.isEmpty();
    const TJobRecordRef record = TJobRecordRef::FromFile(fileBytes, fileName);
    // The file is at hand here, so its splice is judged by the job's acceptance limit; an archived
    // record in PlaceSelected() is passed as Unknown instead.
    const TPlaceResult result =
        m_placer.Place(record, JudgeRecordFile(fileBytes, m_placer.Job().limit), m_batch, m_kind);
    // During a run the results are only counted, and one summary replaces a message per record.
    if (m_tally)
        m_tally->Add(result);
    else if (m_tell)
        m_tell(placedText(record, result));
    showPosition();
    if (!result.event)
        return {};
    // PlaceSelected() puts these keys into its single undo step, so that Undo() can make the
    // placer forget them.
    if (!ownAction)
        m_batchRecords << record.key;
    if (ownAction) {
        m_done.append(TDone{result.event->batch, result.event->job, from, {record.key}});
        // The oldest step is dropped. Its placement stays in the job; it just can no longer be
        // undone from here.
        if (m_done.size() > kUndoDepth)
            m_done.removeFirst();
        updateActions();
    }
    // Returned, not submitted, because the writer asked for the events that go with the record it
    // is handling.
    return {result.event->ToBytes()};
}

// Hands all the events over in one call, in the order given.
void TJobMenu::submit(const QList<TJobEvent> &events)
{
    QList<QByteArray> bytes;
    for (const TJobEvent &event : events)
        bytes << event.ToBytes();
    m_writer->SubmitJobEvents(bytes);
}

QList<TJobMenu::TSelected> TJobMenu::selected()
{
    // Without a report menu there is no table either; a hidden table counts as none, since the
    // user cannot see what is selected in it.
    TFrmRecordsTable *table = m_reports ? m_reports->RecordsTable() : nullptr;
    if (!table || !table->isVisible())
        throw EAppError(QStringLiteral("Select the records in the records table first: Report(R) > Records table(T)."));
    QModelIndexList rows = table->TblRecords->selectionModel()->selectedRows();
    if (rows.isEmpty())
        throw EAppError(QStringLiteral("No record is selected in the records table."));
    // Qt gives the selection in no promised order. Sorted by row, the records fill the slots from
    // the top down: with rows 5 and 2 selected, row 2 gets the earlier slot.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<TReportRow> reportRows;
    for (const QModelIndex &index : rows)
        reportRows << table->Model()->RowAt(index.row());

    QList<TSelected> records;
    // The two sources differ in what they return: folder rows come with the file's bytes, archive
    // rows with none, and PlaceSelected() chooses its way by that.
    if (table->ShownSource() == TableSource::Folder) {
        // The folder's files are read here: they are on this PC's disk.
        const QString folder = m_list ? m_list->Directory() : QString();
        QByteArray base = NativePath(folder);
        if (!base.endsWith('/'))
            base += '/';
        QStringList notRecords;
        for (const TReportRow &row : reportRows) {
            TSelected s;
            s.fileName = row.Key();
            s.folder = folder;
            s.fileBytes = ReadWholeFile(base + s.fileName);
            // As the command line: a file that is no record would be placed
            // all the same and then stop every export of the job.
            if (!IsArchivableRecord(ParseRecordText(s.fileBytes)))
                notRecords << ShowText(s.fileName);
            s.record = TJobRecordRef::FromFile(s.fileBytes, s.fileName);
            records.append(s);
        }
        // Thrown after the loop, so the message names all the files at fault at once, and before
        // any record is handed on.
        if (!notRecords.isEmpty())
            throw EAppError(QStringLiteral("%1 in %2 %3 no record (no name and date-time in it): %4. Nothing was done.")
                                .arg(Counted(notRecords.size(), "file", "files"), QDir::toNativeSeparators(folder),
                                     notRecords.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                                     notRecords.join(QStringLiteral(", "))));
        return records;
    }
    // The archive's rows: their keys are read from the archive.
    const TArchiveSettings settings = m_settings;
    QList<TJobRecordRef> refs;
    RunOffWindowThread(m_window, QStringLiteral("Reading the selected records..."), [&] {
        TArchive archive(settings);
        refs = ArchivedRecordRefs(archive.Connection(), reportRows);
    });
    // The empty bytes mark a record the archive already has, so it is not submitted again.
    for (const TJobRecordRef &ref : refs)
        records.append(TSelected{ref, {}, ref.fileName, {}});
    return records;
}

// Places or moves the selected records as one run with one batch key, one summary and one undo
// step. Records from files go through the writer, which calls follow(); archived ones are placed
// directly in the loop.
void TJobMenu::PlaceSelected(JobEventKind kind)
{
    const TJobDefinition &job = openJob();
    if (!m_placer.Active())
        throw EAppError(QStringLiteral("Choose where the records go first: Job(J) > Position(P)."));
    const QList<TSelected> records = selected();
    const TPlacementPoint from = m_placer.Point();
    // These members are how follow() learns that a record belongs to this run. The tally is read
    // right after the loop, so follow() has to have run by the time Submit returns.
    m_batch = NewJobKey();
    m_kind = kind;
    m_tally.emplace();
    // Runs on an exception too. Were the batch key left set, the next record saved on its own
    // would be counted into a run already over and get no undo step.
    const auto reset = qScopeGuard([this] {
        m_batch.clear();
        m_kind = JobEventKind::Place;
        m_tally.reset();
        m_batchRecords.clear();
    });
    for (const TSelected &record : records) {
        // Empty bytes stand for an archived record, as selected() leaves them.
        if (!record.fileBytes.isEmpty()) {
            // The record goes into the archive too (once, if it is there
            // already), and is placed as it goes.
            m_writer->Submit(record.fileBytes, record.fileName, record.folder);
        } else {
            // The archive's record: its judgement is the archive's to make.
            const TPlaceResult result = m_placer.Place(record.record, SpliceResult::Unknown, m_batch, m_kind);
            m_tally->Add(result);
            if (result.event) {
                // No file goes to the writer here, so follow() is not called and the event has to
                // be sent from this place.
                submit({*result.event});
                m_batchRecords << record.record.key;
            }
        }
    }
    // Read after the loop, when the placer knows why the remaining records found no position.
    m_tally->SetNoPositionReason(m_placer.NoPositionReason());
    // With five records selected and three placed, a single undo takes back those three. When none
    // was placed there is nothing to undo, and no step is added.
    if (m_tally->Placed() > 0)
        m_done.append(TDone{m_batch, job.name, from, m_batchRecords});
    if (m_tell)
        m_tell(m_placer.RunText(job.name, m_tally->Text()));
    updateActions();
    showPosition();
}

// Takes the selected records out of the job. It works without a running placer, since no position
// is needed.
void TJobMenu::UnplaceSelected()
{
    const TJobDefinition &job = openJob();
    const QList<TSelected> records = selected();
    // All the events share this key, so one undo brings the whole selection back.
    const QByteArray batch = NewJobKey();
    QList<TJobEvent> events;
    for (const TSelected &record : records) {
        TJobEvent event = NewJobEvent(JobEventKind::Unplace, job.name, batch);
        event.record = record.record;
        events.append(event);
    }
    submit(events);
    // Without a starting point, Undo() leaves the placer where it is.
    m_done.append(TDone{batch, job.name, std::nullopt});
    if (m_tell)
        m_tell(QStringLiteral("%1 taken out of %2").arg(Counted(records.size(), "record", "records"), job.name));
    updateActions();
}

// Takes back the latest step, whether a single record, a run or an unplacing. The step carries its
// own job's name, so it is sent to that job even when another has been opened since.
void TJobMenu::Undo()
{
    if (m_done.isEmpty())
        return;
    openJob();
    const TDone last = m_done.takeLast();
    // One event naming the batch is enough, however many records the batch holds.
    submit({NewJobEvent(JobEventKind::Undo, last.job, last.batch)});
    // The placer goes back only if it is still placing in the step's job; otherwise the old point
    // would belong to another job's closures. Forget() takes the records out of what the placer
    // holds, or they would still count as placed.
    if (last.from && m_placer.Active() && m_placer.Job().name == last.job) {
        m_placer.MoveTo(*last.from);
        m_placer.Forget(last.records);
    }
    if (m_tell)
        m_tell(QStringLiteral("The last placement in %1 was undone").arg(last.job));
    updateActions();
    showPosition();
}

// ---- The status view -------------------------------------------------------------------

TFrmJobStatus *TJobMenu::StatusWindow() const
{
    return m_status;
}

// The window is made on first use and then reused. It must exist before refreshStatus(), which
// uses it as the parent for the reading and fills it before it is shown.
void TJobMenu::ShowStatus()
{
    openJob();
    if (!m_status) {
        m_status = new TFrmJobStatus(m_window);
        // Connected only where the window is made; connecting at each showing would refresh
        // several times per request.
        connect(m_status, &TFrmJobStatus::RefreshRequested, this, Guarded([this] { refreshStatus(); }));
    }
    refreshStatus();
    m_status->show();
    m_status->raise();
    m_status->activateWindow();
}

// Reads all that the status view shows over one archive connection and fills the window only
// afterwards, so a read that throws leaves the former contents standing.
void TJobMenu::refreshStatus()
{
    const QString job = openJob().name;
    const TArchiveSettings settings = m_settings;
    QList<TPositionState> states;
    TJobOtdr otdr;
    QHash<TJobPosition, QList<TPositionOtdr>> measured;
    QList<TClosureAcceptance> acceptance;
    QString acceptanceUnread;
    RunOffWindowThread(m_status, QStringLiteral("Reading the job %1...").arg(job), [&] {
        TArchive archive(settings);
        TArchiveJobSource source(archive.Connection());
        states = ReadPositions(source, job);
        otdr = ReadJobOtdr(archive.Connection(), job);
        // Needs both reads above: the measured losses are matched to the positions by the stored
        // match settings.
        measured = OtdrLossesByPosition(states, otdr, StoredMatchSettings());
        // A crew whose office has not given it the acceptance's grants yet
        // still sees its job's status.
        try {
            acceptance = ReadClosureAcceptances(archive.Connection(), job);
        } catch (const EAppError &e) {
            // Only the acceptance may fail quietly, its message being shown in place of the data;
            // an error in the other reads ends the refresh.
            acceptanceUnread = e.message();
        }
    });
    m_status->ShowAcceptance(acceptance, acceptanceUnread);
    m_status->Show(job, states, measured, otdr.limitDb);
}

// ---- OTDR traces -------------------------------------------------------------------------

TFrmJobTraces *TJobMenu::TracesWindow() const
{
    return m_traces;
}

void TJobMenu::ShowTraces()
{
    const QString job = openJob().name;
    if (!m_traces)
        m_traces = new TFrmJobTraces(m_window);
    // Settings and job are passed at each showing, so a reused window follows the job now open.
    m_traces->Show(m_settings, job);
    m_traces->show();
    m_traces->raise();
    m_traces->activateWindow();
}

// ---- Cables and closures -------------------------------------------------------------------

void TJobMenu::DescribeCablesAndClosures()
{
    // A copy, because Open() below replaces the job this name comes from.
    const QString job = openJob().name;
    TFrmJobDescriptions dialog(m_settings, job, m_window);
    dialog.exec();
    // Asked whatever way the dialog was closed; when nothing was stored the reload is spared.
    if (dialog.Stored())
        Open(job); // a closure taken out is no longer offered for placing
}
