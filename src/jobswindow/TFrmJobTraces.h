#pragma once
// "OTDR traces(&T)..." under Job(&J): the open job's traces, each with what
// it is tied to; Import... (files read and stored off the window's thread,
// with progress), Open (the trace window on the trace the job keeps), Tie...
// (cable, fibre and direction by hand), Retire... (the trace kept, but no
// longer deciding; a reason asked for), Distances and limit... (the job's
// OTDR limit, the closures' distances, the match tolerance) and Open trace
// file... (the trace window on any file). Not modal; Refresh reads the
// archive again.
#include "ArchiveSettings.h"
#include "JobTraceStore.h"
#include "TFrmOtdrTrace.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class TJobTracesModel;
struct TOtdrMeasuring;

class TFrmJobTraces : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmJobTraces(QWidget *parent = nullptr);

    // The job shown, and the archive it is in; reads it.
    void Show(const TArchiveSettings &settings, const QString &job);
    void Refresh();
    // Asks for files, imports them and tells what became of each.
    void Import();
    // Imports the files (tied by `hand` over what they say); returns what
    // became of each. Throws for a hand tie the job cannot take.
    QList<TTraceImported> ImportFiles(const QStringList &paths, const THandTie &hand = {});
    // The trace window on the selected trace.
    void OpenSelected();
    // Asks for the selected trace's tie, then stores it.
    void TieSelected();
    void SetTie(qint64 traceId, const TTraceTie &tie);
    // Asks for a reason, then retires the selected trace.
    void RetireSelected();
    void Retire(qint64 traceId, const QString &reason);
    // Asks for the job's OTDR limit, the closures' distances and the match
    // tolerance, then stores them.
    void EditMeasuring();
    void ApplyMeasuring(const TOtdrMeasuring &measuring);
    // The trace window, asking for a file.
    void OpenTraceFile();

    TJobTracesModel *Model() const { return m_model; }
    TFrmOtdrTrace *TraceWindow() const { return m_trace; }
    const TJobDefinition &Job() const { return m_job; }
    const TJobOtdr &Otdr() const { return m_otdr; }

    QLabel *LblSummary = nullptr;
    QTableView *TblTraces = nullptr;
    QPushButton *BtnImport = nullptr;
    QPushButton *BtnOpen = nullptr;
    QPushButton *BtnTie = nullptr;
    QPushButton *BtnRetire = nullptr;
    QPushButton *BtnMeasuring = nullptr;
    QPushButton *BtnOpenFile = nullptr;
    QPushButton *BtnRefresh = nullptr;
    QPushButton *BtnClose = nullptr;

private:
    const TJobTrace &selectedTrace() const;
    TFrmOtdrTrace *traceWindow();
    void updateButtons();

    TJobTracesModel *m_model;
    TArchiveSettings m_settings;
    TJobDefinition m_job;
    TJobOtdr m_otdr;
    QPointer<TFrmOtdrTrace> m_trace;
    QString m_folder;
};

// "Tie(&T)...": a trace's cable, fibre and direction, chosen by hand.
class TFrmTraceTie : public QDialog
{
    Q_OBJECT
public:
    TFrmTraceTie(const TJobDefinition &job, const TJobTrace &trace, QWidget *parent = nullptr);
    TTraceTie Tie() const;

    QComboBox *CbBxCable = nullptr;
    QSpinBox *SpnBxFibre = nullptr;
    QComboBox *CbBxDirection = nullptr;
};
