#pragma once
// The dialogs of the Job menu's entries that put a job right: each only
// gathers what the user chose; TJobAdminActions does the work.
#include "SpliceJudgement.h"

#include <QDialog>

class QLabel;
class QLineEdit;

// "Rename job...": the open job's new name.
class TFrmRenameJob : public QDialog
{
    Q_OBJECT
public:
    TFrmRenameJob(const QString &job, QWidget *parent = nullptr);
    QString NewName() const;

    QLineEdit *EdtName = nullptr;
};

// "Acceptance limits...": the open job's limits, empty for none (the
// records' own), and since when the ones in force hold.
class TFrmJobLimits : public QDialog
{
    Q_OBJECT
public:
    TFrmJobLimits(const QString &job, const TAcceptanceLimit &limit, const QString &inForceSince,
                  QWidget *parent = nullptr);
    // Throws EAppError naming a limit that is not a number above zero.
    TAcceptanceLimit Limit() const;

    QLineEdit *EdtLimitLoss = nullptr;
    QLineEdit *EdtLimitAngle = nullptr;
    QLabel *LblSince = nullptr;
};
