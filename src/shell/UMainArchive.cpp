// The main window's part of the records archive: every saved record is
// handed to the archive writer, the status bar says whether the archive is
// up to date, and "Archive set" changes where it goes.
#include "UMain.h"

#include "AppError.h"
#include "ArchiveWriter.h"
#include "ReportMenu.h"
#include "UArchiveSet.h"

#include <QLabel>

void TFrmMain::MISetArchiveClick()
{
    TFrmArchiveSet dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        StartArchive();
}

void TFrmMain::StartArchive()
{
    // What the writer of the old settings holds goes into its local file
    // before the new one starts.
    ArchiveHandOff.SetWriter(nullptr);
    ArchiveWriter.reset();
    m_archiveProblem.clear();
    try {
        m_archiveSettings = TArchiveSettings::Load();
    } catch (const EAppError &error) {
        // Never stops start-up: records are saved as files and the status
        // bar and box say why they are not archived.
        m_archiveSettings = TArchiveSettings();
        m_archiveSettings.enabled = false;
        m_archiveProblem = error.message();
        StatusAppend(QStringLiteral("Records are not archived: %1").arg(error.message()));
    }
    ArchiveWriter = std::make_unique<TArchiveWriter>(m_archiveSettings);
    connect(ArchiveWriter.get(), &TArchiveWriter::WaitingChanged, this, Guarded([this] {
                showArchiveState();
                ReportMenu->ArchiveChanged();
            }));
    connect(ArchiveWriter.get(), &TArchiveWriter::ProblemChanged, this, Guarded([this](const QString &problem) {
                m_archiveProblem = problem;
                showArchiveState();
            }));
    connect(ArchiveWriter.get(), &TArchiveWriter::ConflictStored, this,
            Guarded([this](const QString &message) { StatusAppend(message); }));
    ArchiveWriter->Start();
    ArchiveHandOff.SetWriter(ArchiveWriter.get());
    showArchiveState();
    ReportMenu->SetArchiveSettings(m_archiveSettings);
}

void TFrmMain::showArchiveState()
{
    const int waiting = ArchiveWriter ? ArchiveWriter->Waiting() : 0;
    const QString where = m_archiveSettings.Describe();
    QString text;
    QString tip;
    if (!m_archiveSettings.enabled) {
        text = QStringLiteral("Archive off");
        tip = m_archiveProblem.isEmpty()
                  ? QStringLiteral("Records are saved as files only; turn the archive on under Set(S) > Archive set(A).")
                  : m_archiveProblem;
    } else if (waiting > 0) {
        text = QStringLiteral("%1 to archive").arg(waiting);
        tip = QStringLiteral("%1 saved %2 wait to go into %3.")
                  .arg(waiting)
                  .arg(waiting == 1 ? QStringLiteral("record") : QStringLiteral("records"), where);
    } else {
        text = QStringLiteral("Archived");
        tip = QStringLiteral("Every saved record is in %1.").arg(where);
    }
    if (m_archiveSettings.enabled && !m_archiveProblem.isEmpty())
        tip += QLatin1Char('\n') + m_archiveProblem;
    StatusPanelArchive->setText(text);
    StatusPanelArchive->setToolTip(tip);
    // Not by colour alone: the tip says what is wrong.
    StatusPanelArchive->setStyleSheet(m_archiveProblem.isEmpty() ? QString() : QStringLiteral("color: #b00000;"));
}
