#include "ByteFiles.h"

#include "AppError.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void Fail(const QString &what, const QByteArray &path, int error)
{
    throw EAppError(QStringLiteral("%1 \"%2\": %3").arg(what, ShowPath(path), SystemReason(error)));
}

// Paths must not hold a NUL byte: the system would silently cut them there.
void CheckNoNul(const QString &what, const QByteArray &path)
{
    if (path.contains('\0'))
        throw EAppError(QStringLiteral("%1 \"%2\": the name holds a NUL byte")
                            .arg(what, ShowPath(path).replace(QChar(0), QLatin1String("\\0"))));
}

QByteArray TempPathBeside(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray() : path.left(slash + 1);
    static std::mt19937 random{std::random_device{}()};
    // A dot name, so a half-written file is never listed as a record.
    return dir + ".save-" + QByteArray::number(static_cast<quint32>(random()), 16) + ".tmp";
}

#ifdef Q_OS_WIN

// Written beside the target, then moved over it (MoveFileEx with replace,
// through std::filesystem), so a failed write never leaves a torn file.
void ReplaceFile(const QByteArray &path, const QByteArray &content)
{
    const QString what = QStringLiteral("Cannot create file");
    const QByteArray temp = TempPathBeside(path);
    std::FILE *file = std::fopen(temp.constData(), "wb");
    if (!file)
        Fail(what, path, errno);
    const bool written = std::fwrite(content.constData(), 1, size_t(content.size()), file) == size_t(content.size())
        && std::fflush(file) == 0 && ::_commit(::_fileno(file)) == 0;
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) {
        const int error = written ? errno : writeError;
        std::remove(temp.constData());
        Fail(QStringLiteral("Cannot write file"), path, error);
    }
    std::error_code renameError;
    std::filesystem::rename(std::filesystem::path(temp.toStdString()), std::filesystem::path(path.toStdString()),
                            renameError);
    if (renameError) {
        std::remove(temp.constData());
        throw EAppError(QStringLiteral("%1 \"%2\": %3")
                            .arg(what, ShowPath(path), QString::fromLocal8Bit(renameError.message().c_str())));
    }
}

#else

// Written to a new file beside the target, flushed to disk, renamed over the
// target.
void ReplaceFile(const QByteArray &path, const QByteArray &content)
{
    const QString what = QStringLiteral("Cannot create file");
    // Refuse an unusable name before touching the disk, so the message names
    // the record file and not the temporary one.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray base = path.mid(slash + 1);
    if (base.size() > 255)
        Fail(what, path, ENAMETOOLONG);

    // An existing file that may not be written stays as it is, as it would
    // if it were opened for writing; a replacement keeps its permissions.
    bool keepMode = false;
    mode_t mode = 0;
    struct stat existing;
    if (::stat(path.constData(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (::access(path.constData(), W_OK) != 0)
            Fail(what, path, errno);
        keepMode = true;
        mode = existing.st_mode & 07777;
    }

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempPathBeside(path);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            Fail(what, path, errno);
    }
    if (fd < 0)
        Fail(what, path, EEXIST);
    if (keepMode)
        ::fchmod(fd, mode);

    const auto failAndClean = [&](const QString &step, int error) {
        ::close(fd);
        ::unlink(temp.constData());
        Fail(step, path, error);
    };
    const char *data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failAndClean(QStringLiteral("Cannot write file"), errno);
        }
        data += written;
        left -= written;
    }
    if (::fsync(fd) != 0 && errno != EINVAL)
        failAndClean(QStringLiteral("Cannot write file"), errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        Fail(QStringLiteral("Cannot write file"), path, error);
    }
    if (::rename(temp.constData(), path.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        Fail(what, path, error);
    }
}

#endif

} // namespace

QByteArray NativePath(const QString &path)
{
    return QFile::encodeName(path);
}

QString ShowPath(const QByteArray &path)
{
    return QFile::decodeName(path);
}

QByteArray ReadWholeFile(const QByteArray &path)
{
    const QString what = QStringLiteral("Cannot open file");
    CheckNoNul(what, path);
    std::FILE *file = std::fopen(path.constData(), "rb");
    if (!file)
        Fail(what, path, errno);
    QByteArray content;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, static_cast<qsizetype>(got));
    const int readError = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readError)
        Fail(QStringLiteral("Cannot read file"), path, readError);
    return content;
}

QByteArray ReadFileHead(const QByteArray &path, qsizetype limit, bool *cut)
{
    *cut = false;
    const QString what = QStringLiteral("Cannot open file");
    CheckNoNul(what, path);
#ifdef Q_OS_WIN
    const int fd = ::_open(path.constData(), _O_RDONLY | _O_BINARY);
#else
    // Plain system calls: a folder of 100,000 small files is read at the
    // pace of opening files, so no stdio buffer is set up for each.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0)
        Fail(what, path, errno);
    // One read of a typical record; a larger file grows the buffer up to
    // one byte past the limit, which tells that there was more.
    QByteArray content;
    qsizetype size = 0;
    qsizetype capacity = 4096;
    int readError = 0;
    for (;;) {
        content.resize(std::min(capacity, limit + 1));
        while (size < content.size()) {
#ifdef Q_OS_WIN
            const int got = ::_read(fd, content.data() + size, static_cast<unsigned>(content.size() - size));
#else
            const ssize_t got = ::read(fd, content.data() + size, static_cast<size_t>(content.size() - size));
#endif
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                readError = errno;
            if (got <= 0)
                break;
            size += got;
        }
        if (readError || size < content.size() || size > limit)
            break;
        capacity *= 4;
    }
#ifdef Q_OS_WIN
    ::_close(fd);
#else
    ::close(fd);
#endif
    if (readError)
        Fail(QStringLiteral("Cannot read file"), path, readError);
    if (size > limit) {
        *cut = true;
        size = limit;
    }
    content.truncate(size);
    return content;
}

void WriteFileAtomically(const QByteArray &path, const QByteArray &content)
{
    CheckNoNul(QStringLiteral("Cannot create file"), path);
    ReplaceFile(path, content);
}

bool RemoveFile(const QByteArray &path)
{
    if (path.contains('\0'))
        return false;
#ifdef Q_OS_WIN
    return ::_unlink(path.constData()) == 0;
#else
    return ::unlink(path.constData()) == 0;
#endif
}
