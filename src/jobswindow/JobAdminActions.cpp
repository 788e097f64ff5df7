/*
 * Adds five entries to the job menu and carries them out on the open job. An Ask method shows a
 * dialog and, once it is accepted, calls the matching method that does the work. Those methods
 * take the job's name and the archive settings first, then open a TArchive inside
 * RunOffWindowThread and hand the change to TJobAdmin. Afterwards the job is closed or opened
 * again, or the status window refreshed, where the method calls for it.
 */
#include "JobAdminActions.h"

#include "Archive.h"
#include "JobAdminDialogs.h"
#include "JobMenu.h"
#include "JobTask.h"
#include "TFrmJobCustomer.h"
#include "TFrmJobStatus.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

// The menu is the QObject parent, so this object is deleted with it. The order of the add calls is
// the order of the entries on the menu.
TJobAdminActions::TJobAdminActions(TJobMenu *menu, QWidget *window) : QObject(menu), m_menu(menu), m_window(window)
{
    setObjectName(QStringLiteral("JobAdminActions"));
    const auto add = [this](const char *text, const char *name) {
        QAction *action = m_menu->MIJob->addAction(QString::fromUtf8(text));
        action->setObjectName(QLatin1String(name));
        return action;
    };
    MIUndoBatch = add("Undo last batch(&B)", "MIUndoBatch");
    m_menu->MIJob->addSeparator();
    MIRenameJob = add("Rename job(&R)...", "MIRenameJob");
    MIDeleteJob = add("Delete job(&E)...", "MIDeleteJob");
    MIJobLimits = add("Acceptance limits(&K)...", "MIJobLimits");
    MIJobCustomer = add("Customer and re&ference...", "MIJobCustomer");
    // The one entry that acts without asking first: it undoes, then shows the text UndoLastBatch
    // returns.
    connect(MIUndoBatch, &QAction::triggered, this, Guarded([this] {
                const QString said = UndoLastBatch();
                QMessageBox box(QMessageBox::Information, QStringLiteral("Undo last batch"), said, QMessageBox::Ok,
                                m_window);
                box.setObjectName(QStringLiteral("BatchUndone"));
                box.exec();
            }));
    connect(MIRenameJob, &QAction::triggered, this, Guarded([this] { AskRename(); }));
    connect(MIDeleteJob, &QAction::triggered, this, Guarded([this] { AskDelete(); }));
    connect(MIJobLimits, &QAction::triggered, this, Guarded([this] { AskLimits(); }));
    connect(MIJobCustomer, &QAction::triggered, this, Guarded([this] { AskCustomer(); }));
    // Whether a job is open is the menu's to know: asked as it opens.
    connect(m_menu->MIJob, &QMenu::aboutToShow, this, [this] { updateActions(); });
    updateActions();
}

void TJobAdminActions::updateActions()
{
    // The same two conditions job() throws on, so an enabled entry normally finds its job.
    const bool open = m_menu->Settings().enabled && m_menu->Job().has_value();
    for (QAction *action : {MIUndoBatch, MIRenameJob, MIDeleteJob, MIJobLimits, MIJobCustomer})
        action->setEnabled(open);
}

// Throws before any dialog or archive is opened, since callers ask for the name first. Job() is an
// optional, so it is checked before its name is read.
QString TJobAdminActions::job() const
{
    if (!m_menu->Settings().enabled)
        throw EAppError(QStringLiteral("Jobs need the archive: turn it on under Set(S) > Archive set(A)."));
    if (!m_menu->Job())
        throw EAppError(QStringLiteral("Open a job first: Job(J) > Open job(O)."));
    return m_menu->Job()->name;
}

void TJobAdminActions::refreshStatus()
{
    // Without a status window there is nothing to refresh, and the call does nothing.
    if (TFrmJobStatus *status = m_menu->StatusWindow())
        emit status->RefreshRequested();
}

void TJobAdminActions::AskRename()
{
    TFrmRenameJob dialog(job(), m_window);
    if (dialog.exec() == QDialog::Accepted)
        Rename(dialog.NewName());
}

void TJobAdminActions::AskDelete()
{
    const QString name = job();
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Delete job"),
                    QStringLiteral("Delete the job %1? It is no longer listed or opened, and its name is free again; "
                                   "the archive keeps it as retired. Only a job with no record placed in it can be "
                                   "deleted.")
                        .arg(name),
                    QMessageBox::Yes | QMessageBox::No, m_window);
    ask.setObjectName(QStringLiteral("AskDeleteJob"));
    // Enter pressed out of habit then answers No and the job stays.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() == QMessageBox::Yes)
        Delete();
}

void TJobAdminActions::AskLimits()
{
    const QString name = job();
    const TArchiveSettings settings = m_menu->Settings();
    // Filled by the lambda through a reference and read right after the call, to show the limits
    // in force in the dialog. The archive lives only inside the lambda; just the result comes out.
    TJobLimitChange inForce;
    RunOffWindowThread(m_window, QStringLiteral("Reading the job %1...").arg(name), [&] {
        TArchive archive(settings);
        inForce = TJobAdmin(archive.Connection()).LimitsInForce(name);
    });
    TFrmJobLimits dialog(name, inForce.after,
                         QStringLiteral("In force: %1, %2.")
                             .arg(AcceptanceLimitText(inForce.after, QStringLiteral("the records' own limits")),
                                  LimitsSinceText(inForce)),
                         m_window);
    if (dialog.exec() == QDialog::Accepted)
        SetLimits(dialog.Limit());
}

void TJobAdminActions::AskCustomer()
{
    const QString name = job();
    const TArchiveSettings settings = m_menu->Settings();
    // Read afresh from the archive, so that the dialog starts from the stored customer and
    // reference.
    TJobCover cover;
    RunOffWindowThread(m_window, QStringLiteral("Reading the job %1...").arg(name), [&] {
        TArchive archive(settings);
        cover = TJobAdmin(archive.Connection()).Cover(name);
    });
    TFrmJobCustomer dialog(name, cover.customer, cover.reference, m_window);
    if (dialog.exec() == QDialog::Accepted)
        SetCustomer(dialog.Customer(), dialog.Reference());
}

// Neither opens the job again nor refreshes the status window, unlike SetLimits; the returned
// change is the only result a caller sees.
TJobCustomerChange TJobAdminActions::SetCustomer(const QString &customer, const QString &reference)
{
    const QString name = job();
    const TArchiveSettings settings = m_menu->Settings();
    TJobCustomerChange change;
    RunOffWindowThread(m_window, QStringLiteral("Changing the job %1...").arg(name), [&] {
        TArchive archive(settings);
        change = TJobAdmin(archive.Connection()).SetCustomer(name, customer, reference);
    });
    return change;
}

void TJobAdminActions::Rename(const QString &newName)
{
    // Kept as a copy, because the menu goes on holding the old name until the job is closed below.
    // An exception out of RunOffWindowThread skips both the closing and the opening.
    const QString name = job();
    const TArchiveSettings settings = m_menu->Settings();
    RunOffWindowThread(m_window, QStringLiteral("Renaming the job %1...").arg(name), [&] {
        TArchive archive(settings);
        TJobAdmin(archive.Connection()).Rename(name, newName);
    });
    // Its windows and the position name the old name: opened anew.
    m_menu->CloseJob();
    m_menu->Open(newName);
}

void TJobAdminActions::Delete()
{
    const QString name = job();
    const TArchiveSettings settings = m_menu->Settings();
    RunOffWindowThread(m_window, QStringLiteral("Deleting the job %1...").arg(name), [&] {
        TArchive archive(settings);
        // The job is retired rather than erased; only once that has returned is it closed on the
        // menu.
        TJobAdmin(archive.Connection()).Retire(name);
    });
    m_menu->CloseJob();
}

TJobLimitChange TJobAdminActions::SetLimits(const TAcceptanceLimit &limit)
{
    const QString name = job();
    const TArchiveSettings settings = m_menu->Settings();
    TJobLimitChange change;
    RunOffWindowThread(m_window, QStringLiteral("Judging the job %1 again...").arg(name), [&] {
        TArchive archive(settings);
        // Both limits are passed on every call. std::in_place fills the edit itself, so an empty
        // limit goes along as a value to set and not as "leave this one alone": a loss of 0.2 with
        // no angle sets the first and clears the second.
        change = TJobAdmin(archive.Connection()).SetLimits(name, TLimitEdit(std::in_place, limit.loss),
                                                          TLimitEdit(std::in_place, limit.cleaveAngle));
    });
    m_menu->Open(name); // places by the new limits
    refreshStatus();
    return change;
}

QString TJobAdminActions::UndoLastBatch()
{
    const QString name = job();
    const TArchiveSettings settings = m_menu->Settings();
    // Stays empty when the job has no batch left, which chooses the second text below. The status
    // window is refreshed in either case.
    std::optional<TJobBatch> undone;
    RunOffWindowThread(m_window, QStringLiteral("Undoing in the job %1...").arg(name), [&] {
        TArchive archive(settings);
        undone = TJobAdmin(archive.Connection()).UndoLastBatch(name);
    });
    refreshStatus();
    return undone ? QStringLiteral("Undid %1.").arg(BatchText(*undone))
                  : QStringLiteral("The job %1 has nothing left to undo.").arg(name);
}
