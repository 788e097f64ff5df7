#pragma once
// Tells which names of a folder may have changed since the watch was armed,
// so a re-read of a folder of thousands of records can look again at those
// names only. Linux (inotify); elsewhere it never arms, and every re-read
// reads the whole folder.
#include <QByteArray>
#include <QList>

#include <optional>

class DirWatch
{
public:
    DirWatch() = default;
    ~DirWatch();
    DirWatch(const DirWatch &) = delete;
    DirWatch &operator=(const DirWatch &) = delete;
    void swap(DirWatch &other) noexcept;

    // Starts watching the folder (file system bytes); false when it cannot.
    // Arm before reading the folder, so nothing that happens during the
    // reading is missed.
    bool Arm(const QByteArray &folder);
    void Disarm();

    // The names whose entries may have changed since the last call, in the
    // order of the changes, or nothing when only a whole reading can tell:
    // not armed, the event queue overflowed, or the folder itself was
    // removed, moved or replaced. After that it stays disarmed until armed
    // again.
    std::optional<QList<QByteArray>> TakeChangedNames();

private:
    int m_fd = -1;
    QByteArray m_folder;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};
