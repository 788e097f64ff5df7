#pragma once
// Record files for the records table's tests and benchmark: one record with
// typical values and the changes a test asks for, written as the transfer
// writes it, and folders of many varied records.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

using RecordValues = QList<QPair<QByteArray, QByteArray>>; // key (no "="), value

// The bytes of a record file: "Name=", "DateTime=", "END", then the 24
// parameters with typical values (a passing SM splice) changed or added by
// `changes` in place, "END"; every line ends with CR LF. A change whose
// value is null leaves that key out.
QByteArray RecordFileText(const QByteArray &name, const QByteArray &dateTime, const RecordValues &changes = {});

// Writes the record into dir under the name the transfer gives it
// (name_date-time with "/" and ":" as "-", ".txt"); returns that file name.
QByteArray WriteRecordFile(const QString &dir, const QByteArray &name, const QByteArray &dateTime,
                           const RecordValues &changes = {});

// Writes bytes to dir/fileName (file system bytes), as they are.
void WriteRawFile(const QString &dir, const QByteArray &fileName, const QByteArray &bytes);

// `count` varied records (fiber types, losses around their thresholds, a few
// failing), the same ones every time for the same count.
void WriteGeneratedRecords(const QString &dir, int count);

// A temporary folder that is removed by the file system's bytes, so names
// that are not UTF-8 (a GBK record name) go with it.
class TempFolder
{
public:
    TempFolder() = default;
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    QString path() const { return m_dir.path(); }
    // The path as file system bytes, ending in '/'.
    QByteArray bytes() const;
    // A folder inside, made when missing.
    QString sub(const QString &name) const;

private:
    QTemporaryDir m_dir;
};
