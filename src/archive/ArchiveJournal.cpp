#include "ArchiveJournal.h"

#include "AppError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

const QString kSuffix = QStringLiteral(".journal");

// A path per line, percent-encoded: a file name may hold any byte but "/"
// and NUL, a line break included.
QByteArray LineOf(const QByteArray &path)
{
    return path.toPercentEncoding("/") + '\n';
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

qint64 TArchiveJournal::Add(const QByteArray &path)
{
    QMutexLocker lock(&m_mutex);
    const qint64 id = m_nextId++;
    m_pending.append({id, path});
    Append(LineOf(path));
    return id;
}

void TArchiveJournal::Done(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    const std::set<qint64> done(ids.cbegin(), ids.cend());
    const qsizetype before = m_pending.size();
    m_pending.removeIf([&](const QPair<qint64, QByteArray> &entry) { return done.count(entry.first) > 0; });
    m_stale += static_cast<int>(before - m_pending.size());
    if (m_pending.isEmpty()) {
        QFile::remove(m_path);
        m_stale = 0;
    } else if (m_stale >= kRewriteAfter) {
        Rewrite();
    }
}

int TArchiveJournal::Pending() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_pending.size());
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
        m_problem = QStringLiteral("Cannot note a saved record in %1: %2")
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
    for (const auto &entry : m_pending)
        file.write(LineOf(entry.second));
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
        QList<QByteArray> paths;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                paths << QByteArray::fromPercentEncoding(line);
        file.close();
        visit(path, paths);
    }
}

} // namespace

int TArchiveJournal::OrphanedEntries(const QString &folder)
{
    int count = 0;
    ForEachOrphan(folder, QString(), [&](const QString &, const QList<QByteArray> &paths) { count += paths.size(); });
    return count;
}

QList<QPair<qint64, QByteArray>> TArchiveJournal::AdoptOrphans()
{
    QList<QPair<qint64, QByteArray>> adopted;
    ForEachOrphan(m_folder, QFileInfo(m_path).absoluteFilePath(), [&](const QString &path, const QList<QByteArray> &paths) {
        // Noted in this journal before the other one goes: at no moment is
        // a saved file in neither.
        for (const QByteArray &saved : paths)
            if (std::none_of(adopted.cbegin(), adopted.cend(), [&](const auto &a) { return a.second == saved; }))
                adopted.append({Add(saved), saved});
        QFile::remove(path);
    });
    return adopted;
}
