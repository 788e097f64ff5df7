/*
 * Packs one record into a single byte array and reads it back by column. FromRecord gathers views
 * of the record's fields for FromFields, which appends the pieces, notes where each ends, then
 * judges the splice and reads the time once, so that filtering and sorting by them need no
 * parsing. CellView finds a column's piece again, and Text and ShortText build what is shown.
 * ResultReason works the verdict's explanation out anew from the stored cells.
 */
#include "ReportRow.h"

#include "RecordFiles.h"
#include "UAddrDef.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Stands for "no number" in a plain double; Optional() turns it back into an empty optional.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

} // namespace

QString ShowCellText(const QByteArray &bytes)
{
    QString text = ShowText(bytes);
    if (bytes.contains('\0'))
        text.replace(QChar(0), QLatin1String("\\0"));
    return text;
}

TReportRow TReportRow::FromRecord(const QByteArray &key, const TCdtInfo &record, const QString &note)
{
    // These views point into `record`, which outlives the call that reads them.
    Fields fields;
    fields[0] = record.Name;
    fields[1] = record.DateTime;
    for (int i = 0; i < kCdtParamCount; ++i)
        fields[static_cast<size_t>(2 + i)] = record.*CdtParams[i].member;
    return FromFields(key, fields, note);
}

TReportRow TReportRow::FromFields(const QByteArray &key, const Fields &fields, const QString &note)
{
    // The File column comes from the key alone: fields[0], the record's own name, is not used
    // below.
    const TRecRow listed = RecRowFor(key);
    const QByteArray noteBytes = note.toUtf8();

    TReportRow row;
    // The size is summed first so that the appends fit into one allocation.
    qsizetype size = key.size() + listed.file.size() + listed.dateTime.size() + noteBytes.size();
    for (int i = 0; i < kCdtParamCount; ++i)
        size += fields[static_cast<size_t>(2 + i)].size();
    row.m_text.reserve(size);
    int index = 0;
    const auto add = [&](QByteArrayView bytes) {
        row.m_text.append(bytes);
        // Each piece is known by its end: a key of 5 bytes and a file name of 3 store 5 and 8, and
        // piece(kFile) is then bytes 5 up to 8. The add calls must therefore follow the order of
        // the kKey to kNote constants.
        row.m_end[static_cast<size_t>(index++)] = static_cast<quint32>(row.m_text.size());
    };
    add(key);
    add(listed.file);
    add(listed.dateTime);
    for (int i = 0; i < kCdtParamCount; ++i)
        add(fields[static_cast<size_t>(2 + i)]);
    add(noteBytes);

    // Judged on the row's own bytes; no copy of the record is made.
    const auto field = [&fields](int param) {
        const QByteArrayView bytes = fields[static_cast<size_t>(2 + param)];
        // fromRawData copies nothing, so the caller's bytes must stay in place until the judgement
        // is made.
        return QByteArray::fromRawData(bytes.data(), bytes.size());
    };
    TCdtInfo judged;
    for (int i = 0; i < kCdtParamCount; ++i) {
        // JudgeSplice sees these five fields and finds the rest empty. A further field it comes to
        // need has to be added here.
        QByteArray TCdtInfo::*member = CdtParams[i].member;
        if (member == &TCdtInfo::EstimationLoss || member == &TCdtInfo::LossThreshold
            || member == &TCdtInfo::LeftFiberCleaveAngle || member == &TCdtInfo::RightFiberCleaveAngle
            || member == &TCdtInfo::CleaveAngleThreshold)
            judged.*member = field(i);
    }
    const TSpliceJudgement judgement = JudgeSplice(judged);
    row.m_result = judgement.Result;
    const auto summed = [](const std::optional<double> &value) {
        return value && std::isfinite(*value) ? *value : kNone;
    };
    row.m_loss = summed(judgement.EstimationLoss);
    row.m_lossThreshold = summed(judgement.LossThreshold);
    std::optional<QDateTime> time = ParseRecordTime(listed.dateTime);
    if (!time)
        time = ParseRecordTime(QByteArray::fromRawData(fields[1].data(), fields[1].size()));
    if (time)
        row.m_timeMs = time->toMSecsSinceEpoch();
    return row;
}

QByteArrayView TReportRow::piece(int index) const
{
    // In a default-constructed row every end is 0, so each piece is an empty view.
    const quint32 begin = index == 0 ? 0 : m_end[index - 1];
    return QByteArrayView(m_text.constData() + begin, m_end[index] - begin);
}

QByteArray TReportRow::Cell(int column) const
{
    return CellView(column).toByteArray();
}

QByteArrayView TReportRow::CellView(int column) const
{
    if (column == ReportColumn::File)
        return piece(kFile);
    if (column == ReportColumn::DateTime)
        return piece(kDateTime);
    if (ReportColumn::IsParam(column))
        return piece(kFirstParam + column - ReportColumn::FirstParam);
    return {};
}

QString TReportRow::Text(int column) const
{
    if (column == ReportColumn::Result)
        return QString::fromLatin1(ResultText(m_result));
    if (column == ReportColumn::Note)
        return Note();
    return ShowCellText(Cell(column));
}

std::optional<QDateTime> TReportRow::Time() const
{
    if (m_timeMs == kNoTime)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(m_timeMs, Qt::UTC);
}

QString TReportRow::ShortText(int column) const
{
    constexpr int kShown = 200;
    const QString text = Text(column);
    // A text of 200 characters passes unchanged; one of 201 becomes its first 200 and an ellipsis.
    return text.size() <= kShown ? text : text.left(kShown) + QChar(0x2026);
}

QString TReportRow::ResultReason() const
{
    struct Test
    {
        QByteArray TCdtInfo::*value;
        QByteArray TCdtInfo::*limit;
    };
    static const Test tests[] = {{&TCdtInfo::EstimationLoss, &TCdtInfo::LossThreshold},
                                 {&TCdtInfo::LeftFiberCleaveAngle, &TCdtInfo::CleaveAngleThreshold},
                                 {&TCdtInfo::RightFiberCleaveAngle, &TCdtInfo::CleaveAngleThreshold}};
    QStringList failed, unknown;
    // A value equal to its limit is within it: 0.10 against 0.10 is not listed. When neither the
    // value nor the limit reads as a number, only the value's column is named.
    for (const Test &test : tests) {
        const int valueColumn = ColumnOf(test.value), limitColumn = ColumnOf(test.limit);
        const QByteArray value = Trim(Cell(valueColumn)), limit = Trim(Cell(limitColumn));
        const std::optional<double> v = ParseReportNumber(value), l = ParseReportNumber(limit);
        if (!v || !l)
            unknown << ColumnTitle(!v ? valueColumn : limitColumn);
        else if (*v > *l)
            failed << QStringLiteral("%1 %2 > %3 %4")
                          .arg(ColumnTitle(valueColumn), ShowCellText(value), ColumnTitle(limitColumn), ShowCellText(limit));
    }
    // A limit exceeded outweighs an unreadable cell: with a loss over its threshold and a cleave
    // angle missing, only the loss is reported.
    if (!failed.isEmpty())
        return failed.join(QStringLiteral("; "));
    // Two tests share CleaveAngleThreshold, so when it is missing and both angles are readable it
    // has been added twice.
    unknown.removeDuplicates();
    if (!unknown.isEmpty())
        return QStringLiteral("Not a number or missing: %1").arg(unknown.join(QStringLiteral(", ")));
    return QStringLiteral("Within every limit");
}
