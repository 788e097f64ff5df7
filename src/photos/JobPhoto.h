#pragma once
// A photo of a closure, or of one of its trays, as a job holds it: what is
// shown of it and its thumbnail; its file is read apart (JobPhotos.h).
#include <QByteArray>
#include <QString>

#include <optional>

struct TJobPhoto
{
    qint64 id = 0;
    QString fileName;
    QByteArray digest; // SHA-256 of the file
    QString closure;
    int tray = 0; // 0: the closure as a whole
    QString format; // "JPEG", "PNG"
    qint64 size = 0;
    QString takenAt; // the camera's clock, "2024-05-01 10:00:00"; empty where it says none
    std::optional<double> latitude;
    std::optional<double> longitude;
    QString addedBy;
    QString addedPc;
    qint64 addedAtMs = 0;
    QByteArray thumbnail; // JPEG; empty where not read

    // "T2", or empty for the closure as a whole.
    QString TrayText() const;
    // "52.520000, 13.405000", or empty.
    QString PositionText() const;
};
