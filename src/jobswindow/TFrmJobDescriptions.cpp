/*
 * Shows one job's cables and closures in two editable tables and writes the edits back to the
 * archive. Reload() fills both models from the archive, edits stay in those models while
 * updateState() keeps buttons and messages in step, and Save() writes the pending changes and
 * reloads. Deleting a closure or tray goes straight to the archive and also ends in a reload,
 * which replaces unsaved edits. The two small forms copy a row's texts into widgets and hand them
 * back to the model through Apply(), so accepting a form stores nothing by itself.
 */
#include "TFrmJobDescriptions.h"

#include "AppError.h"
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "JobDescriptionStore.h"
#include "JobDescriptionsModel.h"
#include "JobStore.h"
#include "JobTask.h"
#include "Named.h"
#include "SettingsDialogFrame.h"
#include "UAddrDef.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The parent owns the table, but a view does not take over its model. That is why the constructor
// gives the models the dialog as their parent.
QTableView *DescriptionsTable(QWidget *parent, const char *name, QAbstractItemModel *model)
{
    auto *table = Named(new QTableView(parent), name);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                           | QAbstractItemView::AnyKeyPressed);
    // Tab leaves the table for the next control; the arrows move in it.
    table->setTabKeyNavigation(false);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

QDialogButtonBox *OkCancel(QDialog *dialog)
{
    // QDialog::accept and reject are virtual and end exec() with Accepted or Rejected, which is
    // what EditCable() and EditClosure() test before calling Apply(). The caller still has to put
    // the box into its layout.
    auto *buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog), "BtnBox");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QLineEdit *Field(QWidget *parent, const char *name, const QString &text, const QString &placeholder = {})
{
    auto *edit = Named(new QLineEdit(text, parent), name);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

// ---- The dialog -------------------------------------------------------------------

TFrmJobDescriptions::TFrmJobDescriptions(const TArchiveSettings &settings, const QString &job, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_job(job), m_cables(new TCablesModel(this)),
      m_closures(new TClosuresModel(this))
{
    // The models already exist here, made in the initializer list, because the tables below need
    // them. The layouts come after the widgets, and the first read of the archive comes last, when
    // everything that Reload() touches is in place.
    setObjectName(QStringLiteral("FrmJobDescriptions"));
    setWindowTitle(QStringLiteral("Cables and closures: %1").arg(job));
    resize(960, 600);
    LblHint = Named(new QLabel(QStringLiteral("Double-click a cell, or press F2, to change it; bold cells are not saved yet. "
                                              "The job's plan names its cables and closures."),
                               this),
                    "LblHint");
    LblHint->setWordWrap(true);
    TblCables = DescriptionsTable(this, "TblCables", m_cables);
    TblClosures = DescriptionsTable(this, "TblClosures", m_closures);
    auto *cablesLabel = new QLabel(QStringLiteral("Ca&bles:"), this);
    // The buddy makes the label's mnemonic work: Alt+B moves to the cables and Alt+O to the
    // closures. A new mnemonic in this window must not reuse a letter taken by these labels or the
    // buttons.
    cablesLabel->setBuddy(TblCables);
    auto *closuresLabel = new QLabel(QStringLiteral("Cl&osures:"), this);
    closuresLabel->setBuddy(TblClosures);
    BtnEditCable = Named(new QPushButton(QStringLiteral("Edit &cable..."), this), "BtnEditCable");
    BtnEditClosure = Named(new QPushButton(QStringLiteral("Edit c&losure..."), this), "BtnEditClosure");
    BtnDeleteClosure = Named(new QPushButton(QStringLiteral("&Delete closure..."), this), "BtnDeleteClosure");
    BtnDeleteTray = Named(new QPushButton(QStringLiteral("Delete &tray..."), this), "BtnDeleteTray");
    LblProblems = Named(new QLabel(this), "LblProblems");
    LblProblems->setWordWrap(true);
    LblProblems->setStyleSheet(QStringLiteral("color: #B00020"));
    LblProblems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    BtnSave = Named(new QPushButton(QStringLiteral("&Save"), this), "BtnSave");
    BtnRevert = Named(new QPushButton(QStringLiteral("&Revert"), this), "BtnRevert");
    BtnClose = Named(new QPushButton(QStringLiteral("Close"), this), "BtnClose");
    // Enter in a table's editor commits the cell; it must not save too.
    for (QPushButton *button : {BtnEditCable, BtnEditClosure, BtnDeleteClosure, BtnDeleteTray, BtnSave, BtnRevert, BtnClose})
        button->setAutoDefault(false);

    auto *cableButtons = new QHBoxLayout;
    cableButtons->addWidget(BtnEditCable);
    cableButtons->addStretch(1);
    auto *closureButtons = new QHBoxLayout;
    for (QPushButton *button : {BtnEditClosure, BtnDeleteClosure, BtnDeleteTray})
        closureButtons->addWidget(button);
    closureButtons->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    for (QPushButton *button : {BtnSave, BtnRevert, BtnClose})
        bottom->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LblHint);
    layout->addWidget(cablesLabel);
    layout->addWidget(TblCables, 1);
    layout->addLayout(cableButtons);
    layout->addWidget(closuresLabel);
    layout->addWidget(TblClosures, 1);
    layout->addLayout(closureButtons);
    layout->addWidget(LblProblems);
    layout->addLayout(bottom);
    // The tab order is chained in pairs, so a new control has to be put into this array at its
    // place. The loop starts at 1 because it links a widget to the one before it: nine widgets
    // give eight calls, the first from TblCables to BtnEditCable.
    QWidget *order[] = {TblCables, BtnEditCable, TblClosures, BtnEditClosure, BtnDeleteClosure, BtnDeleteTray,
                        BtnSave, BtnRevert, BtnClose};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Guarded wraps the actions that can throw, such as currentRow() without a selection or a
    // refusal by the store, since an exception must not pass through Qt's signal handling.
    connect(BtnEditCable, &QPushButton::clicked, this, Guarded([this] { EditCable(); }));
    connect(BtnEditClosure, &QPushButton::clicked, this, Guarded([this] { EditClosure(); }));
    connect(BtnDeleteClosure, &QPushButton::clicked, this, Guarded([this] { DeleteClosure(); }));
    connect(BtnDeleteTray, &QPushButton::clicked, this, Guarded([this] { DeleteTray(); }));
    connect(BtnSave, &QPushButton::clicked, this, Guarded([this] { Save(); }));
    connect(BtnRevert, &QPushButton::clicked, this, [this] {
        m_cables->Revert();
        m_closures->Revert();
    });
    // The call is virtual, so the button runs this class's reject() with its question about
    // unsaved changes, not the plain QDialog one.
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cables, &TDescriptionsModel::Edited, this, [this] { updateState(); });
    connect(m_closures, &TDescriptionsModel::Edited, this, [this] { updateState(); });
    // A failed read throws out of the constructor, so no dialog exists then and the caller has to
    // handle the exception.
    Reload();
}

// Reads the job's definition off the window's thread, puts it into both models and restores the
// selection. The models are touched after the read has succeeded, so a read that throws leaves the
// tables as they were.
void TFrmJobDescriptions::Reload()
{
    // The work gets copies of the settings and the job's name instead of reaching into the
    // dialog's members from another thread. It fills the local definition by reference, so
    // RunOffWindowThread has to be finished before the lines below use it.
    const TArchiveSettings settings = m_settings;
    const QString job = m_job;
    TJobDefinition definition;
    RunOffWindowThread(this, QStringLiteral("Reading the cables and closures of %1...").arg(job), [&] {
        // The archive is opened inside the work, so its connection is made, used and closed there
        // and is not shared with the window's thread.
        TArchive archive(settings);
        definition = TArchiveJobSource(archive.Connection()).Definition(job);
    });
    // The rows are noted before the models get new contents, as the current index may not survive
    // that. With nothing selected yet, row() is -1, which the bounds below turn into the first
    // row.
    const int cable = TblCables->currentIndex().row(), closure = TblClosures->currentIndex().row();
    m_cables->SetCables(definition.cables);
    m_closures->SetClosures(definition.closures);
    // Room for a text typed later: a location is longer than a number.
    const auto widths = [](QTableView *table, const QList<int> &wide) {
        table->resizeColumnsToContents();
        // Column 0 keeps the width of its contents. The others are held between 90 and 320 pixels,
        // or 200 and 320 for the columns listed as wide: contents of 60 give 90 or 200, contents
        // of 400 give 320.
        for (int column = 1; column < table->model()->columnCount(); ++column)
            table->setColumnWidth(column, qBound(wide.contains(column) ? 200 : 90, table->columnWidth(column), 320));
    };
    widths(TblCables, {TCablesModel::Colours, TCablesModel::Type});
    widths(TblClosures, {TClosuresModel::Location, TClosuresModel::Make});
    // The old row is kept where it still exists and otherwise moved up to the last one. If row 4
    // of five was current and four rows are left, qBound(0, 4, 3) selects row 3.
    TblCables->setCurrentIndex(m_cables->index(qBound(0, cable, m_cables->rowCount() - 1), 0));
    TblClosures->setCurrentIndex(m_closures->index(qBound(0, closure, m_closures->rowCount() - 1), 0));
    updateState();
}

// Derives the problem text and the state of the buttons from the two models. It runs on each
// Edited signal and at the end of Reload(), so it must stay cheap and must not edit the models
// itself.
void TFrmJobDescriptions::updateState()
{
    const QStringList problems = m_cables->Problems() + m_closures->Problems();
    QStringList shown;
    // At most five problems are written out so that the label cannot push the tables away. Seven
    // problems give five lines and then "And 2 more."
    for (const QString &problem : problems.mid(0, 5))
        shown << QStringLiteral("The %1.").arg(problem);
    if (problems.size() > shown.size())
        shown << QStringLiteral("And %1 more.").arg(problems.size() - shown.size());
    LblProblems->setText(shown.join(QLatin1Char('\n')));
    LblProblems->setVisible(!shown.isEmpty());
    const bool changes = m_cables->HasChanges() || m_closures->HasChanges();
    // Saving needs changes and no problems, while Revert needs changes alone, so that edits with
    // problems can still be undone.
    BtnSave->setEnabled(changes && problems.isEmpty());
    BtnRevert->setEnabled(changes);
    BtnEditCable->setEnabled(m_cables->rowCount() > 0);
    for (QPushButton *button : {BtnEditClosure, BtnDeleteClosure, BtnDeleteTray})
        button->setEnabled(m_closures->rowCount() > 0);
}

// Runs one piece of work on a connection of its own, off the window's thread. Save() and both
// deletions come through here. The work runs on the other thread, so it must not touch widgets or
// models; the callers copy what it needs into locals first.
void TFrmJobDescriptions::storeOffThread(const QString &what, const std::function<void(TArchiveConnection &)> &work)
{
    const TArchiveSettings settings = m_settings;
    RunOffWindowThread(this, what, [&] {
        TArchive archive(settings);
        work(archive.Connection());
    });
    // Reached when the work did not throw. It is set before the caller's Reload(), so Stored()
    // stays true even if that read fails, and nothing here sets it back to false.
    m_stored = true;
}

void TFrmJobDescriptions::commitOpenEditors()
{
    // A cell typed in and not yet left counts, as the delegate takes it
    // when the editor loses the focus (Alt+S leaves it where it is).
    for (QTableView *table : {TblCables, TblClosures}) {
        const QModelIndex current = table->currentIndex();
        // indexWidget() also returns the editor that is open on a cell, and null when there is
        // none, so a table not being edited is passed over.
        if (QWidget *editor = current.isValid() ? table->indexWidget(current) : nullptr) {
            QAbstractItemDelegate *delegate = table->itemDelegateForIndex(current);
            // The commit must come before the close: closing the editor first would lose the typed
            // text. NoHint keeps the view from opening the next cell's editor.
            emit delegate->commitData(editor);
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

// Collects the pending changes of both models, applies them in one transaction and reloads. It
// does not look at Problems() itself, and reject() can call it while BtnSave is disabled, so a bad
// value has to surface as an exception.
void TFrmJobDescriptions::Save()
{
    // This has to come before Changes(), or the text in an open cell would be left out of the
    // save.
    commitOpenEditors();
    const QList<TCableChange> cables = m_cables->Changes();
    const QList<TClosureChange> closures = m_closures->Changes();
    // With nothing to store, no archive is opened, no reload happens and m_stored stays as it is.
    if (cables.isEmpty() && closures.isEmpty())
        return;
    const QString job = m_job;
    storeOffThread(QStringLiteral("Saving the cables and closures of %1...").arg(job), [&](TArchiveConnection &c) {
        // Cables and closures together, or neither.
        TArchiveTransaction transaction(c);
        // The id is looked up on the same connection and within the same transaction as the
        // changes that use it.
        const qint64 jobId = TJobStore(c).JobId(job);
        TJobDescriptionStore store(c);
        store.ApplyCables(jobId, job, cables, false);
        store.ApplyClosures(jobId, job, closures, false);
        // An exception from either Apply call skips the commit, so cables that were already
        // applied do not stay without their closures.
        transaction.Commit();
    });
    // Reached after a successful store. When the store throws, the models are not reloaded and
    // keep the edits.
    Reload();
}

// Gives the selected row or throws the message for the user, so callers need no check of their
// own. An invalid index has row -1; with "closure" the text is "Select a closure in the table
// first."
int TFrmJobDescriptions::currentRow(const QTableView *table, const char *what) const
{
    const int row = table->currentIndex().row();
    if (row < 0)
        throw EAppError(QStringLiteral("Select a %1 in the table first.").arg(QLatin1String(what)));
    return row;
}

void TFrmJobDescriptions::EditCable()
{
    const int row = currentRow(TblCables, "cable");
    // The form works on copies of the row's texts, and the model is written in Apply() alone, so
    // Cancel needs nothing undone. The row number stays valid because the form is modal to this
    // window while exec() runs.
    TFrmCableForm form(*m_cables, row, this);
    if (form.exec() == QDialog::Accepted)
        form.Apply(*m_cables, row);
}

void TFrmJobDescriptions::EditClosure()
{
    const int row = currentRow(TblClosures, "closure");
    TFrmClosureForm form(*m_closures, row, this);
    if (form.exec() == QDialog::Accepted)
        form.Apply(*m_closures, row);
}

// Deletes in the archive at once, without waiting for Save(). If the store refuses, the exception
// skips Reload(), so the tables and any unsaved edits stay as they are.
void TFrmJobDescriptions::DeleteClosure()
{
    const QString closure = m_closures->Name(currentRow(TblClosures, "closure"));
    QString text = QStringLiteral("Take the closure %1 and its trays out of the job %2?").arg(closure, m_job);
    // The reload after the deletion replaces both models, so edits to cables are lost too, not
    // just those to closures. The question says so beforehand.
    if (m_cables->HasChanges() || m_closures->HasChanges())
        text += QStringLiteral("\n\nThe changes not saved yet are dropped.");
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Delete closure"), text, QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("DeleteClosureQuestion"));
    // Enter on the question means No, and any answer but Yes leaves the job unchanged.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes)
        return;
    const QString job = m_job;
    storeOffThread(QStringLiteral("Deleting the closure %1...").arg(closure),
                   [&](TArchiveConnection &c) { TJobDescriptionStore(c).DeleteClosure(job, closure); });
    Reload();
}

void TFrmJobDescriptions::DeleteTray()
{
    const int row = currentRow(TblClosures, "closure");
    const TJobClosure &closure = m_closures->Closures().at(row);
    // Stops before the question, since there would be nothing to choose from.
    if (closure.trays.isEmpty())
        throw EAppError(QStringLiteral("The closure %1 of the job %2 has no trays.").arg(closure.name, m_job));
    // The labels are built in the order of closure.trays, because the position of the chosen label
    // is used below to find its tray.
    QStringList trays;
    for (const TJobTray &tray : closure.trays)
        trays << QStringLiteral("Tray %1").arg(tray.number);
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("DeleteTrayQuestion"));
    ask.setWindowTitle(QStringLiteral("Delete tray"));
    ask.setLabelText(QStringLiteral("Take this tray out of the closure %1:%2")
                         .arg(closure.name, m_cables->HasChanges() || m_closures->HasChanges()
                                                ? QStringLiteral("\n(the changes not saved yet are dropped)")
                                                : QString()));
    ask.setComboBoxItems(trays);
    ask.setComboBoxEditable(false);
    if (ask.exec() != QDialog::Accepted)
        return;
    // Turns the label back into a tray number. With trays 1 and 3, choosing "Tray 3" gives index
    // 1, and the tray there has the number 3. The list is not editable, so the text is one of the
    // labels.
    const int tray = closure.trays.at(qMax(0, static_cast<int>(trays.indexOf(ask.textValue())))).number;
    // Together with the tray's number, these copies are all the work needs, so it does not read
    // the model from the other thread.
    const QString job = m_job, name = closure.name;
    storeOffThread(QStringLiteral("Deleting the tray %1 of %2...").arg(tray).arg(name),
                   [&](TArchiveConnection &c) { TJobDescriptionStore(c).DeleteTray(job, name, tray); });
    Reload();
}

// The Close button, Esc and the window's own close button end up here, as QDialog's close event
// calls reject(). Returning early keeps the window open.
void TFrmJobDescriptions::reject()
{
    // Done before asking for changes, so that text still in an open editor brings up the question
    // as well.
    commitOpenEditors();
    if (m_cables->HasChanges() || m_closures->HasChanges()) {
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Cables and closures"),
                        QStringLiteral("Save the changes to the cables and closures of %1?").arg(m_job),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        ask.setObjectName(QStringLiteral("SaveChangesQuestion"));
        ask.setDefaultButton(QMessageBox::Save);
        const int answer = ask.exec();
        if (answer == QMessageBox::Cancel)
            return;
        if (answer == QMessageBox::Save) {
            // Calls to reject() do not pass through Guarded, so the exception has to be caught and
            // reported here. The return keeps the dialog open.
            try {
                Save();
            } catch (...) {
                ReportCurrentException(); // the changes stay, to be mended
                return;
            }
        }
    }
    // Reached with no changes, after Discard and after a successful save. The result is Rejected
    // in each case, so a caller learns from Stored() whether to read the job again.
    QDialog::reject();
}

// ---- The forms ----------------------------------------------------------------------

TFrmCableForm::TFrmCableForm(const TCablesModel &model, int row, QWidget *parent)
    : QDialog(parent, SettingsDialogFlags())
{
    // The form starts from the texts the model gives for the row, so unsaved edits from the table
    // appear here as well.
    setObjectName(QStringLiteral("FrmCableForm"));
    setWindowTitle(QStringLiteral("Cable %1").arg(model.Name(row)));
    EdtFibres = Field(this, "EdtFibres", model.Text(row, TCablesModel::Fibres));
    CbBxPerTube = Named(new QComboBox(this), "CbBxPerTube");
    CbBxPerTube->setEditable(true);
    CbBxPerTube->addItems({QStringLiteral("6"), QStringLiteral("8"), QStringLiteral("12"), QStringLiteral("24")});
    // Set after the items, because filling an empty combo box selects its first entry, and a cable
    // without a value would then show 6. The box is editable, so a value outside the list is shown
    // too.
    CbBxPerTube->setCurrentText(model.Text(row, TCablesModel::PerTube));
    CbBxColours = Named(new QComboBox(this), "CbBxColours");
    CbBxColours->setEditable(true);
    CbBxColours->addItems({ColourSchemeText(ColourScheme::Tia598), ColourSchemeText(ColourScheme::Iec60304)});
    CbBxColours->setCurrentText(model.Text(row, TCablesModel::Colours));
    BtnColourFile = Named(new QPushButton(QStringLiteral("Choose &file..."), this), "BtnColourFile");
    BtnColourFile->setAutoDefault(false);
    LblColours = Named(new QLabel(this), "LblColours");
    LblColours->setWordWrap(true);
    // A custom scheme has no entry in the list above, so the names of its colours are spelled out
    // under the box. Colours named Blue and Orange give "The maker's table: Blue, Orange."
    if (const TJobCable &cable = model.Cables().at(row); cable.scheme == ColourScheme::Custom) {
        QStringList names;
        for (const TNamedColour &colour : cable.colours)
            names << colour.name;
        LblColours->setText(QStringLiteral("The maker's table: %1.").arg(names.join(QStringLiteral(", "))));
    }
    EdtType = Field(this, "EdtType", model.Text(row, TCablesModel::Type), QStringLiteral("not given"));
    EdtMaker = Field(this, "EdtMaker", model.Text(row, TCablesModel::Maker), QStringLiteral("not given"));
    EdtAEnd = Field(this, "EdtAEnd", model.Text(row, TCablesModel::AEnd),
                    QStringLiteral("not given: traces' directions are guessed"));
    EdtAEnd->setToolTip(QStringLiteral("Where the cable's A end lies (the exchange, a closure), as the traces name "
                                       "places: a trace taken there looks from A to B."));
    auto *colours = new QHBoxLayout;
    colours->addWidget(CbBxColours, 1);
    colours->addWidget(BtnColourFile);
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Fibres:"), EdtFibres);
    form->addRow(QStringLiteral("Fibres a t&ube:"), CbBxPerTube);
    form->addRow(QStringLiteral("C&olours:"), colours);
    form->addRow(LblColours);
    form->addRow(QStringLiteral("T&ype:"), EdtType);
    form->addRow(QStringLiteral("&Maker:"), EdtMaker);
    form->addRow(QStringLiteral("&A end:"), EdtAEnd);
    form->addRow(OkCancel(this));
    // The label's mnemonic reaches the combo box, not the row's layout.
    static_cast<QLabel *>(form->labelForField(colours))->setBuddy(CbBxColours);
    connect(BtnColourFile, &QPushButton::clicked, this, Guarded([this] { ChooseColourFile(); }));
    resize(qMax(width(), 440), height());
}

// Lets the user pick a colour table and puts its path into the colours box. The colours read here
// serve the check and the label; Apply() hands on the path as the cell's text.
void TFrmCableForm::ChooseColourFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("The maker's colour table"),
                                                      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                                      QStringLiteral("Colour tables (*.csv *.xlsx)"));
    // An empty path means the file dialog was cancelled, and the earlier choice stays.
    if (path.isEmpty())
        return;
    // Read before any widget changes: if the file cannot be read and this throws, the box and the
    // label keep their former contents.
    const QList<TNamedColour> colours = ReadColourTable(path);
    QStringList names;
    for (const TNamedColour &colour : colours)
        names << colour.name;
    CbBxColours->setCurrentText(QDir::toNativeSeparators(path));
    LblColours->setText(QStringLiteral("The maker's table: %1.").arg(names.join(QStringLiteral(", "))));
}

// Writes the six texts back whether or not they were changed. The form does no checking of its
// own; that is left to the model, and the archive is not touched before Save().
void TFrmCableForm::Apply(TCablesModel &model, int row) const
{
    model.SetText(row, TCablesModel::Fibres, EdtFibres->text());
    model.SetText(row, TCablesModel::PerTube, CbBxPerTube->currentText());
    model.SetText(row, TCablesModel::Colours, CbBxColours->currentText());
    model.SetText(row, TCablesModel::Type, EdtType->text());
    model.SetText(row, TCablesModel::Maker, EdtMaker->text());
    model.SetText(row, TCablesModel::AEnd, EdtAEnd->text());
}

// Fills the form from the closure's row as the model gives it. The coordinates and the distance
// are plain text here, and the ranges are placeholders that vanish on typing, not limits set on
// the fields.
TFrmClosureForm::TFrmClosureForm(const TClosuresModel &model, int row, QWidget *parent)
    : QDialog(parent, SettingsDialogFlags())
{
    setObjectName(QStringLiteral("FrmClosureForm"));
    setWindowTitle(QStringLiteral("Closure %1").arg(model.Name(row)));
    EdtLocation = Field(this, "EdtLocation", model.Text(row, TClosuresModel::Location), QStringLiteral("not given"));
    EdtLatitude = Field(this, "EdtLatitude", model.Text(row, TClosuresModel::Latitude),
                        QStringLiteral("WGS 84 degrees, -90 to 90"));
    EdtLongitude = Field(this, "EdtLongitude", model.Text(row, TClosuresModel::Longitude),
                         QStringLiteral("WGS 84 degrees, -180 to 180"));
    EdtMake = Field(this, "EdtMake", model.Text(row, TClosuresModel::Make), QStringLiteral("not given"));
    EdtModel = Field(this, "EdtModel", model.Text(row, TClosuresModel::Model), QStringLiteral("not given"));
    EdtDistance = Field(this, "EdtDistance", model.Text(row, TClosuresModel::Distance),
                        QStringLiteral("metres from the cable's A end"));
    // addRow() makes each label the buddy of its field, so the marked letters L, A, O, K, M and D
    // jump to the fields and have to stay different.
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Location:"), EdtLocation);
    form->addRow(QStringLiteral("L&atitude:"), EdtLatitude);
    form->addRow(QStringLiteral("L&ongitude:"), EdtLongitude);
    form->addRow(QStringLiteral("Ma&ke:"), EdtMake);
    form->addRow(QStringLiteral("&Model:"), EdtModel);
    form->addRow(QStringLiteral("&Distance (m):"), EdtDistance);
    form->addRow(OkCancel(this));
    resize(qMax(width(), 440), height());
}

// Sets the cells one by one in the model that the table shows. The row must be the one the form
// was built from, since the form does not remember it.
void TFrmClosureForm::Apply(TClosuresModel &model, int row) const
{
    model.SetText(row, TClosuresModel::Location, EdtLocation->text());
    model.SetText(row, TClosuresModel::Latitude, EdtLatitude->text());
    model.SetText(row, TClosuresModel::Longitude, EdtLongitude->text());
    model.SetText(row, TClosuresModel::Make, EdtMake->text());
    model.SetText(row, TClosuresModel::Model, EdtModel->text());
    model.SetText(row, TClosuresModel::Distance, EdtDistance->text());
}
