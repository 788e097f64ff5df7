#pragma once
// The list of record file names of one directory: the names (as the file
// system's bytes) of the regular, non-hidden files matching "*.txt" without
// regard to case, sorted without regard to case. OnChange follows every
// reading.
//
// Between the readings the program asks for (Update), the list follows its
// folder by itself: what anyone changes there (a record copied in, moved
// out, rewritten in place) is looked at shortly after, and OnChange follows
// when something was.
#include "DirWatch.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

// The list's order of file names: ASCII letters without regard to case,
// then shorter first, then bytes, so the order is total and the same on
// every reading. < 0, 0 or > 0 as a sorts before, with or after b.
int CompareFileNames(QByteArrayView a, QByteArrayView b);

class TFileList : public QObject
{
    Q_OBJECT
public:
    explicit TFileList(QObject *parent = nullptr);
    ~TFileList() override;

    // The directory listed; empty until the first successful PointAt.
    const QString &Directory() const { return m_directory; }
    const QList<QByteArray> &Items() const { return m_items; }
    // Whether the name is listed (a search in the list's order).
    bool Contains(const QByteArray &name) const;
    int Count() const { return static_cast<int>(m_items.size()); }
    // Full path (file system bytes) of entry i in the listed directory.
    QByteArray PathOf(int index) const;

    // Lists dir. Nothing is read when dir is the directory already listed
    // (see IsListed). Throws, changing nothing, when dir cannot be entered.
    void PointAt(const QString &dir);
    // Reads the listed directory again. Throws, changing nothing, when it
    // can no longer be entered. Does nothing before the first PointAt.
    // Where the folder is watched, only the names that changed since the
    // last reading are looked at again; the result is the same.
    void Update();

    // The names the last reading looked at again, when it looked at those
    // only (each may have been added, removed or left as it was); nothing
    // when it read the whole directory. Lets a view of the same folder
    // follow a re-read without reading everything itself.
    const std::optional<QList<QByteArray>> &LastChangedNames() const { return m_lastChanged; }
    // Whether the last reading was the list following its folder, changes
    // made by anyone and of any number, rather than an Update the program
    // asked for after a change of its own.
    bool LastReadingFollowed() const { return m_lastFollowed; }

    // The matching names of dir, sorted; throws when dir cannot be entered.
    static QList<QByteArray> ReadDirectory(const QString &dir);

signals:
    void OnChange();

private:
    // Whether dir is the directory already listed: the same path, or the
    // same path but for case when both name one folder on disk.
    bool IsListed(const QString &dir) const;

    // Throws, naming dir and the reason, when dir cannot be opened for reading.
    static void CheckReadable(const QString &dir);
    // Reads dir whole, with a fresh watch armed first; throws, changing
    // nothing, when dir cannot be entered.
    void ReadWhole(const QString &dir);
    // Looks again at the names the watch took, or reads dir whole when it
    // could not tell them.
    void Reread(std::optional<QList<QByteArray>> changed);
    // Brings one name's entry up to date: listed when it is a matching file
    // now, not listed otherwise.
    void Recheck(const QByteArray &name);
    // What the watch heard, once the burst it belongs to is over.
    void FollowFolder();

    QString m_directory;
    QList<QByteArray> m_items;
    std::optional<QList<QByteArray>> m_lastChanged;
    bool m_lastFollowed = false;
    std::unique_ptr<DirWatch> m_watch;
    QTimer m_follow;
};
