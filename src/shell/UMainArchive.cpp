// The main window's part of the records archive: every saved record is
// handed to the archive writer, the status bar says whether the archive is
// up to date, and "Archive set" changes where it goes.
#include "UMain.h"

#include "AppError.h"
#include "ArchiveWriter.h"
#include "JobArchiveEvents.h"
#include "JobMenu.h"
#include "ReportMenu.h"
#include "UAddrDef.h"
#include "UArchiveSet.h"

#include <QEventLoop>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>

namespace {

QString Records(qint64 count)
{
    return count == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(count);
}

} // namespace

void TFrmMain::MISetArchiveClick()
{
    TFrmArchiveSet dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        StartArchive();
}

void TFrmMain::StopArchive()
{
    // A record saved by a transfer cut short goes too.
    ArchiveHandOff.SetWriter(nullptr);
    if (!ArchiveWriter)
        return;
    const std::unique_ptr<TArchiveWriter> writer = std::move(ArchiveWriter);
    JobMenu->SetArchive(m_archiveSettings, nullptr);
    writer->disconnect(this);
    writer->RequestStop();
    // Mostly done at once; an archive that is locked or hangs gets a note
    // saying what the program waits for, and a bound.
    if (!writer->WaitStopped(QDeadlineTimer(200))) {
        QProgressDialog note(QStringLiteral("Waiting up to %1 s for %2 to take %3 (they are kept for the next start "
                                            "if it does not)...")
                                 .arg(TArchiveWriter::kStopBoundMs / 1000)
                                 .arg(m_archiveSettings.Describe(),
                                      RecordsAndPlacements(writer->Waiting(), writer->WaitingJobEvents())),
                             QString(), 0, 0, this);
        note.setObjectName(QStringLiteral("DlgArchiveStopping"));
        note.setWindowTitle(QStringLiteral("Archive"));
        note.setWindowModality(Qt::WindowModal);
        note.setMinimumDuration(0);
        note.show();
        QEventLoop loop;
        connect(writer.get(), &TArchiveWriter::Stopped, &loop, &QEventLoop::quit);
        QTimer::singleShot(TArchiveWriter::kStopBoundMs, &loop, &QEventLoop::quit);
        if (!writer->IsStopped())
            loop.exec();
    }
    writer->LetGo();
}

void TFrmMain::StartArchive()
{
    // What the writer of the old settings holds goes into its local file
    // before the new one starts.
    StopArchive();
    m_archiveSettings = TArchiveSettings::Load();
    // Settings the archive cannot use never stop start-up, nor lose a
    // record: records wait in the local file's queue until they are mended,
    // and the status bar and box say why.
    m_archiveProblem = m_archiveSettings.problem;
    m_archiveRefused = 0;
    m_archiveRefusedKnown = false;
    if (m_archiveSettings.enabled && !m_archiveProblem.isEmpty())
        StatusAppend(QStringLiteral("Records wait for the archive: %1").arg(m_archiveProblem));
    ArchiveWriter = std::make_unique<TArchiveWriter>(m_archiveSettings);
    ArchiveWriter->SetEventStore(JobArchiveEvents());
    connect(ArchiveWriter.get(), &TArchiveWriter::WaitingChanged, this, Guarded([this] {
                showArchiveState();
                ReportMenu->ArchiveChanged();
            }));
    connect(ArchiveWriter.get(), &TArchiveWriter::ProblemChanged, this, Guarded([this](const QString &problem) {
                m_archiveProblem = problem;
                showArchiveState();
            }));
    connect(ArchiveWriter.get(), &TArchiveWriter::RefusedChanged, this,
            Guarded([this](qint64 count, const QString &reason) {
                if (m_archiveRefusedKnown && count > m_archiveRefused)
                    StatusAppend(QStringLiteral("The archive refused %1; set aside: %2")
                                     .arg(Records(count - m_archiveRefused), reason));
                m_archiveRefused = count;
                m_archiveRefusedKnown = true;
                m_archiveRefusedReason = reason;
                showArchiveState();
            }));
    // The archive answers again: a table on it asks anew.
    connect(ArchiveWriter.get(), &TArchiveWriter::Tried, this, Guarded([this](bool ok) {
                if (ok)
                    ReportMenu->ArchiveChanged();
            }));
    connect(ArchiveWriter.get(), &TArchiveWriter::ConflictStored, this,
            Guarded([this](const QString &message) { StatusAppend(message); }));
    ArchiveWriter->Start();
    JobMenu->SetArchive(m_archiveSettings, ArchiveWriter.get());
    ArchiveHandOff.SetWriter(ArchiveWriter.get());
    showArchiveState();
    ReportMenu->SetArchiveSettings(m_archiveSettings);
}

void TFrmMain::showArchiveState()
{
    const int waiting = ArchiveWriter ? ArchiveWriter->Waiting() : 0;
    const int placements = ArchiveWriter ? ArchiveWriter->WaitingJobEvents() : 0;
    const QString where = m_archiveSettings.Describe();
    QString text;
    QString tip;
    if (!m_archiveSettings.enabled) {
        text = QStringLiteral("Archive off");
        tip = QStringLiteral("Records are saved as files only; turn the archive on under Set(S) > Archive set(A).");
    } else if (waiting > 0 || placements > 0) {
        // Counted apart: a placement is no record.
        text = QStringLiteral("%1 to archive").arg(RecordsAndPlacements(waiting, placements));
        tip = QStringLiteral("%1 wait to go into %2; they are kept on this PC until they do.")
                  .arg(RecordsAndPlacements(waiting, placements), where);
    } else {
        text = QStringLiteral("Archived");
        tip = QStringLiteral("Every saved record is in %1.").arg(where);
    }
    if (m_archiveSettings.enabled && m_archiveRefused > 0) {
        text += QStringLiteral(", %1 refused").arg(m_archiveRefused);
        tip += QStringLiteral("\n%1 refused by the archive and set aside in %2 (\"fusionsplicer archive status\" "
                              "lists why); the latest: %3")
                   .arg(Records(m_archiveRefused), m_archiveSettings.LocalFile(), m_archiveRefusedReason);
    }
    if (m_archiveSettings.enabled && !m_archiveProblem.isEmpty())
        tip += QLatin1Char('\n') + m_archiveProblem;
    StatusPanelArchive->setText(text);
    StatusPanelArchive->setToolTip(tip);
    // Not by colour alone: the tip says what is wrong.
    const bool trouble = !m_archiveProblem.isEmpty() || m_archiveRefused > 0;
    StatusPanelArchive->setStyleSheet(trouble && m_archiveSettings.enabled ? QStringLiteral("color: #b00000;")
                                                                           : QString());
}
