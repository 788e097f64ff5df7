#pragma once
// "Cables and closures(&C)..." under Job(&J): the open job's cables (fibres,
// fibres a tube, colours, type, maker) and closures (location, coordinates,
// make, model, distance), edited in place or through a small form, and
// saved together through the store the job commands use, off the window's
// thread. "Delete closure..." and "Delete tray..." are refused as `job
// closure --delete` and `job tray --delete` are, with their message. The
// cells' logic is TCablesModel's and TClosuresModel's.
#include "ArchiveSettings.h"

#include <QDialog>

#include <functional>

class QComboBox;
class TArchiveConnection;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TCablesModel;
class TClosuresModel;

class TFrmJobDescriptions : public QDialog
{
    Q_OBJECT
public:
    // Reads the job's cables and closures (throws EAppError when it cannot).
    TFrmJobDescriptions(const TArchiveSettings &settings, const QString &job, QWidget *parent = nullptr);

    void Reload();
    // Stores every change in one transaction, then reads the job again.
    // Throws EAppError naming the cell or value at fault; nothing is stored
    // then, and the changes stay to be mended.
    void Save();
    // The small forms, on the table's current row.
    void EditCable();
    void EditClosure();
    // Ask, then take the current closure (or one of its trays) out of the
    // job; the store's refusal is thrown.
    void DeleteClosure();
    void DeleteTray();
    // Something was stored: the menu reads the job again.
    bool Stored() const { return m_stored; }
    // With changes not saved, asks whether to save them first.
    void reject() override;

    TCablesModel *Cables() const { return m_cables; }
    TClosuresModel *Closures() const { return m_closures; }

    QLabel *LblHint = nullptr;
    QTableView *TblCables = nullptr;
    QPushButton *BtnEditCable = nullptr;
    QTableView *TblClosures = nullptr;
    QPushButton *BtnEditClosure = nullptr;
    QPushButton *BtnDeleteClosure = nullptr;
    QPushButton *BtnDeleteTray = nullptr;
    QLabel *LblProblems = nullptr;
    QPushButton *BtnSave = nullptr;
    QPushButton *BtnRevert = nullptr;
    QPushButton *BtnClose = nullptr;

private:
    void commitOpenEditors();
    int currentRow(const QTableView *table, const char *what) const;
    void storeOffThread(const QString &what, const std::function<void(TArchiveConnection &)> &work);
    void updateState();

    TArchiveSettings m_settings;
    QString m_job;
    TCablesModel *m_cables;
    TClosuresModel *m_closures;
    bool m_stored = false;
};

// "Edit cable(&C)...": one cable's cells as a form; Apply sets them as
// typed in the table would.
class TFrmCableForm : public QDialog
{
    Q_OBJECT
public:
    TFrmCableForm(const TCablesModel &model, int row, QWidget *parent = nullptr);
    void Apply(TCablesModel &model, int row) const;
    // "Choose file...": a maker's colour table, read at once so that a
    // fault names the file now.
    void ChooseColourFile();

    QLineEdit *EdtFibres = nullptr;
    QComboBox *CbBxPerTube = nullptr;
    QComboBox *CbBxColours = nullptr;
    QPushButton *BtnColourFile = nullptr;
    QLabel *LblColours = nullptr;
    QLineEdit *EdtType = nullptr;
    QLineEdit *EdtMaker = nullptr;
    QLineEdit *EdtAEnd = nullptr;
};

// "Edit closure(&L)...": one closure's cells as a form.
class TFrmClosureForm : public QDialog
{
    Q_OBJECT
public:
    TFrmClosureForm(const TClosuresModel &model, int row, QWidget *parent = nullptr);
    void Apply(TClosuresModel &model, int row) const;

    QLineEdit *EdtLocation = nullptr;
    QLineEdit *EdtLatitude = nullptr;
    QLineEdit *EdtLongitude = nullptr;
    QLineEdit *EdtMake = nullptr;
    QLineEdit *EdtModel = nullptr;
    QLineEdit *EdtDistance = nullptr;
};
