#pragma once
// The Job menu's entries that put the open job right: "Rename job...",
// "Delete job...", "Acceptance limits..." and "Undo last batch" (the
// job's last action, whoever placed it: a whole fetch or a whole
// selection). The work is TJobAdmin's, on a thread of its own; the
// methods without dialogs are what the entries do once asked.
#include "JobAdmin.h"

#include <QObject>

class QAction;
class QWidget;
class TJobMenu;

class TJobAdminActions : public QObject
{
    Q_OBJECT
public:
    // Adds the entries to the menu's own menu, enabled while a job is open.
    TJobAdminActions(TJobMenu *menu, QWidget *window);

    // ---- The entries: a dialog, then one of these ----
    void AskRename();
    void AskDelete();
    void AskLimits();
    void AskCustomer();

    // The open job renamed (and opened under its new name).
    void Rename(const QString &newName);
    // The open job retired, and closed.
    void Delete();
    // Returns the change, the open job read again.
    TJobLimitChange SetLimits(const TAcceptanceLimit &limit);
    // Returns the change.
    TJobCustomerChange SetCustomer(const QString &customer, const QString &reference);
    // What was undone ("undid ..."), or that nothing was left.
    QString UndoLastBatch();

    QAction *MIRenameJob = nullptr;
    QAction *MIDeleteJob = nullptr;
    QAction *MIJobLimits = nullptr;
    QAction *MIUndoBatch = nullptr;
    QAction *MIJobCustomer = nullptr;

private:
    QString job() const;
    void updateActions();
    void refreshStatus();

    TJobMenu *m_menu;
    QWidget *m_window;
};
