/*
 * Builds the archive dialog in code and moves one settings value between its widgets, the settings
 * file and a connection test. The constructor creates the widgets first, then connects their
 * signals, then fills in defaults and finally the stored values, because the later steps use
 * pointers set by the earlier ones. Show() copies a settings value into the widgets and Settings()
 * reads one back. OK and the test both start from Settings(), so a test tries what is on screen,
 * saved or not. The test runs on a worker thread and its text comes back through m_test.
 */
#include "UArchiveSet.h"

#include "AppError.h"
#include "Archive.h"
#include "Named.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtConcurrent>

TFrmArchiveSet::TFrmArchiveSet(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmArchiveSet"));
    setWindowTitle(QStringLiteral("Archive set"));
    ChkBxEnabled = Named(new QCheckBox(QStringLiteral("&Archive every saved record"), this), "ChkBxEnabled");
    GrpBxWhere = Named(new QGroupBox(QStringLiteral("Where"), this), "GrpBxWhere");
    auto *where = new QVBoxLayout(GrpBxWhere);
    buildFileChoice(where);
    buildServerChoice(where);
    // The radio buttons exist only after the two builders above have run. The group is exclusive,
    // so checking one button unchecks the other.
    auto *choice = new QButtonGroup(this);
    choice->addButton(RbSqlite);
    choice->addButton(RbPostgres);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ChkBxEnabled);
    layout->addWidget(GrpBxWhere);
    layout->addLayout(buildTestRow());
    layout->addWidget(buildButtons());
    setMinimumWidth(520);
    wireEvents();

    // Defaults go in first, so that if Load() throws inside FormCreate() the widgets already hold
    // a complete set of values.
    Show(TArchiveSettings());
    RunHandler([this] { FormCreate(); });
}

void TFrmArchiveSet::buildFileChoice(QVBoxLayout *where)
{
    RbSqlite = Named(new QRadioButton(QStringLiteral("A file on this &PC (SQLite)"), GrpBxWhere), "RbSqlite");
    EdtSqliteFile = Named(new QLineEdit(GrpBxWhere), "EdtSqliteFile");
    EdtSqliteFile->setPlaceholderText(DefaultArchiveFile());
    BitBtnBrowse = Named(new QPushButton(QStringLiteral("&Browse..."), GrpBxWhere), "BitBtnBrowse");
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(EdtSqliteFile, 1);
    fileRow->addWidget(BitBtnBrowse);
    auto *label = Named(new QLabel(QStringLiteral("&File:"), GrpBxWhere), "LblSqliteFile");
    label->setBuddy(EdtSqliteFile);
    auto *form = new QFormLayout;
    form->addRow(label, fileRow);
    where->addWidget(RbSqlite);
    where->addLayout(form);
    // These follow RbSqlite in UpdateEnabled(). The radio button itself is left out, since it must
    // stay clickable to switch back to the file.
    m_sqliteWidgets = {label, EdtSqliteFile, BitBtnBrowse};
}

void TFrmArchiveSet::buildServerChoice(QVBoxLayout *where)
{
    RbPostgres =
        Named(new QRadioButton(QStringLiteral("A &server shared by the team (PostgreSQL)"), GrpBxWhere), "RbPostgres");
    EdtHost = Named(new QLineEdit(GrpBxWhere), "EdtHost");
    EdtHost->setPlaceholderText(QStringLiteral("db.example.com, an address, or a socket folder"));
    SpnPort = Named(new QSpinBox(GrpBxWhere), "SpnPort");
    // The spin box clamps to this range, so Show() with a port of 70000 would display 65535, and
    // Settings() would then return 65535.
    SpnPort->setRange(1, 65535);
    EdtDatabase = Named(new QLineEdit(GrpBxWhere), "EdtDatabase");
    EdtUser = Named(new QLineEdit(GrpBxWhere), "EdtUser");
    CbBxSslMode = Named(new QComboBox(GrpBxWhere), "CbBxSslMode");
    CbBxSslMode->addItems(SslModes());
    LblPassword = Named(new QLabel(QStringLiteral("The password is not kept here. PostgreSQL reads it from your "
                                                  "password file ~/.pgpass: one line "
                                                  "host:port:database:user:password, readable by you only "
                                                  "(chmod 600 ~/.pgpass)."),
                                   GrpBxWhere),
                        "LblPassword");
    LblPassword->setWordWrap(true);

    auto *form = new QFormLayout;
    const auto row = [&](const QString &caption, QWidget *field, const char *labelName) -> QWidget * {
        auto *label = Named(new QLabel(caption, GrpBxWhere), labelName);
        // The buddy link makes the caption's "&" letter work: Alt+H on "&Host:" moves the focus to
        // EdtHost.
        label->setBuddy(field);
        form->addRow(label, field);
        return label;
    };
    // Each call adds a form row and returns its label, so the list starts with five labels; the
    // fields and the password note are appended below, and captions and fields grey out together.
    m_serverWidgets = {row(QStringLiteral("&Host:"), EdtHost, "LblHost"),
                       row(QStringLiteral("P&ort:"), SpnPort, "LblPort"),
                       row(QStringLiteral("&Database:"), EdtDatabase, "LblDatabase"),
                       row(QStringLiteral("&User:"), EdtUser, "LblUser"),
                       row(QStringLiteral("T&LS mode:"), CbBxSslMode, "LblSslMode")};
    m_serverWidgets += QList<QWidget *>{EdtHost, SpnPort, EdtDatabase, EdtUser, CbBxSslMode, LblPassword};
    where->addWidget(RbPostgres);
    where->addLayout(form);
    where->addWidget(LblPassword);
}

QHBoxLayout *TFrmArchiveSet::buildTestRow()
{
    BitBtnTest = Named(new QPushButton(QStringLiteral("&Test connection"), this), "BitBtnTest");
    LblTestResult = Named(new QLabel(this), "LblTestResult");
    LblTestResult->setWordWrap(true);
    LblTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for three lines is kept from the start, so a result of up to three lines needs no extra
    // height when it replaces an empty label.
    LblTestResult->setMinimumHeight(3 * fontMetrics().height());
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(BitBtnTest, 0, Qt::AlignTop);
    testRow->addWidget(LblTestResult, 1);
    return testRow;
}

QDialogButtonBox *TFrmArchiveSet::buildButtons()
{
    auto *buttons = new QDialogButtonBox(this);
    BitBtnOk = Named(buttons->addButton(QDialogButtonBox::Ok), "BitBtnOk");
    BitBtnCancel = Named(buttons->addButton(QDialogButtonBox::Cancel), "BitBtnCancel");
    BitBtnOk->setDefault(true);
    return buttons;
}

void TFrmArchiveSet::wireEvents()
{
    connect(ChkBxEnabled, &QCheckBox::toggled, this, Guarded([this] { UpdateEnabled(); }));
    // Listening to one radio button is enough: choosing either of the two toggles RbSqlite.
    connect(RbSqlite, &QRadioButton::toggled, this, Guarded([this] { UpdateEnabled(); }));
    connect(BitBtnBrowse, &QPushButton::clicked, this, Guarded([this] {
        // Browsing starts at the typed path, or at the default file when the box is empty. A save
        // dialog lets the user name a file that does not exist yet; the overwrite question is
        // turned off because only the path is taken here. Cancel returns an empty name and leaves
        // the box alone.
        const QString start = EdtSqliteFile->text().isEmpty() ? DefaultArchiveFile() : EdtSqliteFile->text();
        const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Archive file"), start,
                                                          QStringLiteral("SQLite archive (*.sqlite);;All files (*)"),
                                                          nullptr, QFileDialog::DontConfirmOverwrite);
        if (!file.isEmpty())
            EdtSqliteFile->setText(file);
    }));
    connect(BitBtnTest, &QPushButton::clicked, this, Guarded([this] { BitBtnTestClick(); }));
    // The watcher belongs to the dialog's thread, so this slot runs there and may touch the
    // widgets, which the worker must not do.
    connect(&m_test, &QFutureWatcher<QString>::finished, this, Guarded([this] {
        LblTestResult->setText(m_test.result());
        BitBtnTest->setEnabled(true);
    }));
    // The settings are written only by OK; an error there is shown and the
    // dialog stays open, so nothing half-written is taken for saved.
    connect(BitBtnOk, &QPushButton::clicked, this, Guarded([this] {
        BitBtnOkClick();
        accept();
    }));
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Destroying m_test does not wait for a test still running; its result is then dropped.
TFrmArchiveSet::~TFrmArchiveSet() = default;

// Shows the loaded values before checking them, so when Check() throws, the user sees the rejected
// setting in its box along with the error.
void TFrmArchiveSet::FormCreate()
{
    const TArchiveSettings stored = TArchiveSettings::Load();
    Show(stored);
    stored.Check();
}

void TFrmArchiveSet::Show(const TArchiveSettings &s)
{
    ChkBxEnabled->setChecked(s.enabled);
    (s.backend == ArchiveBackend::PostgreSql ? RbPostgres : RbSqlite)->setChecked(true);
    EdtSqliteFile->setText(s.sqliteFile);
    EdtHost->setText(s.host);
    SpnPort->setValue(s.port);
    EdtDatabase->setText(s.database);
    EdtUser->setText(s.user);
    // indexOf() gives -1 for a mode that is not in the list; qMax turns that into 0, so the first
    // mode is shown and OK would store that one.
    CbBxSslMode->setCurrentIndex(qMax(0, SslModes().indexOf(s.sslMode)));
    // Called directly because setChecked() emits toggled only on a change: values equal to those
    // already shown would trigger no update.
    UpdateEnabled();
}

// Disabling the group box disables all its children, while each child keeps its own setting
// underneath. Ticking the archive box again therefore brings back only the widgets of the chosen
// backend.
void TFrmArchiveSet::UpdateEnabled()
{
    const bool on = ChkBxEnabled->isChecked();
    GrpBxWhere->setEnabled(on);
    // The test button lies outside the group box, so it needs its own rule; it also stays off
    // while a test is running.
    BitBtnTest->setEnabled(on && !m_test.isRunning());
    for (QWidget *w : m_sqliteWidgets)
        w->setEnabled(RbSqlite->isChecked());
    for (QWidget *w : m_serverWidgets)
        w->setEnabled(RbPostgres->isChecked());
}

// Reads the fields of both backends whichever is chosen, and trims the typed texts, so " db1 "
// becomes "db1". Nothing is validated here.
TArchiveSettings TFrmArchiveSet::Settings() const
{
    TArchiveSettings s;
    s.enabled = ChkBxEnabled->isChecked();
    s.backend = RbPostgres->isChecked() ? ArchiveBackend::PostgreSql : ArchiveBackend::Sqlite;
    s.sqliteFile = EdtSqliteFile->text().trimmed();
    s.host = EdtHost->text().trimmed();
    s.port = SpnPort->value();
    s.database = EdtDatabase->text().trimmed();
    s.user = EdtUser->text().trimmed();
    s.sslMode = CbBxSslMode->currentText();
    return s;
}

// An exception from Save() passes through to the OK handler, which then never reaches accept().
void TFrmArchiveSet::BitBtnOkClick()
{
    Settings().Save();
}

void TFrmArchiveSet::BitBtnTestClick()
{
    // The button is disabled during a test, but this method is public and can be called without
    // it; a second setFuture() would make the watcher drop the first run.
    if (m_test.isRunning())
        return;
    // The widgets are read here, on the dialog's own thread, and the worker gets the copy.
    const TArchiveSettings settings = Settings();
    LblTestResult->setText(QStringLiteral("Trying %1...").arg(settings.Describe()));
    BitBtnTest->setEnabled(false);
    // A server may take seconds to answer or to fail; the dialog stays
    // responsive meanwhile. The task holds copies only, so closing the
    // dialog first is harmless.
    m_test.setFuture(QtConcurrent::run([settings] {
        // An EAppError becomes ordinary result text, so failure and success reach LblTestResult by
        // the same path.
        try {
            return TestArchiveConnection(settings);
        } catch (const EAppError &e) {
            return QStringLiteral("Failed. %1").arg(e.message());
        }
    }));
}
