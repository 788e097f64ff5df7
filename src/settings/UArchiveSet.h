#pragma once
// The "Archive set" dialog: archive on or off, an SQLite file on this PC or
// a PostgreSQL server (host, port, database, user, TLS mode), and a button
// that tries the connection and says plainly what failed. Stored in
// "Standard.ini", section "Archive", when OK is pressed; closing it any
// other way changes nothing. There is no password field: PostgreSQL reads
// the password from the user's ~/.pgpass, so it is never in the settings.
#include "ArchiveSettings.h"

#include <QDialog>
#include <QFutureWatcher>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QHBoxLayout;
class QVBoxLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TFrmArchiveSet : public QDialog
{
    Q_OBJECT
public:
    // Builds the widgets and shows the stored settings; an error in them
    // is shown and the dialog still opens, with defaults where it failed.
    explicit TFrmArchiveSet(QWidget *parent = nullptr);
    ~TFrmArchiveSet() override;

    void FormCreate();
    // The settings as the dialog shows them.
    TArchiveSettings Settings() const;
    // Writes Settings() to the settings file (the OK button).
    void BitBtnOkClick();
    // Tries Settings() on a worker thread; the answer goes to LblTestResult.
    void BitBtnTestClick();

    QCheckBox *ChkBxEnabled = nullptr;
    QGroupBox *GrpBxWhere = nullptr;
    QRadioButton *RbSqlite = nullptr;
    QRadioButton *RbPostgres = nullptr;
    QLineEdit *EdtSqliteFile = nullptr;
    QPushButton *BitBtnBrowse = nullptr;
    QLineEdit *EdtHost = nullptr;
    QSpinBox *SpnPort = nullptr;
    QLineEdit *EdtDatabase = nullptr;
    QLineEdit *EdtUser = nullptr;
    QComboBox *CbBxSslMode = nullptr;
    QLabel *LblPassword = nullptr;
    QPushButton *BitBtnTest = nullptr;
    QLabel *LblTestResult = nullptr;
    QPushButton *BitBtnOk = nullptr;
    QPushButton *BitBtnCancel = nullptr;

private:
    void buildFileChoice(QVBoxLayout *where);
    void buildServerChoice(QVBoxLayout *where);
    QHBoxLayout *buildTestRow();
    QDialogButtonBox *buildButtons();
    void wireEvents();
    void Show(const TArchiveSettings &settings);
    void UpdateEnabled();

    QList<QWidget *> m_sqliteWidgets;
    QList<QWidget *> m_serverWidgets;
    QFutureWatcher<QString> m_test;
};
