#pragma once
// Watches a record folder: says when something in it may have changed
// (Changed) and which names (TakeChangedNames), so a re-read of a folder of
// thousands of records can look again at those names only.
//
// On Linux, on a local file system, inotify hears every name made, removed,
// moved in or out, and every file closed after writing (a record rewritten
// in place, `cp -f` over it). Elsewhere QFileSystemWatcher says that the
// folder changed, without names: every re-read then reads the whole folder.
#include <QByteArray>
#include <QList>
#include <QObject>

#include <optional>

class QFileSystemWatcher;
class QSocketNotifier;

class DirWatch : public QObject
{
    Q_OBJECT
public:
    explicit DirWatch(QObject *parent = nullptr);
    ~DirWatch() override;

    // Starts watching the folder (file system bytes); true when the names
    // of changes can be told. Arm before reading the folder, so nothing that
    // happens during the reading is missed.
    bool Arm(const QByteArray &folder);
    void Disarm();

    const QByteArray &Folder() const { return m_folder; }
    bool IsArmed() const;
    // Whether TakeChangedNames can name the changes (inotify).
    bool TellsNames() const { return m_fd >= 0; }

    // The names whose entries or contents may have changed since the last
    // call, each once, in the order of their first change; or nothing when
    // only a whole reading can tell. Names cannot be told here: the watch
    // stays armed, and Changed says when to read again. The event queue
    // overflowed, or the folder itself was removed, moved or replaced: it
    // stays disarmed until armed again.
    std::optional<QList<QByteArray>> TakeChangedNames();

signals:
    // Something in the folder may have changed. Emitted once, then not again
    // until TakeChangedNames was called, so a burst of changes costs one
    // re-read.
    void Changed();

private:
    void closeEvents();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QFileSystemWatcher *m_fallback = nullptr;
    bool m_fallbackHeard = false;
    QByteArray m_folder;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};
