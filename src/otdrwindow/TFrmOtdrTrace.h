#pragma once
// The "OTDR traces" window: one trace at a time, opened from a SOR file
// (Open(&O)... or OpenFile), its header beside the drawn trace and its key
// events listed under it; picking an event marks it on the trace. Not modal.
#include "ClosureLosses.h"
#include "SorTrace.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class TTraceView;

class TFrmOtdrTrace : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmOtdrTrace(QWidget *parent = nullptr);

    // Shows the trace of a file; a file that cannot be read throws and the
    // trace shown before stays.
    void OpenFile(const QString &path);
    // Shows a trace read already (one a job keeps), under the name given,
    // with the job's closures marked where it meets them (ClosureMarks).
    void ShowTrace(TSorTrace trace, const QString &name, const QList<TClosureMark> &closures = {});
    // Asks for a file, then opens it.
    void ChooseFile();

    const TSorTrace &Trace() const { return m_trace; }
    // The header's value for a label of HeaderFields ("Cable id"), as shown.
    QString HeaderValue(const QString &label) const;

    QPushButton *BtnOpen = nullptr;
    QLabel *LblFile = nullptr;
    QLabel *LblChecksum = nullptr;
    TTraceView *ViewTrace = nullptr;
    QTableWidget *TblEvents = nullptr;

private:
    void showHeader();
    void showEvents();

    TSorTrace m_trace;
    QString m_folder;
};
