#include "DirWatch.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QSet>
#include <QSocketNotifier>

#include <utility>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

DirWatch::DirWatch(QObject *parent)
    : QObject(parent)
{
}

DirWatch::~DirWatch()
{
    Disarm();
}

void DirWatch::Disarm()
{
    closeEvents();
    delete m_fallback;
    m_fallback = nullptr;
    m_fallbackHeard = false;
}

bool DirWatch::IsArmed() const
{
    // Qt drops a folder that was removed from its watch.
    return m_fd >= 0 || (m_fallback && !m_fallback->directories().isEmpty());
}

void DirWatch::closeEvents()
{
    // The notifier goes first: a notifier left on a closed descriptor would
    // be polled for ever.
    delete m_notifier;
    m_notifier = nullptr;
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
}

namespace {

#ifdef Q_OS_LINUX

bool Identify(const QByteArray &folder, unsigned long long &device, unsigned long long &inode)
{
    struct stat info;
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

// inotify hears every change made through this machine's kernel; on a
// network or FUSE file system changes made elsewhere go unheard, so only
// local disk and memory file systems are watched by name.
bool IsLocalFileSystem(const QByteArray &folder)
{
    struct statfs info;
    if (::statfs(folder.constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
        return true;
    default:
        return false;
    }
}

#endif

} // namespace

bool DirWatch::Arm(const QByteArray &folder)
{
    Disarm();
    m_folder = folder;
#ifdef Q_OS_LINUX
    if (IsLocalFileSystem(folder)) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // A record rewritten in place changes no name: only its closing
        // after writing tells of it.
        constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
            | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, folder.constData(), kEvents) >= 0
            && Identify(folder, m_device, m_inode)) {
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
            connect(m_notifier, &QSocketNotifier::activated, this, [this] {
                // Quiet until the names are taken: the events wait in the
                // kernel meanwhile.
                m_notifier->setEnabled(false);
                emit Changed();
            });
            return true;
        }
        closeEvents();
    }
#endif
    m_fallback = new QFileSystemWatcher(this);
    connect(m_fallback, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (std::exchange(m_fallbackHeard, true))
            return;
        emit Changed();
    });
    m_fallback->addPath(QFile::decodeName(folder));
    return false;
}

#ifdef Q_OS_LINUX

std::optional<QList<QByteArray>> DirWatch::TakeChangedNames()
{
    if (m_fd < 0) {
        m_fallbackHeard = false;
        return std::nullopt;
    }
    QList<QByteArray> names;
    QSet<QByteArray> seen;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        if (got <= 0) {
            Disarm();
            return std::nullopt;
        }
        for (const char *p = buffer; p < buffer + got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(p);
            p += sizeof(inotify_event) + event->len;
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                Disarm();
                return std::nullopt;
            }
            if (event->len == 0)
                continue;
            // A saved file is made, written, closed and renamed: one look
            // at each name is enough.
            const QByteArray name(event->name); // NUL-padded
            if (!seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
    }
    // The path may now lead to another folder (this one's parent renamed, a
    // new folder made in its place): then the whole reading decides.
    unsigned long long device = 0, inode = 0;
    if (!Identify(m_folder, device, inode) || device != m_device || inode != m_inode) {
        Disarm();
        return std::nullopt;
    }
    m_notifier->setEnabled(true);
    return names;
}

#else

std::optional<QList<QByteArray>> DirWatch::TakeChangedNames()
{
    m_fallbackHeard = false;
    return std::nullopt;
}

#endif
