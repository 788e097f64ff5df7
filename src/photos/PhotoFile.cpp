/*
 * Gathers what is kept about one photo: its format from the first bytes, its size and SHA-256 from
 * one chunked pass, a JPEG's EXIF through libexif, and a thumbnail decoded by Qt. ReadPhotoFile
 * runs these steps in that order, and each opens the file anew, so only the path passes between
 * them. A file that cannot be read or decoded ends in EAppError, while missing or malformed EXIF
 * just leaves its fields empty. No state is kept between calls.
 */
#include "PhotoFile.h"

#include "AppError.h"
#include "ByteFiles.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <libexif/exif-data.h>

#include <cmath>
#include <memory>

namespace {

QString Shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A file shorter than a signature matches neither, so an empty one gives nothing here.
std::optional<PhotoFormat> FormatOfHead(const QByteArray &head)
{
    if (head.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return PhotoFormat::Jpeg;
    if (head.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8)))
        return PhotoFormat::Png;
    return std::nullopt;
}

// Lets unique_ptr drop the reference that exif_data_new_from_file hands out, on every way out of
// the reader.
struct TExifFree
{
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

QString EntryText(ExifData *data, ExifIfd ifd, ExifTag tag)
{
    ExifEntry *entry = exif_content_get_entry(data->ifd[ifd], tag);
    // Text in EXIF need not end in a NUL, so the length below is bounded by the entry's size.
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data || entry->size == 0)
        return {};
    return QString::fromLatin1(reinterpret_cast<const char *>(entry->data),
                               static_cast<qsizetype>(qstrnlen(reinterpret_cast<const char *>(entry->data), entry->size)))
        .trimmed();
}

// "2024:05:01 10:00:00" as "2024-05-01 10:00:00"; a blank or malformed
// stamp (cameras write "    :  :     :  :  " when they do not know) is none.
QString ExifTime(const QString &stamp)
{
    // The length is tested first, which keeps at(4), at(7) and at(0) in range for an empty text.
    if (stamp.size() != 19 || stamp.at(4) != QLatin1Char(':') || stamp.at(7) != QLatin1Char(':')
        || !stamp.at(0).isDigit() || stamp.startsWith(QLatin1String("0000")))
        return {};
    QString text = stamp;
    text[4] = QLatin1Char('-');
    text[7] = QLatin1Char('-');
    return text;
}

// Degrees, minutes and seconds as three rationals, signed by the reference
// ("S" and "W" are negative).
std::optional<double> ExifDegrees(ExifData *data, ExifTag valueTag, ExifTag refTag, double limit)
{
    ExifEntry *entry = exif_content_get_entry(data->ifd[EXIF_IFD_GPS], valueTag);
    if (!entry || entry->format != EXIF_FORMAT_RATIONAL || entry->components != 3 || !entry->data)
        return std::nullopt;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        // The numbers lie in the byte order the file declares; a rational takes 8 bytes, so the
        // seconds start at byte 16.
        const ExifRational r = exif_get_rational(entry->data + i * exif_format_get_size(EXIF_FORMAT_RATIONAL), order);
        // One part without a value drops the whole coordinate.
        if (r.denominator == 0)
            return std::nullopt;
        parts[i] = static_cast<double>(r.numerator) / r.denominator;
    }
    // 52, 31 and 12 give 52 + 0.516667 + 0.003333 = 52.52; with "S" as the reference that becomes
    // -52.52.
    double degrees = parts[0] + parts[1] / 60 + parts[2] / 3600;
    const QString ref = EntryText(data, EXIF_IFD_GPS, refTag).toUpper();
    if (ref == QLatin1String("S") || ref == QLatin1String("W"))
        degrees = -degrees;
    if (!std::isfinite(degrees) || std::abs(degrees) > limit)
        return std::nullopt;
    return degrees;
}

QByteArray Thumbnail(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true); // upright, as the camera was held
    // This is the size as stored, before the turn. The box is square, so turning cannot break the
    // limit: 4000 x 3000 is read as 320 x 240 and may then end as 240 x 320.
    const QSize size = reader.size();
    // A JPEG is decoded straight at the small size: a 24 MP photo never
    // stands whole in memory as pixels.
    if (size.isValid() && (size.width() > kThumbnailPixels || size.height() > kThumbnailPixels))
        reader.setScaledSize(size.scaled(kThumbnailPixels, kThumbnailPixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        throw EAppError(QStringLiteral("%1 is no photo that can be read: %2").arg(Shown(path), reader.errorString()));
    // Catches an image whose size was not known before decoding, for which no scaled size was set.
    // Smaller images are never enlarged.
    if (image.width() > kThumbnailPixels || image.height() > kThumbnailPixels)
        image = image.scaled(kThumbnailPixels, kThumbnailPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so a PNG's alpha channel is dropped first; 80 is the quality.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 80))
        throw EAppError(QStringLiteral("No thumbnail could be made of %1").arg(Shown(path)));
    return jpeg;
}

} // namespace

QString PhotoFormatText(PhotoFormat format)
{
    return format == PhotoFormat::Jpeg ? QStringLiteral("JPEG") : QStringLiteral("PNG");
}

// The same pass feeds the hash and `take`, so the digest covers exactly the bytes handed over. An
// empty file makes no call and returns the SHA-256 of no bytes; `take` itself may be empty when
// only the hash is wanted.
QByteArray ReadPhotoChunks(const QString &path, const std::function<void(const QByteArray &chunk)> &take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(QStringLiteral("Cannot read %1: %2").arg(Shown(path), file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = file.read(kPhotoChunkBytes);
        // A failed read also returns an empty chunk, so the error must be looked at before
        // emptiness is taken for the end.
        if (file.error() != QFile::NoError)
            throw EAppError(QStringLiteral("Cannot read %1: %2").arg(Shown(path), file.errorString()));
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
        if (take)
            take(chunk);
    }
    return hash.result();
}

TPhotoExif ReadPhotoExif(const QString &path)
{
    TPhotoExif exif;
    const std::unique_ptr<ExifData, TExifFree> data(exif_data_new_from_file(NativePath(path).constData()));
    if (!data)
        return exif;
    // The moment the picture was taken comes first; the general date of the main directory only
    // stands in when that is blank or malformed.
    exif.takenAt = ExifTime(EntryText(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
    if (exif.takenAt.isEmpty())
        exif.takenAt = ExifTime(EntryText(data.get(), EXIF_IFD_0, EXIF_TAG_DATE_TIME));
    // The offset from UTC (EXIF 2.31), where the camera writes it.
    const QString offset = EntryText(data.get(), EXIF_IFD_EXIF, static_cast<ExifTag>(0x9011));
    // An offset counts only in the six-character form, as in "2024-05-01 10:00:00 +02:00", and
    // never stands without a time.
    if (!exif.takenAt.isEmpty() && offset.size() == 6 && (offset.startsWith('+') || offset.startsWith('-')))
        exif.takenAt += QLatin1Char(' ') + offset;
    // libexif defines the GPS tags as plain macros, because their numbers overlap with other tags;
    // hence the casts, and the lookup in the GPS directory alone.
    exif.latitude = ExifDegrees(data.get(), static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE),
                                static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), 90);
    exif.longitude = ExifDegrees(data.get(), static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE),
                                 static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), 180);
    if (!exif.latitude || !exif.longitude) // half a position is none
        exif.latitude = exif.longitude = std::nullopt;
    return exif;
}

TPhotoFileFacts ReadPhotoFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(QStringLiteral("Cannot read %1: %2").arg(Shown(path), file.errorString()));
    // Eight bytes are enough for the longer signature, that of PNG.
    const std::optional<PhotoFormat> format = FormatOfHead(file.read(8));
    file.close();
    if (!format)
        throw EAppError(QStringLiteral("%1 is neither a JPEG nor a PNG image").arg(Shown(path)));
    TPhotoFileFacts facts;
    facts.format = *format;
    // The size is counted from the hashed bytes themselves, so the two belong together.
    facts.sha256 = ReadPhotoChunks(path, [&](const QByteArray &chunk) { facts.size += chunk.size(); });
    if (facts.format == PhotoFormat::Jpeg)
        facts.exif = ReadPhotoExif(path);
    // Only decoding shows whether the content keeps what the first bytes promise: a damaged image
    // with a good head is refused here.
    facts.thumbnail = Thumbnail(path);
    return facts;
}

QString PhotoPositionText(const std::optional<double> &latitude, const std::optional<double> &longitude)
{
    if (!latitude || !longitude)
        return {};
    // %1 without an L ignores the locale, so the decimal sign is a point everywhere.
    return QStringLiteral("%1, %2").arg(*latitude, 0, 'f', 6).arg(*longitude, 0, 'f', 6);
}
