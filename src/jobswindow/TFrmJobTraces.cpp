/*
 * Builds the window that lists one job's OTDR traces and runs the actions on the selected one, and
 * the small dialog that ties a trace by hand. Refresh reads the job's definition and OTDR data
 * from the archive into m_job, m_otdr and the table model. The actions that change the job write
 * to the archive first and then call Refresh, so those copies are not patched in place. Archive
 * work runs through RunOffWindowThread, on an archive opened there from copied settings. Show has
 * to come before the archive steps, as it supplies the settings and the job name they use.
 */
#include "TFrmJobTraces.h"

#include "AppError.h"
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "JobTask.h"
#include "JobTracesModel.h"
#include "Named.h"
#include "OtdrMatchSettings.h"
#include "SorReader.h"
#include "TFrmOtdrMeasuring.h"
#include "TFrmOtdrTrace.h"
#include "TraceImportTask.h"
#include "UAddrDef.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The most lines the import message lists in its details; one closing line counts the rest.
constexpr int kProblemsShown = 20;

} // namespace

TFrmJobTraces::TFrmJobTraces(QWidget *parent) : QWidget(parent, Qt::Window), m_model(new TJobTracesModel(this))
{
    setObjectName(QStringLiteral("FrmJobTraces"));
    setWindowTitle(QStringLiteral("OTDR traces"));
    resize(1000, 480);
    LblSummary = Named(new QLabel(this), "LblSummary");
    LblSummary->setWordWrap(true);
    TblTraces = Named(new QTableView(this), "TblTraces");
    TblTraces->setModel(m_model);
    TblTraces->setSelectionBehavior(QAbstractItemView::SelectRows);
    // selectedTrace takes the first selected row as the one meant, so at most one row may be
    // selected.
    TblTraces->setSelectionMode(QAbstractItemView::SingleSelection);
    TblTraces->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TblTraces->verticalHeader()->setVisible(false);
    TblTraces->horizontalHeader()->setStretchLastSection(true);
    BtnImport = Named(new QPushButton(QStringLiteral("&Import..."), this), "BtnImport");
    BtnOpen = Named(new QPushButton(QStringLiteral("&Open"), this), "BtnOpen");
    BtnTie = Named(new QPushButton(QStringLiteral("&Tie..."), this), "BtnTie");
    BtnRetire = Named(new QPushButton(QStringLiteral("Re&tire..."), this), "BtnRetire");
    BtnMeasuring = Named(new QPushButton(QStringLiteral("&Distances and limit..."), this), "BtnMeasuring");
    BtnOpenFile = Named(new QPushButton(QStringLiteral("Open trace &file..."), this), "BtnOpenFile");
    BtnRefresh = Named(new QPushButton(QStringLiteral("&Refresh"), this), "BtnRefresh");
    BtnClose = Named(new QPushButton(QStringLiteral("Close"), this), "BtnClose");

    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {BtnImport, BtnOpen, BtnTie, BtnRetire, BtnMeasuring, BtnOpenFile})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(BtnRefresh);
    buttons->addWidget(BtnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LblSummary);
    layout->addWidget(TblTraces, 1);
    layout->addLayout(buttons);

    connect(BtnImport, &QPushButton::clicked, this, Guarded([this] { Import(); }));
    connect(BtnOpen, &QPushButton::clicked, this, Guarded([this] { OpenSelected(); }));
    // Activation is the platform's double click or Enter on a row, and it takes the same path as
    // the Open button.
    connect(TblTraces, &QTableView::activated, this, Guarded([this] { OpenSelected(); }));
    connect(BtnTie, &QPushButton::clicked, this, Guarded([this] { TieSelected(); }));
    connect(BtnRetire, &QPushButton::clicked, this, Guarded([this] { RetireSelected(); }));
    connect(BtnMeasuring, &QPushButton::clicked, this, Guarded([this] { EditMeasuring(); }));
    connect(BtnOpenFile, &QPushButton::clicked, this, Guarded([this] { OpenTraceFile(); }));
    connect(BtnRefresh, &QPushButton::clicked, this, Guarded([this] { Refresh(); }));
    connect(BtnClose, &QPushButton::clicked, this, &QWidget::close);
    // Connected after setModel, because that call is what gives the view its selection model.
    connect(TblTraces->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
    // A plain QWidget does not close on Esc by itself as a QDialog does, hence the shortcut.
    auto *close = new QShortcut(QKeySequence::Cancel, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // Where the first file choice starts; Import moves it to the folder of the files last chosen.
    m_folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // No row is selected yet, so this starts the window with Open, Tie and Retire disabled.
    updateButtons();
}

void TFrmJobTraces::Show(const TArchiveSettings &settings, const QString &job)
{
    m_settings = settings;
    // Refresh takes the job's name from m_job, so the name goes into a fresh definition before the
    // call, and the cables and closures of the job shown before are dropped.
    m_job = TJobDefinition{};
    m_job.name = job;
    setWindowTitle(QStringLiteral("OTDR traces: %1").arg(job));
    Refresh();
}

// The work given to RunOffWindowThread fills locals and touches no member of the window. The
// members, the model and the widgets are changed after it has returned, so an exception from the
// reading leaves them as they were.
void TFrmJobTraces::Refresh()
{
    const TArchiveSettings settings = m_settings;
    const QString job = m_job.name;
    TJobDefinition definition;
    TJobOtdr otdr;
    RunOffWindowThread(this, QStringLiteral("Reading the traces of %1...").arg(job), [&] {
        TArchive archive(settings);
        definition = TArchiveJobSource(archive.Connection()).Definition(job);
        otdr = ReadJobOtdr(archive.Connection(), job);
    });
    // Taken before SetTraces replaces the rows, since the same row number may stand for another
    // trace afterwards. The id is what survives a reload; 0 is used when there is no current row.
    const qint64 selected = TblTraces->currentIndex().isValid() ? selectedTrace().id : 0;
    m_job = definition;
    m_otdr = otdr;
    m_model->SetTraces(otdr.traces);
    TblTraces->resizeColumnsToContents();
    // Looks the earlier trace up by its id; if the job no longer has it, no row matches and none
    // is selected here.
    for (int row = 0; row < otdr.traces.size(); ++row)
        if (otdr.traces.at(row).id == selected)
            TblTraces->selectRow(row);

    qint64 tied = 0, superseded = 0, retired = 0;
    // Each role but NotTied counts as tied, so superseded and retired traces are part of that
    // number. One standing NotTied, one Superseded and three of other roles, none of them Retired,
    // give 4 tied with "(1 superseded, 0 retired)".
    for (const TTraceStanding &standing : TraceStandings(otdr.traces)) {
        tied += standing.role != TTraceRole::NotTied ? 1 : 0;
        superseded += standing.role == TTraceRole::Superseded ? 1 : 0;
        retired += standing.role == TTraceRole::Retired ? 1 : 0;
    }
    // Stays empty while both counts are 0, so the summary has no empty brackets.
    const QString history = superseded + retired > 0 ? QStringLiteral(" (%1 superseded, %2 retired)")
                                                           .arg(CountText(superseded), CountText(retired))
                                                     : QString();
    const QString limit = otdr.limitDb ? QStringLiteral("OTDR limit %1 dB").arg(*otdr.limitDb)
                                       : QStringLiteral("no OTDR limit");
    // All seven texts go in through one arg call, which fills the places in a single pass. A
    // percent sign inside one of them, as a tolerance may carry, is therefore not taken for a
    // place. This is also why %7 can stand in the middle of the sentence.
    LblSummary->setText(QStringLiteral("%1, %2 tied to a cable, fibre and direction%7; %3 of %4 with a distance; %5; "
                                       "events matched %6.")
                            .arg(Counted(otdr.traces.size(), "trace", "traces"), CountText(tied),
                                 CountText(otdr.closureDistanceM.size()),
                                 Counted(definition.closures.size(), "closure", "closures"), limit,
                                 MatchToleranceText(StoredMatchSettings()), history));
    // Called here as well as on a selection change, because a reload can alter the retired state
    // of a trace whose row stays selected.
    updateButtons();
}

void TFrmJobTraces::updateButtons()
{
    const bool one = TblTraces->selectionModel()->hasSelection();
    BtnOpen->setEnabled(one);
    BtnTie->setEnabled(one);
    // The test of the selection has to come first: selectedTrace throws when there is no row to
    // take.
    BtnRetire->setEnabled(one && !selectedTrace().retired);
}

// Prefers the selected row and falls back to the current one, whose row is -1 when there is none;
// that, or a row past the end, ends in the exception. The reference points into the model's list,
// so a caller that goes on to a dialog or a worker takes a copy.
const TJobTrace &TFrmJobTraces::selectedTrace() const
{
    const QModelIndexList rows = TblTraces->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? TblTraces->currentIndex().row() : rows.first().row();
    if (row < 0 || row >= m_model->Traces().size())
        throw EAppError(QStringLiteral("Select a trace first."));
    return m_model->Traces().at(row);
}

void TFrmJobTraces::Import()
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, QStringLiteral("Import OTDR traces"), m_folder,
                                                            QStringLiteral("OTDR traces (*.sor *.SOR);;All files (*)"));
    // The list is empty when the choice is cancelled; the remembered folder and the traces then
    // stay as they are.
    if (paths.isEmpty())
        return;
    m_folder = QFileInfo(paths.first()).absolutePath();
    const QList<TTraceImported> imported = ImportFiles(paths);
    QStringList failed;
    QStringList untied;
    // A file lands in one list at most: a failed one gives its error, and its untied remarks are
    // looked at only if it did not fail.
    for (const TTraceImported &i : imported) {
        if (i.outcome == TraceImportOutcome::Failed)
            failed << i.error;
        else if (!i.untied.isEmpty())
            untied << QStringLiteral("%1: %2").arg(i.trace.fileName, i.untied.join(QStringLiteral("; ")));
    }
    QString text = TraceImportText(imported) + QLatin1Char('.');
    if (!untied.isEmpty())
        text += QStringLiteral("\n%1 not tied in full: choose each, then Tie(T)...")
                    .arg(Counted(untied.size(), "trace is", "traces are"));
    // Failures go first, so the cut below drops untied traces before it drops errors. With 3
    // failed and 25 untied, the details hold the 3 errors, 17 untied traces and "... and 8 more".
    QStringList details = failed + untied;
    if (details.size() > kProblemsShown) {
        // Counted before the list is cut, as the size is 20 afterwards.
        const qsizetype more = details.size() - kProblemsShown;
        details = details.mid(0, kProblemsShown);
        details << QStringLiteral("... and %1 more").arg(more);
    }
    // The warning icon is kept for failed files; traces that are merely not tied in full leave it
    // at information.
    QMessageBox box(failed.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                    QStringLiteral("Import OTDR traces"), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("TracesImported"));
    // Setting a detailed text is what gives a message box its details button, so it is left out
    // when there is nothing to list.
    if (!details.isEmpty())
        box.setDetailedText(details.join(QLatin1Char('\n')));
    box.exec();
}

// Shows no result of its own, which leaves that to the caller. Refresh follows even if the
// outcomes include failures, since other files of the same run may have been stored.
QList<TTraceImported> TFrmJobTraces::ImportFiles(const QStringList &paths, const THandTie &hand)
{
    const QList<TTraceImported> imported = RunTraceImport(this, m_settings, m_job.name, paths, hand);
    Refresh();
    return imported;
}

// Makes the trace window on first use and hands out the same one from then on. m_trace is a
// QPointer, so it turns null if the window is destroyed, and the next call makes a new one.
TFrmOtdrTrace *TFrmJobTraces::traceWindow()
{
    if (!m_trace)
        m_trace = new TFrmOtdrTrace(this);
    return m_trace;
}

// Shows the bytes the archive holds for the trace's id, so the file it was imported from need not
// exist any more. The curve comes from those bytes, while the closure marks are worked out from
// the events kept with the trace.
void TFrmJobTraces::OpenSelected()
{
    const TJobTrace trace = selectedTrace();
    const TArchiveSettings settings = m_settings;
    const QString job = m_job.name;
    QByteArray bytes;
    RunOffWindowThread(this, QStringLiteral("Reading %1...").arg(trace.fileName), [&] {
        TArchive archive(settings);
        bytes = ReadTraceBytes(archive.Connection(), job, trace.id);
    });
    TSorTrace sor = ReadSor(bytes, trace.fileName);
    TFrmOtdrTrace *window = traceWindow();
    // Its closures where it meets them: from B, at its length less their
    // distance from A. A trace of no known cable or direction meets none.
    const QList<TClosureMark> closures =
        trace.tie.direction && !trace.tie.cable.isEmpty()
            ? ClosureMarks(trace.events, ClosuresOfCable(m_job, m_otdr.closureDistanceM, trace.tie.cable))
            : QList<TClosureMark>{};
    // The parsed trace is moved into the window, so sor must not be read after this call.
    window->ShowTrace(std::move(sor), QStringLiteral("%1 (job %2: %3)").arg(trace.fileName, job, trace.tie.Text()),
                      closures);
    window->show();
    // show does nothing for a window that is already visible, so raising and activating it bring
    // it forward when it is reused.
    window->raise();
    window->activateWindow();
}

void TFrmJobTraces::TieSelected()
{
    // A copy, because the dialog runs an event loop of its own and the model's list may be
    // replaced before it returns.
    const TJobTrace trace = selectedTrace();
    TFrmTraceTie dialog(m_job, trace, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    SetTie(trace.id, dialog.Tie());
}

void TFrmJobTraces::SetTie(qint64 traceId, const TTraceTie &tie)
{
    // Checked against the job as last read and before the archive is opened, so an exception here
    // leaves the stored tie untouched.
    CheckTie(tie, m_job);
    const TArchiveSettings settings = m_settings;
    const QString job = m_job.name;
    RunOffWindowThread(this, QStringLiteral("Tying the trace..."), [&] {
        TArchive archive(settings);
        TJobTraceStore(archive.Connection()).SetTie(job, traceId, tie);
    });
    Refresh();
}

void TFrmJobTraces::RetireSelected()
{
    const TJobTrace trace = selectedTrace();
    bool ok = false;
    const QString reason = QInputDialog::getText(
        this, QStringLiteral("Retire trace"),
        QStringLiteral("Retire %1 (%2)? It is kept, but no longer decides; the trace before it of the same fibre, "
                       "wavelength and direction decides again.\n\nReason:")
            .arg(trace.fileName, trace.tie.Text()),
        QLineEdit::Normal, QString(), &ok);
    // getText returns an empty string both for Cancel and for OK with nothing typed. The flag
    // tells them apart, so an empty reason confirmed with OK goes on to the store.
    if (!ok)
        return;
    Retire(trace.id, reason);
}

void TFrmJobTraces::Retire(qint64 traceId, const QString &reason)
{
    const TArchiveSettings settings = m_settings;
    const QString job = m_job.name;
    RunOffWindowThread(this, QStringLiteral("Retiring the trace..."), [&] {
        TArchive archive(settings);
        TJobTraceStore(archive.Connection()).Retire(job, traceId, reason);
    });
    Refresh();
}

void TFrmJobTraces::EditMeasuring()
{
    TFrmOtdrMeasuring dialog(m_job, m_otdr, StoredMatchSettings(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ApplyMeasuring(dialog.Measuring());
}

void TFrmJobTraces::ApplyMeasuring(const TOtdrMeasuring &measuring)
{
    const TArchiveSettings settings = m_settings;
    const QString job = m_job.name;
    RunOffWindowThread(this, QStringLiteral("Storing the distances and the limit of %1...").arg(job), [&] {
        TArchive archive(settings);
        TJobTraceStore(archive.Connection()).SetOtdrMeasuring(job, measuring.limitDb, measuring.distanceM,
                                                              measuring.budget);
    });
    // Saved after the archive step, so an exception from that step leaves the tolerance as it was,
    // and before Refresh, which reads it back for the summary.
    SaveMatchSettings(measuring.tolerance);
    Refresh();
}

// Needs neither a selection nor a job. It uses the same window as OpenSelected, so a chosen file
// takes the place of a trace opened from the job.
void TFrmJobTraces::OpenTraceFile()
{
    TFrmOtdrTrace *window = traceWindow();
    window->show();
    window->raise();
    window->ChooseFile();
}

// ---- Tie(&T)... ------------------------------------------------------------------

TFrmTraceTie::TFrmTraceTie(const TJobDefinition &job, const TJobTrace &trace, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmTraceTie"));
    setWindowTitle(QStringLiteral("Tie %1").arg(trace.fileName));
    setMinimumWidth(440);
    CbBxCable = Named(new QComboBox(this), "CbBxCable");
    // The item's data, not its text, is what Tie returns, so this entry stands for an empty cable
    // name.
    CbBxCable->addItem(QStringLiteral("(not tied)"), QString());
    // The fibre box takes the highest count among the job's cables, whichever cable is chosen:
    // cables of 24 and 96 fibres allow 0 to 96. Whether the fibre fits the cable is left to the
    // check in SetTie.
    int fibres = 1;
    for (const TJobCable &cable : job.cables) {
        CbBxCable->addItem(cable.name, cable.name);
        fibres = qMax(fibres, cable.fibreCount);
    }
    // findData gives -1 for a cable the job does not have; qMax turns that into the first entry,
    // "(not tied)".
    CbBxCable->setCurrentIndex(qMax(0, CbBxCable->findData(trace.tie.cable)));
    SpnBxFibre = Named(new QSpinBox(this), "SpnBxFibre");
    SpnBxFibre->setRange(0, fibres);
    // A spin box shows this text at its minimum, so fibre 0 reads as not tied.
    SpnBxFibre->setSpecialValueText(QStringLiteral("(not tied)"));
    // Set after the range, since a spin box clips a value to the range it has at that moment,
    // which is 0 to 99 by default.
    SpnBxFibre->setValue(trace.tie.fibre);
    CbBxDirection = Named(new QComboBox(this), "CbBxDirection");
    CbBxDirection->addItem(QStringLiteral("(not known)"), QString());
    for (const TTraceDirection d : {TTraceDirection::AToB, TTraceDirection::BToA})
        CbBxDirection->addItem(DirectionText(d) + (d == TTraceDirection::AToB ? QStringLiteral(" (taken at the A end)")
                                                                               : QStringLiteral(" (taken at the B end)")),
                               DirectionWord(d));
    // Without a direction the box stays on its first entry, "(not known)".
    if (trace.tie.direction)
        CbBxDirection->setCurrentIndex(CbBxDirection->findData(DirectionWord(*trace.tie.direction)));

    auto *form = new QFormLayout;
    const auto shown = [](const QByteArray &bytes) {
        const QString text = ShowText(bytes).trimmed();
        return text.isEmpty() ? QStringLiteral("(none)") : text;
    };
    // The file's own labels are shown for comparison; the boxes start from the tie the trace has
    // now.
    auto *said = new QLabel(QStringLiteral("cable id %1, fibre id %2, from %3 to %4")
                                .arg(shown(trace.labels.cableId), shown(trace.labels.fibreId),
                                     shown(trace.labels.locationA), shown(trace.labels.locationB)),
                            this);
    said->setWordWrap(true);
    form->addRow(QStringLiteral("The file says:"), said);
    form->addRow(QStringLiteral("&Cable:"), CbBxCable);
    form->addRow(QStringLiteral("&Fibre:"), SpnBxFibre);
    form->addRow(QStringLiteral("&Direction:"), CbBxDirection);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Reads the boxes without checking them against each other or the job; SetTie does that for the
// result.
TTraceTie TFrmTraceTie::Tie() const
{
    TTraceTie tie;
    tie.cable = CbBxCable->currentData().toString();
    tie.fibre = SpnBxFibre->value();
    tie.direction = DirectionOfWord(CbBxDirection->currentData().toString());
    return tie;
}
