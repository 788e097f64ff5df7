#pragma once
// "Job status(&S)": a job's positions with their status, by closure, with
// the rework list (fail, unknown) and what is missing (planned) a choice
// away, and the counts of the closure shown and of the whole job, with the
// customer's acceptance of each closure judged. Not modal; "Refresh" reads
// the archive again.
#include "ClosureAcceptance.h"
#include "JobLedger.h"
#include "OtdrPositions.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class TJobStatusModel;

class TFrmJobStatus : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmJobStatus(QWidget *parent = nullptr);

    // Shows the job's positions (every closure's), keeping the choices,
    // with what its OTDR traces measured, judged by its OTDR limit.
    void Show(const QString &job, const QList<TPositionState> &states,
              const QHash<TJobPosition, QList<TPositionOtdr>> &otdr = {}, std::optional<double> otdrLimitDb = {});
    TJobStatusModel *Model() const { return m_model; }
    // The closures' acceptance by the customer, a line per closure judged
    // (of the closure chosen, or all); `unreadable` says why it could not
    // be read instead.
    void ShowAcceptance(const QList<TClosureAcceptance> &acceptance, const QString &unreadable = {});

    QComboBox *CbBxClosure = nullptr;
    QComboBox *CbBxFilter = nullptr;
    QTableView *TblPositions = nullptr;
    QLabel *LblCounts = nullptr;
    QLabel *LblAcceptance = nullptr;
    QPushButton *BtnRefresh = nullptr;

signals:
    void RefreshRequested();

private:
    void choose();
    void widenOtdrColumns();
    void showAcceptance();

    TJobStatusModel *m_model;
    QString m_job;
    QString m_shownJob; // whose rows the columns were sized to
    std::optional<double> m_otdrLimitDb;
    QList<TClosureAcceptance> m_acceptance;
    QString m_acceptanceUnread;
};
