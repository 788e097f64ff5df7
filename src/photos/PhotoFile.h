#pragma once
// A photo file as the crew gives it: what it is by its first bytes (JPEG or
// PNG, whatever its name says), its SHA-256 read in chunks, the time and
// GPS position its camera wrote into it (EXIF, read by libexif), and a
// small thumbnail. A photo of several MB is never held whole in memory.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

enum class PhotoFormat { Jpeg, Png };
// "JPEG", "PNG".
QString PhotoFormatText(PhotoFormat format);

// The size of the chunks a photo is read, hashed and stored in.
inline constexpr qint64 kPhotoChunkBytes = 1024 * 1024;
// The longer side of a thumbnail, in pixels.
inline constexpr int kThumbnailPixels = 320;

// What the camera wrote: when (its own clock, as "2024-05-01 10:00:00",
// with "+02:00" where it says its offset) and where (WGS 84 degrees).
struct TPhotoExif
{
    QString takenAt; // empty: not written
    std::optional<double> latitude;
    std::optional<double> longitude;
};

struct TPhotoFileFacts
{
    PhotoFormat format = PhotoFormat::Jpeg;
    qint64 size = 0;
    QByteArray sha256;
    TPhotoExif exif;
    QByteArray thumbnail; // JPEG
};

// Reads the file at `path`: its format by content, its hash, its EXIF and
// a thumbnail. Throws EAppError naming the file when it cannot be read or
// is neither a JPEG nor a PNG image that decodes.
TPhotoFileFacts ReadPhotoFile(const QString &path);

// The file's bytes in chunks of kPhotoChunkBytes, in order; returns their
// SHA-256. Throws EAppError naming the file.
QByteArray ReadPhotoChunks(const QString &path, const std::function<void(const QByteArray &chunk)> &take);

// The EXIF of a JPEG file (none for anything else, or a file without it).
TPhotoExif ReadPhotoExif(const QString &path);

// "52.520000, 13.405000" or empty.
QString PhotoPositionText(const std::optional<double> &latitude, const std::optional<double> &longitude);
