#include "PortHolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

QString TPortHolder::Text() const
{
    const QString process = QStringLiteral("process %1").arg(pid);
    return program.isEmpty() ? process : process + QStringLiteral(" (%1)").arg(program);
}

namespace {

#ifdef Q_OS_UNIX

// The folders QSerialPort looks in for its lock files, in its order.
const QStringList &LockFolders()
{
    static const QStringList folders{
        QStringLiteral("/var/lock"),       QStringLiteral("/etc/locks"),        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"),              QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
    };
    return folders;
}

bool ProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    // EPERM: it lives, under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The program's name as the system tells it: /proc's "comm" (the name the
// process runs under), else what the lock file says.
QString ProgramName(qint64 pid, const QString &fallback = {})
{
#ifdef Q_OS_LINUX
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        if (!name.isEmpty())
            return name;
    }
#else
    Q_UNUSED(pid);
#endif
    return fallback;
}

std::optional<TPortHolder> HolderByLockFile(const QString &device)
{
    const QString path = PortLockFilePath(device);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    qint64 pid = 0;
    QString host;
    QString app;
    // A lock left by a process that has gone is stale: QSerialPort takes it
    // over, so it names no holder.
    if (!QLockFile(path).getLockInfo(&pid, &host, &app) || !ProcessAlive(pid))
        return std::nullopt;
    return TPortHolder{pid, ProgramName(pid, app)};
}

#ifdef Q_OS_LINUX
// A program that opened the device without a lock file (a terminal program,
// a script); this process is left out, as it may hold the device itself.
std::optional<TPortHolder> HolderByOpenFiles(const QString &device)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return std::nullopt;
    const qint64 self = ::getpid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : pids) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(entry);
        // Another user's folder cannot be listed without privilege: skipped.
        const QStringList fds = QDir(fdFolder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            if (QFile::symLinkTarget(fdFolder + QLatin1Char('/') + fd) == target)
                return TPortHolder{pid, ProgramName(pid)};
        }
    }
    return std::nullopt;
}
#endif

#endif // Q_OS_UNIX

} // namespace

QString PortLockFilePath(const QString &device)
{
#ifdef Q_OS_UNIX
    // As QSerialPort names it: the device's path less "/dev/", each "/"
    // made "_", after "LCK..".
    QString name = device;
    if (name.startsWith(QStringLiteral("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString fileName = QStringLiteral("/LCK..") + name;
    for (const QString &folder : LockFolders()) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFileInfo::exists(folder + fileName) || info.isWritable()))
            return folder + fileName;
    }
#else
    Q_UNUSED(device);
#endif
    return {};
}

std::optional<TPortHolder> FindPortHolder(const QString &device)
{
#ifdef Q_OS_UNIX
    if (auto holder = HolderByLockFile(device))
        return holder;
#endif
#ifdef Q_OS_LINUX
    return HolderByOpenFiles(device);
#else
    Q_UNUSED(device);
    return std::nullopt;
#endif
}
