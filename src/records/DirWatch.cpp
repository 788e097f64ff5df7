#include "DirWatch.h"

#include <utility>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

DirWatch::~DirWatch()
{
    Disarm();
}

void DirWatch::swap(DirWatch &other) noexcept
{
    std::swap(m_fd, other.m_fd);
    std::swap(m_folder, other.m_folder);
    std::swap(m_device, other.m_device);
    std::swap(m_inode, other.m_inode);
}

void DirWatch::Disarm()
{
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
}

#ifdef Q_OS_LINUX

namespace {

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
// local disk and memory file systems are watched.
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

} // namespace

bool DirWatch::Arm(const QByteArray &folder)
{
    Disarm();
    if (!IsLocalFileSystem(folder))
        return false;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
        | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(m_fd, folder.constData(), kEvents) < 0 || !Identify(folder, m_device, m_inode)) {
        Disarm();
        return false;
    }
    m_folder = folder;
    return true;
}

std::optional<QList<QByteArray>> DirWatch::TakeChangedNames()
{
    if (m_fd < 0)
        return std::nullopt;
    QList<QByteArray> names;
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
            if (event->len > 0)
                names.append(QByteArray(event->name)); // NUL-padded
        }
    }
    // The path may now lead to another folder (this one's parent renamed, a
    // new folder made in its place): then the whole reading decides.
    unsigned long long device = 0, inode = 0;
    if (!Identify(m_folder, device, inode) || device != m_device || inode != m_inode) {
        Disarm();
        return std::nullopt;
    }
    return names;
}

#else

bool DirWatch::Arm(const QByteArray &)
{
    return false;
}

std::optional<QList<QByteArray>> DirWatch::TakeChangedNames()
{
    return std::nullopt;
}

#endif
