#pragma once
// "Splice matrix(&M)": one closure of a job at a time, chosen in the list on
// the left (keyboard or mouse); its trays as blocks of slots, each slot
// with its two fibres and their colours, how its newest splice went and
// its status as a colour and a word, its earlier attempts under it. A
// double-click (or Enter) on a row asks for its record. Above the matrix,
// the closure's acceptance by the customer. Not modal; it only shows what
// it is given (TAsBuiltWindows reads).
#include "ClosureAcceptance.h"
#include "JobPhoto.h"
#include "SpliceMatrix.h"

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;
class TPhotoStrip;
class TSpliceMatrixModel;

class TFrmSpliceMatrix : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmSpliceMatrix(QWidget *parent = nullptr);

    // The job's closures in the list, the matrix's chosen.
    void Show(const QStringList &closures, const TSpliceMatrix &matrix);
    // The closure shown, or empty.
    QString Closure() const { return m_closure; }
    QString Job() const { return m_job; }
    TSpliceMatrixModel *Model() const { return m_model; }
    // The shown closure's photos in the strip under the matrix.
    void ShowPhotos(const QList<TJobPhoto> &photos);
    // The shown closure's acceptance by the customer, above the matrix;
    // `unreadable` says why it could not be read instead.
    void ShowAcceptance(const TClosureAcceptance &acceptance, const QString &unreadable = {});
    // The tray of the row chosen in the matrix; 0 when none is.
    int ChosenTray() const;

    QListWidget *LstClosures = nullptr;
    QTreeView *TreeMatrix = nullptr;
    QLabel *LblAcceptance = nullptr;
    QLabel *LblSummary = nullptr;
    QPushButton *BtnPrint = nullptr;
    QPushButton *BtnRefresh = nullptr;
    QPushButton *BtnAddPhotos = nullptr;
    TPhotoStrip *StripPhotos = nullptr;

signals:
    void ClosureChosen(const QString &closure);
    void RecordRequested(const TMatrixAttempt &attempt);
    void RefreshRequested();
    // The closure shown, on paper as in the as-built package.
    void PrintRequested(const QString &closure);
    // "Add photos...": files of the closure shown to add to the job, of
    // the tray chosen (0: the closure as a whole).
    void AddPhotosRequested(const QString &closure, int tray);

private:
    void open(const QModelIndex &index);

    TSpliceMatrixModel *m_model;
    QString m_job;
    QString m_closure;
};
