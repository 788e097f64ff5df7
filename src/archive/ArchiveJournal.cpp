#include "ArchiveJournal.h"

#include "AppError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <set>

namespace {

const QString kSuffix = QStringLiteral(".journal");

// Percent-encoded: a file name may hold any byte but "/" and NUL, a line
// break and a space included, and an event any byte.
QByteArray LineOf(const TJournalEntry &entry)
{
    QByteArray line = QByteArray::number(entry.id) + ' ' + entry.path.toPercentEncoding("/");
    for (const QByteArray &event : entry.events)
        line += ' ' + event.toPercentEncoding();
    return line + '\n';
}

QByteArray DoneLineOf(const QList<qint64> &ids)
{
    QByteArray line = "-";
    for (qint64 id : ids)
        line += ' ' + QByteArray::number(id);
    return line + '\n';
}

bool IsNumber(const QByteArray &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

// The entries a journal's text names and has not marked done, in order; a
// record file named twice (saved again, the process killed before the
// first was marked replaced) once, with its latest save's events.
QList<TJournalEntry> EntriesOf(const QByteArray &text)
{
    QList<TJournalEntry> entries;
    std::set<qint64> done;
    qint64 unnumbered = -1; // a line of a journal from before events: its path alone
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        if (fields.first() == "-") {
            for (const QByteArray &id : fields.mid(1))
                done.insert(id.toLongLong());
            continue;
        }
        TJournalEntry entry;
        if (fields.size() == 1 && !IsNumber(fields.first())) {
            entry.id = unnumbered--;
            entry.path = QByteArray::fromPercentEncoding(fields.first());
        } else {
            entry.id = fields.first().toLongLong();
            entry.path = QByteArray::fromPercentEncoding(fields.value(1));
            for (const QByteArray &event : fields.mid(2))
                entry.events << QByteArray::fromPercentEncoding(event);
        }
        entries.append(entry);
    }
    entries.removeIf([&](const TJournalEntry &e) { return done.count(e.id) > 0; });
    QHash<QByteArray, qsizetype> lastSave;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (!entries.at(i).path.isEmpty())
            lastSave.insert(entries.at(i).path, i);
    QList<TJournalEntry> latest;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TJournalEntry &e = entries.at(i);
        if (e.path.isEmpty() || lastSave.value(e.path) == i)
            latest.append(e);
    }
    return latest;
}

// Whether the set holds the path already; it does from now on.
bool Contains(QSet<QByteArray> &paths, const QByteArray &path)
{
    const qsizetype before = paths.size();
    paths.insert(path);
    return paths.size() == before;
}

TJournalCounts CountsOf(const QList<TJournalEntry> &entries)
{
    TJournalCounts counts;
    for (const TJournalEntry &e : entries) {
        counts.records += e.path.isEmpty() ? 0 : 1;
        counts.events += static_cast<int>(e.events.size());
    }
    return counts;
}

// Rewrites only once this many lines are of entries already done, so a long
// transfer costs one appended line per record and a rare rewrite.
constexpr int kRewriteAfter = 64;

} // namespace

QString TArchiveJournal::FolderFor(const QString &localArchiveFile)
{
    return QFileInfo(localArchiveFile).absolutePath() + QStringLiteral("/pending");
}

TArchiveJournal::TArchiveJournal(const QString &folder) : m_folder(folder)
{
    if (!QDir().mkpath(folder))
        throw EAppError(QStringLiteral("Cannot keep a journal of saved records in %1: the folder cannot be made")
                            .arg(QDir::toNativeSeparators(folder)));
    // Named by the time, so that journals sort oldest first.
    const QString name = QStringLiteral("saved-%1-%2")
                             .arg(QDateTime::currentMSecsSinceEpoch(), 15, 10, QLatin1Char('0'))
                             .arg(QCoreApplication::applicationPid());
    m_path = folder + QLatin1Char('/') + name + kSuffix;
    m_lock = std::make_unique<QLockFile>(m_path + QStringLiteral(".lock"));
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0))
        throw EAppError(QStringLiteral("Cannot keep a journal of saved records in %1: its lock file cannot be made")
                            .arg(QDir::toNativeSeparators(folder)));
}

TArchiveJournal::~TArchiveJournal()
{
    QMutexLocker lock(&m_mutex);
    if (m_pending.isEmpty())
        QFile::remove(m_path);
    else if (m_stale > 0)
        Rewrite();
    // The lock goes with m_lock: a journal without one is the next run's.
}

qint64 TArchiveJournal::Add(const QByteArray &path, const QList<QByteArray> &events)
{
    QMutexLocker lock(&m_mutex);
    const TJournalEntry entry{m_nextId++, path, events};
    m_pending.append(entry);
    Append(LineOf(entry));
    return entry.id;
}

void TArchiveJournal::Done(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    const std::set<qint64> done(ids.cbegin(), ids.cend());
    QList<qint64> removed;
    m_pending.removeIf([&](const TJournalEntry &entry) {
        if (done.count(entry.id) == 0)
            return false;
        removed << entry.id;
        return true;
    });
    if (removed.isEmpty())
        return;
    if (m_pending.isEmpty()) {
        QFile::remove(m_path);
        m_stale = 0;
        return;
    }
    // Marked done on disk too: a run killed later must not hand an entry
    // replaced by a later save (its events then name a record never
    // archived) to the next run, nor count what was archived as waiting.
    Append(DoneLineOf(removed));
    m_stale += static_cast<int>(removed.size()) + 1;
    if (m_stale >= kRewriteAfter)
        Rewrite();
}

TJournalCounts TArchiveJournal::Pending() const
{
    QMutexLocker lock(&m_mutex);
    return CountsOf(m_pending);
}

QString TArchiveJournal::Problem() const
{
    QMutexLocker lock(&m_mutex);
    return m_problem;
}

void TArchiveJournal::Append(const QByteArray &line)
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size() || !file.flush())
        m_problem = QStringLiteral("Cannot note a saved record or placement in %1: %2")
                        .arg(QDir::toNativeSeparators(m_path), file.errorString());
}

void TArchiveJournal::Rewrite()
{
    // Whole or not at all: a process killed half-way leaves the old lines,
    // which name every pending file still.
    QSaveFile file(m_path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        m_problem = QStringLiteral("Cannot rewrite %1: %2").arg(QDir::toNativeSeparators(m_path), file.errorString());
        return;
    }
    for (const TJournalEntry &entry : m_pending)
        file.write(LineOf(entry));
    if (file.commit())
        m_stale = 0;
    else
        m_problem = QStringLiteral("Cannot rewrite %1: %2").arg(QDir::toNativeSeparators(m_path), file.errorString());
}

namespace {

// The journals in the folder whose processes have ended, each with its lock
// held; `except` is skipped.
template <typename Visit>
void ForEachOrphan(const QString &folder, const QString &except, Visit visit)
{
    const QFileInfoList journals = QDir(folder).entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name);
    for (const QFileInfo &journal : journals) {
        const QString path = journal.absoluteFilePath();
        if (path == except)
            continue;
        QLockFile owner(path + QStringLiteral(".lock"));
        owner.setStaleLockTime(0); // stale only when its process is gone
        if (!owner.tryLock(0))
            continue; // its process still runs
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<TJournalEntry> entries = EntriesOf(file.readAll());
        file.close();
        visit(path, entries);
    }
}

} // namespace

TJournalCounts TArchiveJournal::OrphanedEntries(const QString &folder)
{
    QList<TJournalEntry> all;
    QSet<QByteArray> paths;
    ForEachOrphan(folder, QString(), [&](const QString &, const QList<TJournalEntry> &entries) {
        for (const TJournalEntry &e : entries)
            if (e.path.isEmpty() || !Contains(paths, e.path))
                all.append(e);
    });
    return CountsOf(all);
}

QList<TJournalEntry> TArchiveJournal::AdoptOrphans()
{
    QList<TJournalEntry> adopted;
    QSet<QByteArray> paths;
    ForEachOrphan(m_folder, QFileInfo(m_path).absoluteFilePath(), [&](const QString &path, const QList<TJournalEntry> &entries) {
        // Noted in this journal before the other one goes: at no moment is
        // an entry in neither. A record file another journal named already
        // was adopted with its events from there.
        for (const TJournalEntry &e : entries)
            if (e.path.isEmpty() || !Contains(paths, e.path))
                adopted.append({Add(e.path, e.events), e.path, e.events});
        QFile::remove(path);
    });
    return adopted;
}
