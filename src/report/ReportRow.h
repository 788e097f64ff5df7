#pragma once
// One row of the records table: what a record file shows in each column,
// with the numbers its judgement and its summary need already read.
//
// Kept compact because a folder may hold 100,000 records: the texts of a row
// live in one byte array with the end of each piece beside it, instead of a
// byte array per field.
#include "CdtInfo.h"
#include "ReportColumns.h"
#include "SpliceJudgement.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <array>
#include <limits>
#include <optional>

class TReportRow
{
public:
    TReportRow() = default;

    // The row of a record kept under `key` (a record file's name: the
    // "File" and "Datetime" columns are read out of it as the record list
    // does). `note` says what kept the row from being read whole; empty
    // when nothing did.
    static TReportRow FromRecord(const QByteArray &key, const TCdtInfo &record, const QString &note = {});
    // The same from the record's 26 fields (Name, DateTime, then the 24
    // parameters in the key table's order) as views of bytes kept elsewhere.
    using Fields = std::array<QByteArrayView, 2 + kCdtParamCount>;
    static TReportRow FromFields(const QByteArray &key, const Fields &fields, const QString &note = {});

    // The record file's name; what identifies the row in its source.
    QByteArray Key() const { return piece(kKey).toByteArray(); }
    QByteArrayView KeyView() const { return piece(kKey); }
    // A row made by no record (a default-constructed one).
    bool IsNull() const { return m_text.isEmpty(); }
    // The bytes a column shows (File, Datetime or a parameter); the Result
    // and Note columns have none.
    QByteArray Cell(int column) const;
    // The same bytes without a copy; valid while the row lives.
    QByteArrayView CellView(int column) const;
    // What a column shows on screen and in exports: the bytes through
    // ShowText (a NUL byte as "\0"), "Pass"/"Fail"/"?", or the note.
    QString Text(int column) const;
    // The same, cut to what a cell or a printed page can show: a value of a
    // huge file may run to a MiB, which no one reads and text layout would
    // take long over.
    QString ShortText(int column) const;
    // Why the row is judged as it is, e.g. "EstimationLoss 0.15 >
    // LossThreshold 0.10".
    QString ResultReason() const;

    SpliceResult Result() const { return m_result; }
    // The numbers the summary and the histogram use: none where the value
    // is missing, not a number, or beyond a double (judged, but of no size
    // a mean or a histogram could show).
    std::optional<double> Loss() const { return Optional(m_loss); }
    std::optional<double> LossThreshold() const { return Optional(m_lossThreshold); }
    // The row's date-time as a point in time: the shown date-time where it
    // reads as one, else the record's own DateTime value.
    std::optional<QDateTime> Time() const;
    qint64 TimeMs() const { return m_timeMs; } // kNoTime when there is none
    QString Note() const { return QString::fromUtf8(piece(kNote)); }
    bool HasNote() const { return !piece(kNote).isEmpty(); }

    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

private:
    // Pieces of m_text: the key, the two list columns, the parameters, the note.
    static constexpr int kKey = 0;
    static constexpr int kFile = 1;
    static constexpr int kDateTime = 2;
    static constexpr int kFirstParam = 3; // CdtParams[i] is piece kFirstParam + i
    static constexpr int kNote = kFirstParam + kCdtParamCount;
    static constexpr int kPieces = kNote + 1;

    QByteArrayView piece(int index) const;
    static std::optional<double> Optional(double value)
    {
        if (value != value) // NaN: none
            return std::nullopt;
        return value;
    }

    QByteArray m_text;
    std::array<quint32, kPieces> m_end{};
    double m_loss = 0;
    double m_lossThreshold = 0;
    qint64 m_timeMs = kNoTime;
    SpliceResult m_result = SpliceResult::Unknown;
};

// A splicer's bytes as shown: ShowText, with a NUL byte written "\0" as the
// record list writes it.
QString ShowCellText(const QByteArray &bytes);
