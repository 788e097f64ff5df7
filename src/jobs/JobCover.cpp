/*
 * Reads a plan file's name, time and hash, and writes them out as text.
 */
#include "JobCover.h"

#include "AppError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TPlanSource PlanSourceOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash is fed from the open file piece by piece, and the file's error is tested too, so a
    // read that breaks off gives no hash of half a file.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.error() != QFile::NoError)
        throw EAppError(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    const QFileInfo info(path);
    TPlanSource source;
    source.name = info.fileName();
    const QDateTime modified = info.lastModified();
    if (modified.isValid())
        source.modifiedMs = modified.toMSecsSinceEpoch();
    source.sha256Hex = hash.result().toHex();
    return source;
}

QString PlanSourceText(const TPlanSource &source)
{
    if (source.IsEmpty())
        return QStringLiteral("none kept");
    QString text = source.name;
    // Shown in UTC and marked so, which makes the text the same on every PC.
    if (source.modifiedMs)
        text += QStringLiteral(", modified %1")
                    .arg(QDateTime::fromMSecsSinceEpoch(*source.modifiedMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
    if (!source.sha256Hex.isEmpty())
        text += QStringLiteral(", SHA-256 %1").arg(QString::fromLatin1(source.sha256Hex));
    return text;
}
