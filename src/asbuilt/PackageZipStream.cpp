#include "PackageZipStream.h"

#include "AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include <sys/stat.h>

namespace {

// How much of a file is read and handed to the zip writer at a time.
constexpr qint64 kReadBytes = 64 * 1024;

struct TStreamState
{
    const TZipSink *write;
    bool refused = false;
    bool silenced = false; // after a failure: nothing more reaches the sink
};

// Bytes the sink refused, or that come after it refused or after a
// failure, are dropped but taken as written: a writer that saw its output
// fail would not end its entry, and its compressor's memory would be lost.
la_ssize_t WriteToSink(struct archive *, void *state, const void *buffer, size_t length)
{
    auto *s = static_cast<TStreamState *>(state);
    if (!s->silenced && !s->refused && length > 0 && !(*s->write)(static_cast<const char *>(buffer), length))
        s->refused = true;
    return static_cast<la_ssize_t>(length);
}

struct TArchiveFree
{
    void operator()(struct archive *a) const { archive_write_free(a); }
};
struct TEntryFree
{
    void operator()(struct archive_entry *e) const { archive_entry_free(e); }
};

class TZipWriter
{
public:
    TZipWriter(const QString &folder, const TZipSink &write) : m_folder(folder), m_state{&write}
    {
        m_archive.reset(archive_write_new());
        if (!m_archive)
            Fail(QStringLiteral("no memory for the zip writer"));
        Check(archive_write_set_format_zip(m_archive.get()));
        // Every entry deflated: libarchive takes the method for the whole
        // zip, before it is opened (PDFs and workbooks gain little, records,
        // CSVs and the ledger much).
        Check(archive_write_set_format_option(m_archive.get(), "zip", "compression", "deflate"));
        // The zip is handed on as it grows: no block padding at the end,
        // which would be bytes after the zip's last record.
        Check(archive_write_set_bytes_per_block(m_archive.get(), static_cast<int>(kReadBytes)));
        Check(archive_write_set_bytes_in_last_block(m_archive.get(), 1));
        Check(archive_write_open2(m_archive.get(), &m_state, nullptr, WriteToSink, nullptr, nullptr));
    }

    // Freeing a writer that was not closed would write the zip's end: a
    // zip cut short by a failure must not look whole to the client.
    ~TZipWriter() { m_state.silenced = true; }

    // False once the sink refused bytes.
    bool Add(const QString &relative, const QString &entryName)
    {
        const QString path = m_folder + QLatin1Char('/') + relative;
        const QByteArray local = QFile::encodeName(path);
        struct stat st {};
        if (::stat(local.constData(), &st) != 0)
            FailFile(path, QString::fromLocal8Bit(strerror(errno)));
        const bool folder = S_ISDIR(st.st_mode);
        std::unique_ptr<struct archive_entry, TEntryFree> entry(archive_entry_new());
        const QByteArray name = (folder ? entryName + QLatin1Char('/') : entryName).toUtf8();
        archive_entry_set_pathname_utf8(entry.get(), name.constData());
        archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry.get(), st.st_mode & 07777);
        archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        archive_entry_set_size(entry.get(), folder ? 0 : st.st_size);
        if (!Check(archive_write_header(m_archive.get(), entry.get())))
            return false;
        if (folder)
            return true;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            FailFile(path, file.errorString());
        qint64 sent = 0;
        while (sent < st.st_size) {
            const QByteArray chunk = file.read(qMin(kReadBytes, st.st_size - sent));
            if (chunk.isEmpty())
                FailFile(path, file.error() != QFileDevice::NoError ? file.errorString()
                                                                    : QStringLiteral("it became shorter while it was sent"));
            if (archive_write_data(m_archive.get(), chunk.constData(), static_cast<size_t>(chunk.size())) < 0)
                Fail(QString::fromUtf8(archive_error_string(m_archive.get())));
            if (m_state.refused) {
                archive_write_finish_entry(m_archive.get()); // its bytes go nowhere
                return false;
            }
            sent += chunk.size();
        }
        return Check(archive_write_finish_entry(m_archive.get()));
    }

    // Writes the zip's central directory; false when the sink refused it.
    bool Close() { return Check(archive_write_close(m_archive.get())); }

private:
    // False when the sink refused bytes; throws on any other failure.
    bool Check(int status)
    {
        if (status < ARCHIVE_WARN)
            Fail(QString::fromUtf8(archive_error_string(m_archive.get())));
        return !m_state.refused;
    }
    [[noreturn]] void Fail(const QString &why) const
    {
        throw EAppError(QStringLiteral("Cannot zip the folder %1: %2").arg(QDir::toNativeSeparators(m_folder), why));
    }
    [[noreturn]] static void FailFile(const QString &path, const QString &why)
    {
        throw EAppError(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), why));
    }

    QString m_folder;
    TStreamState m_state;
    std::unique_ptr<struct archive, TArchiveFree> m_archive;
};

// Each folder's entry comes before what it holds; names in sorted order so
// that the same folder always gives the same zip.
bool AddFolder(TZipWriter &zip, const QString &folder, const QString &relative, const QString &root)
{
    const QDir dir(relative.isEmpty() ? folder : folder + QLatin1Char('/') + relative);
    if (!dir.exists())
        throw EAppError(QStringLiteral("Cannot read the folder %1: it does not exist")
                            .arg(QDir::toNativeSeparators(dir.path())));
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        const QString entryName = root.isEmpty() ? path : root + QLatin1Char('/') + path;
        if (!zip.Add(path, entryName))
            return false;
        if (QFileInfo(dir.filePath(name)).isDir() && !AddFolder(zip, folder, path, root))
            return false;
    }
    return true;
}

} // namespace

bool StreamFolderAsZip(const QString &folder, const QString &rootName, const TZipSink &write)
{
    const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Checked before the writer starts, so that a missing folder sends no
    // bytes at all.
    if (!QFileInfo(base).isDir())
        throw EAppError(QStringLiteral("Cannot read the folder %1: it does not exist").arg(QDir::toNativeSeparators(base)));
    TZipWriter zip(base, write);
    const QString root = rootName;
    if (!root.isEmpty() && !zip.Add(QString(), root))
        return false;
    return AddFolder(zip, base, QString(), root) && zip.Close();
}
