/*
 * Gives each trace a path in the package and copies its bytes there. PackageTraces gets the
 * standing of each trace from TraceStandings, and TTraceFolders turns standing and tie into a
 * folder and a file name. TTraceFolders remembers the names it has handed out, so one object has
 * to serve the whole list. WritePackageTraces takes the resulting paths in order, makes their
 * folders in the staging and writes one trace after the other.
 */
#include "PackageTraces.h"

#include "PackageNames.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

const QString kTraces = QStringLiteral("traces");
const QString kHistory = QStringLiteral("history");

// "F007": fibre numbers sort as people read them in a file manager.
QString FibreFolder(int fibre)
{
    // At least three digits: 7 gives "F007" and 12 "F012", while 1000 stays "F1000".
    return QStringLiteral("F%1").arg(fibre, 3, 10, QLatin1Char('0'));
}

// "K1 F007 A-B 1310nm".
QString TraceName(const TJobTrace &trace)
{
    // Reads the direction without testing it, so it is called only for ties that IsComplete has
    // accepted.
    return QStringLiteral("%1 %2 %3 %4nm")
        .arg(trace.tie.cable, FibreFolder(trace.tie.fibre), DirectionWord(*trace.tie.direction).toUpper())
        .arg(trace.wavelengthNm);
}

// When it was taken, as a file name can hold it.
QString TakenText(const TJobTrace &trace)
{
    if (trace.measuredAtS <= 0)
        return QStringLiteral("undated");
    // Dashes stand in for the colons that some file systems refuse, and UTC keeps the name the
    // same on every machine: 1777629600 gives "2026-05-01 10-00-00".
    return QDateTime::fromSecsSinceEpoch(trace.measuredAtS, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

// The names taken in each folder, and the folder names of the cables.
class TTraceFolders
{
public:
    TTraceFolders()
    {
        // A cable named "history" must not share the history's folder.
        m_cables.Reserve(kHistory);
        // Keeps a cable of this name apart from the folder of the traces that have no complete
        // tie.
        m_historyCables.Reserve(QStringLiteral("not tied"));
    }

    QString Path(const TJobTrace &trace, bool decides)
    {
        QString folder;
        QString name;
        // An incomplete tie is dealt with first, whatever `decides` says, because the other two
        // branches need the cable, fibre and direction.
        if (!trace.tie.IsComplete()) {
            folder = QStringLiteral("%1/%2/not tied").arg(kTraces, kHistory);
            const QFileInfo file(trace.fileName);
            name = trace.retired ? file.completeBaseName() + QStringLiteral(" retired") : file.completeBaseName();
        } else if (decides) {
            folder = QStringLiteral("%1/%2/%3").arg(kTraces, Cable(m_cables, m_cableFolders, trace.tie.cable),
                                                   FibreFolder(trace.tie.fibre));
            name = TraceName(trace);
        } else {
            folder = QStringLiteral("%1/%2/%3/%4")
                         .arg(kTraces, kHistory, Cable(m_historyCables, m_historyFolders, trace.tie.cable),
                              FibreFolder(trace.tie.fibre));
            name = QStringLiteral("%1 %2 %3")
                       .arg(TraceName(trace), TakenText(trace),
                            trace.retired ? QStringLiteral("retired") : QStringLiteral("superseded"));
        }
        // The key is case-folded, so folders that differ only in case share one set of names and
        // cannot clash where the file system ignores case.
        return folder + QLatin1Char('/') + m_names[folder.toCaseFolded()].Take(name, QStringLiteral(".sor"));
    }

private:
    // A cable takes its folder name once and finds it again afterwards. Without the lookup the
    // second trace of a cable would ask for a name already taken and not land beside the first.
    // The current and the history tree each have their own pair.
    static QString Cable(TUniqueNames &names, QHash<QString, QString> &folders, const QString &cable)
    {
        auto found = folders.constFind(cable);
        if (found == folders.constEnd())
            found = folders.insert(cable, names.Take(cable));
        return *found;
    }

    TUniqueNames m_cables;
    TUniqueNames m_historyCables;
    QHash<QString, QString> m_cableFolders;
    QHash<QString, QString> m_historyFolders;
    QHash<QString, TUniqueNames> m_names; // per folder
};

} // namespace

QList<TPackageTrace> PackageTraces(const QList<TJobTrace> &traces)
{
    const QList<TTraceStanding> standings = TraceStandings(traces);
    TTraceFolders folders;
    QList<TPackageTrace> placed;
    placed.reserve(traces.size());
    for (qsizetype i = 0; i < traces.size(); ++i) {
        // The standings are matched to the traces by index.
        const bool decides = standings.at(i).role == TTraceRole::Decides;
        placed.append({traces.at(i).id, folders.Path(traces.at(i), decides), decides});
    }
    return placed;
}

TPackageTraceCounts WritePackageTraces(TPackageStaging &staging, TRecordBytesReader &reader, const QString &job,
                                       const QList<TJobTrace> &traces, const std::function<void()> &written)
{
    TPackageTraceCounts counts;
    QSet<QString> folders;
    for (const TPackageTrace &trace : PackageTraces(traces)) {
        // Each folder on the way once, so that the zip lists them all.
        const QStringList parts = QFileInfo(trace.packagePath).path().split(QLatin1Char('/'));
        // For traces/K1/F007 this makes "traces", "traces/K1" and "traces/K1/F007", parents first.
        // The set keeps a folder from being registered twice, which the zip would refuse.
        for (qsizetype n = 1; n <= parts.size(); ++n) {
            const QString folder = parts.mid(0, n).join(QLatin1Char('/'));
            if (!folders.contains(folder)) {
                staging.MakeFolder(folder);
                folders.insert(folder);
            }
        }
        // The folders have to be there already, as WriteFile makes none.
        staging.WriteFile(trace.packagePath, reader.TraceBytes(job, trace.traceId));
        ++(trace.decides ? counts.deciding : counts.history);
        if (written)
            written();
    }
    return counts;
}

QByteArray PackageTracesInfoText(const TPackageTraceCounts &counts)
{
    return QStringLiteral("traces in effect: %1\ntraces in history: %2\n").arg(counts.deciding).arg(counts.history).toUtf8();
}
