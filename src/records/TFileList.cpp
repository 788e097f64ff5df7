#include "TFileList.h"

#include "AppError.h"
#include "ByteFiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool HasTxtExtension(const std::string &name)
{
    return name.size() >= 4 && qstrnicmp(name.c_str() + name.size() - 4, ".txt", 4) == 0;
}

[[noreturn]] void FailToEnter(const QString &dir, const std::error_code &error)
{
    throw EAppError(QStringLiteral("Cannot open directory \"%1\": %2")
                        .arg(QDir::toNativeSeparators(dir), QString::fromLocal8Bit(error.message().c_str())));
}

} // namespace

QList<QByteArray> TFileList::ReadDirectory(const QString &dir)
{
    const fs::path path(NativePath(dir).toStdString());
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error)
        FailToEnter(dir, error);
    QList<QByteArray> names;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        if (name.empty() || name[0] == '.' || !HasTxtExtension(name))
            continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        names.append(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    }
    if (error)
        FailToEnter(dir, error);
    std::sort(names.begin(), names.end(), [](const QByteArray &a, const QByteArray &b) {
        const int byCase = qstricmp(a.constData(), b.constData());
        return byCase != 0 ? byCase < 0 : a < b;
    });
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
    QList<QByteArray> names = ReadDirectory(dir);
    m_directory = dir;
    m_items = std::move(names);
    emit OnChange();
}

void TFileList::Update()
{
    if (m_directory.isEmpty())
        return;
    m_items = ReadDirectory(m_directory);
    emit OnChange();
}
