#pragma once
// Everything the archive keeps for one record, made from the record file's
// bytes and name alone, so a record archived from any PC, or re-made by a
// schema upgrade, comes out the same.
//
// Besides the record as received, an entry carries what the records table
// sorts and filters by, worked out by the table's own rules: the "File" and
// "Datetime" columns as the record list reads them out of the file name,
// each sortable column as a number where it reads as one or else as
// case-folded text, the row's time, the judgement.
#include "CdtInfo.h"
#include "SpliceJudgement.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

// How one column sorts: numbers first by value, then texts without regard
// to case, then blank cells. At most one of the two is set.
struct TArchiveSortValue
{
    std::optional<double> number;
    std::optional<QString> text; // case-folded, never blank
};

struct TArchiveEntry
{
    TCdtInfo record; // name, date-time and the 24 parameters as received
    QByteArray fileBytes;
    QByteArray fileName;
    QByteArray digest; // SHA-256 of fileBytes: "same bytes" in one small key
    // What the archive's indexes hold instead of the texts themselves: a
    // record's texts may be as long as its file, and a server's index holds a
    // few KiB a row at most.
    QByteArray recordKey; // name, date-time and digest: "the same record"
    QByteArray pairKey;   // name and date-time: records that conflict share it
    QString fiberTypeKey; // FiberTypeKey(fiberType)

    // Derived, for the records table.
    std::optional<qint64> timeMs; // the row's time: the list's date-time, else the record's DateTime
    SpliceResult result = SpliceResult::Unknown;
    QByteArray fileOrder;  // the file name with A-Z folded: the record list's order
    TArchiveSortValue file;     // the "File" column
    QString fileSearch;         // the "File" column as shown, case-folded
    std::optional<QString> dateTimeText; // the "Datetime" column, folded, when it is not a time
    QString fiberType;          // as shown
    QString fiberTypeSearch;    // ... case-folded
    std::array<TArchiveSortValue, kCdtParamCount> params;

    static TArchiveEntry FromFile(const QByteArray &fileBytes, const QByteArray &fileName);
};

// Where a record came from and when it was handed to the archive.
struct TRecordOrigin
{
    QByteArray fileName;  // the record file's name, as the file system spells it
    QString sourceFolder;
    QString sourcePc;     // this PC's host name unless given
    QDateTime archivedAt; // now unless given

    // Fills the PC name and the time where they are empty.
    TRecordOrigin Completed() const;
};

// Whether the bytes are a record at all: a record names itself and its
// date-time; a file without either (notes, an empty file) is not one.
bool IsArchivableRecord(const TCdtInfo &record);

// The fiber type as an index holds it: the text itself when it is short (as
// every real one is), else a prefix and a hash of the whole, so that equal
// texts give equal keys and the key stays small.
QString FiberTypeKey(const QString &shown);

// Case-folded text for the archive's searches; the filter folds the same way.
QString ArchiveSearchKey(const QString &text);
// The splicer's bytes as the table shows them (a NUL byte as "\0").
QString ArchiveShownText(const QByteArray &bytes);
