#include "TFileList.h"

#include "AppError.h"
#include "ByteFiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// A name the list shows, if it is a file: "*.txt" without regard to case,
// and not hidden (a dot name).
bool MatchesMask(const char *name, size_t size)
{
    return size >= 4 && name[0] != '.' && qstrnicmp(name + size - 4, ".txt", 4) == 0;
}

[[noreturn]] void FailToEnter(const QString &dir, const QString &reason)
{
    throw EAppError(QStringLiteral("Cannot open directory \"%1\": %2").arg(QDir::toNativeSeparators(dir), reason));
}

[[noreturn]] void FailToEnter(const QString &dir, int error)
{
    FailToEnter(dir, QString::fromLocal8Bit(std::strerror(error)));
}

bool SortsBefore(const QByteArray &a, const QByteArray &b)
{
    return CompareFileNames(a, b) < 0;
}

} // namespace

int CompareFileNames(QByteArrayView a, QByteArrayView b)
{
    // ASCII letters compared as lower case; other bytes as they are.
    const auto fold = [](uchar c) { return c >= 'A' && c <= 'Z' ? static_cast<uchar>(c | 0x20) : c; };
    const auto *p = reinterpret_cast<const uchar *>(a.constData());
    const auto *q = reinterpret_cast<const uchar *>(b.constData());
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const uchar x = fold(p[i]), y = fold(q[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    if (n == 0)
        return 0;
    const int bytes = std::memcmp(a.data(), b.data(), static_cast<size_t>(n));
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

TFileList::TFileList(QObject *parent)
    : QObject(parent)
{
    // A copy of many files is heard as a stream of changes: they are taken
    // together, each name looked at once.
    m_follow.setSingleShot(true);
    m_follow.setInterval(50);
    connect(&m_follow, &QTimer::timeout, this, [this] { FollowFolder(); });
}

TFileList::~TFileList() = default;

bool TFileList::Contains(const QByteArray &name) const
{
    const auto at = std::lower_bound(m_items.cbegin(), m_items.cend(), name, SortsBefore);
    return at != m_items.cend() && *at == name;
}

QList<QByteArray> TFileList::ReadDirectory(const QString &dir)
{
    QList<QByteArray> names;
#ifdef Q_OS_WIN
    const fs::path path(dir.toStdWString());
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error)
        FailToEnter(dir, QString::fromLocal8Bit(error.message().c_str()));
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!MatchesMask(name.data(), name.size()) || !it->is_regular_file(typeError))
            continue;
        names.append(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    }
    if (error)
        FailToEnter(dir, QString::fromLocal8Bit(error.message().c_str()));
#else
    // readdir: the folder is re-read after every saved record, and it may
    // hold thousands of files; the entry's type mostly comes with its name.
    DIR *folder = ::opendir(NativePath(dir).constData());
    if (!folder)
        FailToEnter(dir, errno);
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(folder);
        if (!entry) {
            const int error = errno;
            ::closedir(folder);
            if (error)
                FailToEnter(dir, error);
            break;
        }
        const char *name = entry->d_name;
        const size_t size = std::strlen(name);
        if (!MatchesMask(name, size))
            continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info;
            regular = ::fstatat(::dirfd(folder), name, &info, 0) == 0 && S_ISREG(info.st_mode);
        }
        if (regular)
            names.append(QByteArray(name, static_cast<qsizetype>(size)));
    }
#endif
    std::sort(names.begin(), names.end(), SortsBefore);
    return names;
}

QByteArray TFileList::PathOf(int index) const
{
    QByteArray dir = NativePath(m_directory);
    if (!dir.endsWith('/'))
        dir += '/';
    return dir + m_items.at(index);
}

bool TFileList::IsListed(const QString &dir) const
{
    if (m_directory.isEmpty())
        return false;
    const QString wanted = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    const QString listed = QDir::cleanPath(QFileInfo(m_directory).absoluteFilePath());
    if (wanted == listed)
        return true;
    if (wanted.compare(listed, Qt::CaseInsensitive) != 0)
        return false;
    // Same name but for case: one folder where the file system ignores case,
    // two different folders where it does not (as here, usually).
    std::error_code error;
    return fs::equivalent(fs::path(NativePath(wanted).toStdString()), fs::path(NativePath(listed).toStdString()),
                          error);
}

void TFileList::PointAt(const QString &dir)
{
    if (IsListed(dir)) {
        if (!QFileInfo(dir).isDir())
            ReadDirectory(dir); // throws, naming the directory and the reason
        return;
    }
    ReadWhole(dir);
    m_directory = dir;
    m_lastFollowed = false;
    emit OnChange();
}

void TFileList::Update()
{
    if (m_directory.isEmpty())
        return;
    // The watch hears changes of names, not of access: a folder that can no
    // longer be read must fail here just as a whole reading would.
    CheckReadable(m_directory);
    Reread(m_watch ? m_watch->TakeChangedNames() : std::nullopt);
    m_lastFollowed = false;
    emit OnChange();
}

void TFileList::FollowFolder()
{
    if (m_directory.isEmpty() || !m_watch)
        return;
    try {
        CheckReadable(m_directory);
        std::optional<QList<QByteArray>> changed = m_watch->TakeChangedNames();
        if (changed && changed->isEmpty())
            return; // an Update took them already
        Reread(std::move(changed));
    } catch (const EAppError &) {
        // Nobody asked: the list stays as it was, and the next Update (a
        // saved record, Del) says what is wrong with the folder.
        return;
    }
    m_lastFollowed = true;
    emit OnChange();
}

void TFileList::Reread(std::optional<QList<QByteArray>> changed)
{
    if (changed) {
        for (const QByteArray &name : *changed)
            Recheck(name);
        m_lastChanged = std::move(changed);
    } else {
        ReadWhole(m_directory);
    }
}

void TFileList::CheckReadable(const QString &dir)
{
#ifdef Q_OS_WIN
    ReadDirectory(dir); // never watched there: the reading itself checks
#else
    DIR *folder = ::opendir(NativePath(dir).constData());
    if (!folder)
        FailToEnter(dir, errno);
    ::closedir(folder);
#endif
}

void TFileList::ReadWhole(const QString &dir)
{
    const QByteArray folder = NativePath(dir);
    // A watch that cannot name changes asks for a whole reading after each
    // and stays armed through it: the kernel takes milliseconds to close a
    // watch, which a saved record must not wait for.
    std::unique_ptr<DirWatch> watch;
    if (!m_watch || !m_watch->IsArmed() || m_watch->TellsNames() || m_watch->Folder() != folder) {
        watch = std::make_unique<DirWatch>();
        watch->Arm(folder);
    }
    m_items = ReadDirectory(dir);
    m_lastChanged.reset();
    if (watch) {
        m_watch = std::move(watch);
        connect(m_watch.get(), &DirWatch::Changed, &m_follow, qOverload<>(&QTimer::start));
    }
}

void TFileList::Recheck(const QByteArray &name)
{
    bool wanted = MatchesMask(name.constData(), static_cast<size_t>(name.size()));
    if (wanted) {
        QByteArray path = NativePath(m_directory);
        if (!path.endsWith('/'))
            path += '/';
#ifdef Q_OS_WIN
        std::error_code error;
        wanted = fs::is_regular_file(fs::path((path + name).toStdString()), error);
#else
        struct stat info;
        wanted = ::stat((path + name).constData(), &info) == 0 && S_ISREG(info.st_mode);
#endif
    }
    const auto at = std::lower_bound(m_items.begin(), m_items.end(), name, SortsBefore);
    const bool listed = at != m_items.end() && *at == name;
    if (wanted && !listed)
        m_items.insert(at, name);
    else if (!wanted && listed)
        m_items.erase(at);
}
