/*
 * Gathers reasons to refuse an export into one list of phrases and throws them together as a
 * single EAppError, so the user sees everything that waits at once. The queue is sorted into
 * placements, kept only when they belong to the job, and plain records, which count for whichever
 * job is exported. Entries left by runs that ended early are added as bare counts. An empty list
 * is the only way to a normal return.
 */
#include "PackageWaiting.h"

#include "AppError.h"
#include "ArchiveJournal.h"
#include "ArchiveQueue.h"
#include "JobEvent.h"
#include "JobTypes.h"
#include "UAddrDef.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Names shown of each kind; the rest counted.
constexpr qsizetype kShown = 10;
// Entries of the queue read to find the job's: a queue longer than this
// stops the export by its length alone.
constexpr qint64 kRead = 20000;

// The count is passed apart from the names because it may include entries that were never read.
// Twelve names with a count of 12 give the first ten and "and 2 more".
QString Listed(const QStringList &names, qint64 count)
{
    QString text = names.mid(0, kShown).join(QStringLiteral(", "));
    if (count > kShown)
        text += QStringLiteral(" and %1 more").arg(count - kShown);
    return text;
}

} // namespace

void CheckNothingWaitsForArchive(const TArchiveSettings &settings, const QString &job)
{
    QStringList parts;
    // No file counts as an empty queue; the journals further down are still checked.
    if (QFileInfo::exists(settings.LocalFile())) {
        TArchiveQueue queue(settings);
        const qint64 length = queue.Length();
        QStringList placements, records;
        // Taking the smaller value first keeps it at 20000 or less, so the cast to int cannot cut
        // it.
        for (const TQueuedRecord &entry : queue.Oldest(static_cast<int>(std::min(length, kRead)))) {
            if (entry.input.jobEvent.isEmpty()) {
                records << ShowText(entry.input.origin.fileName);
                continue;
            }
            try {
                const TJobEvent e = TJobEvent::FromBytes(entry.input.jobEvent);
                if (e.job != job)
                    continue;
                placements << QStringLiteral("%1 %2 at %3")
                                  .arg(JobEventKindText(e.kind), ShowText(e.record.fileName), e.point.position.Text());
            } catch (const EAppError &) {
                // Its job is unknown, so it counts against this one rather than being passed over.
                placements << QStringLiteral("an entry that cannot be read");
            }
        }
        // With 20500 entries, 500 stay unread; their kind and job are unknown, so they are counted
        // with the records and stop the export by themselves.
        const qint64 unread = length - std::min(length, kRead);
        QStringList queued;
        if (!placements.isEmpty())
            queued << QStringLiteral("%1 of this job (%2)")
                         .arg(Counted(placements.size(), "placement", "placements"),
                              Listed(placements, placements.size()));
        // A record waiting may be one this job places, or a later attempt
        // at one of its positions: the package cannot tell, so it waits.
        if (!records.isEmpty() || unread > 0)
            queued << QStringLiteral("%1 (%2)").arg(Counted(records.size() + unread, "record", "records"),
                                                   Listed(records, records.size() + unread));
        if (!queued.isEmpty())
            parts << QStringLiteral("in this PC's queue, ") + queued.join(QStringLiteral(" and "));
    }
    // Not filtered by job: one orphaned entry of another job also stops this export.
    const TJournalCounts orphaned =
        TArchiveJournal::OrphanedEntries(TArchiveJournal::FolderFor(settings.LocalFile()));
    if (orphaned.records > 0 || orphaned.events > 0)
        parts << QStringLiteral("%1 that runs which ended early left and never handed on")
                     .arg(RecordsAndPlacements(orphaned.records, orphaned.events));
    if (parts.isEmpty())
        return;
    throw EAppError(QStringLiteral("The package of job %1 is not written: %2 still wait for %3; the package would "
                                   "show their positions as they were before. Send them first (\"fusionsplicer "
                                   "archive send\", or open the program), then export again.")
                        .arg(job, parts.join(QStringLiteral("; ")), settings.Describe()));
}
