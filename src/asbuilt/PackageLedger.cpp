/*
 * Turns a job's ledger, and the facts its matrix is folded with, into text and parses that text
 * back. One list of column names serves the CSV header, the check of that header, the field count
 * and the error messages, while the cells are written and read by fixed position. The info text is
 * an introduction for people followed by "key: value" lines, of which the parser takes the keys it
 * knows. A ledger cell that cannot be converted ends the whole read with an exception, so no
 * partial ledger is returned.
 */
#include "PackageLedger.h"

#include "AppError.h"
#include "ReportExporters.h"
#include "TableFile.h"
#include "UAddrDef.h"

#include <QDateTime>
#include <QLocale>

namespace {

// The order is a contract with the row built in LedgerCsv and with the indices 0 to 18 in
// ReadLedgerCsv: a column added or moved has to change in all three, and files with the old header
// are then refused.
const QStringList &LedgerColumns()
{
    static const QStringList columns{"event",    "kind",       "closure",     "tray",        "slot",
                                     "cable_a",  "fibre_a",    "cable_b",     "fibre_b",     "record_key",
                                     "record_file", "record_name", "record_datetime", "action", "technician",
                                     "splicer",  "pc",         "db_user",     "time"};
    return columns;
}

// The trailing Z marks the value as UTC, so ReadLedgerCsv gets the same instant back on a PC in
// another time zone: 1500 becomes 1970-01-01T00:00:01.500Z.
QString TimeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Callers rely on this not returning: ReadLedgerCsv dereferences the optional kind right after the
// check that calls it.
[[noreturn]] void Fail(int line, const QString &what)
{
    throw EAppError(QStringLiteral("%1 line %2: %3").arg(QLatin1String(kLedgerName)).arg(line).arg(what));
}

int Whole(const TTableRow &row, int column)
{
    bool ok = false;
    const QString text = CsvFieldUnguarded(row.cells.at(column));
    const int value = text.isEmpty() ? 0 : text.toInt(&ok);
    // An empty cell counts as 0 and leaves ok false, which is why the text is tested as well;
    // "12x" or a number too large for an int fails.
    if (!text.isEmpty() && !ok)
        Fail(row.line, QStringLiteral("%1 \"%2\" is not a whole number").arg(LedgerColumns().at(column), text));
    return value;
}

QByteArray Hex(const TTableRow &row, int column)
{
    const QString text = row.cells.at(column);
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    // fromHex skips characters that are not hex digits instead of reporting them, so the round
    // trip is what shows a bad cell: "abzz" gives back "ab" and is refused. Capitals and an odd
    // number of digits are refused too, because toHex writes lowercase pairs; an empty cell passes
    // as empty bytes.
    if (bytes.toHex() != text.toLatin1())
        Fail(row.line, QStringLiteral("%1 \"%2\" is not hexadecimal").arg(LedgerColumns().at(column), text));
    return bytes;
}

QString Number(const std::optional<double> &value)
{
    // The shortest digits that read back as exactly the same double, so a limit survives the round
    // trip unchanged; "none" keeps an unset limit apart from 0.
    return value ? QString::number(*value, 'g', QLocale::FloatingPointShortest) : QStringLiteral("none");
}

} // namespace

QByteArray LedgerCsv(const QList<TLedgerEntry> &ledger)
{
    QByteArray out = CsvByteOrderMark();
    AppendCsvRow(out, LedgerColumns());
    for (const TLedgerEntry &entry : ledger) {
        const TJobEvent &e = entry.event;
        const TJobPosition &p = e.point.position;
        const TFibrePair &f = e.point.fibres;
        AppendCsvRow(out, {QString::fromLatin1(e.id.toHex()), JobEventKindText(e.kind), p.closure,
                           QString::number(p.tray), QString::number(p.slot), f.cableA, QString::number(f.fibreA),
                           f.cableB, QString::number(f.fibreB), QString::fromLatin1(e.record.key.toHex()),
                           ShowText(e.record.fileName), ShowText(e.record.name), ShowText(e.record.dateTime),
                           QString::fromLatin1(e.batch.toHex()), e.technician, e.splicer, e.pc, entry.dbUser,
                           TimeText(e.atMs)});
    }
    return out;
}

QList<TLedgerEntry> ReadLedgerCsv(const QByteArray &csv)
{
    QList<TTableRow> rows;
    try {
        rows = ReadCsvTable(csv);
    } catch (const EAppError &e) {
        throw EAppError(QStringLiteral("%1 %2").arg(QLatin1String(kLedgerName), e.message()));
    }
    if (rows.isEmpty() || rows.first().cells != LedgerColumns())
        Fail(1, QStringLiteral("the header is not \"%1\"").arg(LedgerColumns().join(QLatin1Char(','))));
    QList<TLedgerEntry> ledger;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const TTableRow &row = rows.at(i);
        // Checked before a cell is read, since the indices below go up to 18 and at() needs them
        // in range.
        if (row.cells.size() != LedgerColumns().size())
            Fail(row.line, QStringLiteral("%1 fields, not %2").arg(row.cells.size()).arg(LedgerColumns().size()));
        TLedgerEntry entry;
        TJobEvent &e = entry.event;
        const auto text = [&](int column) { return CsvFieldUnguarded(row.cells.at(column)); };
        e.id = Hex(row, 0);
        const std::optional<JobEventKind> kind = JobEventKindOf(text(1));
        if (!kind)
            Fail(row.line, QStringLiteral("kind \"%1\" is none of place, move, unplace, undo").arg(text(1)));
        e.kind = *kind;
        e.point.position = {text(2), Whole(row, 3), Whole(row, 4)};
        e.point.fibres = {text(5), Whole(row, 6), text(7), Whole(row, 8)};
        e.record.key = Hex(row, 9);
        e.record.fileName = text(10).toUtf8();
        e.record.name = text(11).toUtf8();
        e.record.dateTime = text(12).toUtf8();
        e.batch = Hex(row, 13);
        e.technician = text(14);
        e.splicer = text(15);
        e.pc = text(16);
        entry.dbUser = text(17);
        const QDateTime at = QDateTime::fromString(text(18), Qt::ISODateWithMs);
        if (!at.isValid())
            Fail(row.line, QStringLiteral("time \"%1\" is no date-time").arg(text(18)));
        e.atMs = at.toMSecsSinceEpoch();
        ledger.append(entry);
    }
    return ledger;
}

QString PackageTimeText(qint64 ms)
{
    // UTC is quoted so that the format takes it as plain letters. Milliseconds are dropped here,
    // so the "read at" line uses TimeText instead.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

QByteArray PackageInfoText(const TPackageInfo &info)
{
    // The three values go in through one arg call, so a %2 inside a job name stays as it is.
    // ReadPackageInfo skips these lines by how they start, "As-built" and a backtick, so new
    // wording must keep those starts.
    QString text = QStringLiteral("As-built package of job %1, read from %2 at %3.\n"
                                  "`fusionsplicer package verify` checks it against MANIFEST.sha256 and recomputes "
                                  "splice-matrix.csv from records/ and ledger.csv.\n\n")
                       .arg(info.job, info.archive, PackageTimeText(info.readAtMs));
    text += QStringLiteral("job: %1\n").arg(info.job);
    if (!info.closure.isEmpty())
        text += QStringLiteral("closure: %1\n").arg(info.closure);
    text += QStringLiteral("archive: %1\n").arg(info.archive);
    text += QStringLiteral("read at: %1\n").arg(TimeText(info.readAtMs));
    text += QStringLiteral("loss limit: %1\n").arg(Number(info.limit.loss));
    text += QStringLiteral("angle limit: %1\n").arg(Number(info.limit.cleaveAngle));
    text += QStringLiteral("planned: %1\n").arg(info.planned ? QStringLiteral("yes") : QStringLiteral("no"));
    text += QStringLiteral("ledger events: %1\n").arg(info.events);
    return text.toUtf8();
}

TPackageInfo ReadPackageInfo(const QByteArray &bytes)
{
    TPackageInfo info;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    bool sawJob = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // Splits at the first ": " only, so a value may hold another: "archive: a: b" gives the
        // key archive and the value "a: b".
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        if (colon <= 0 || line.startsWith(QLatin1String("As-built")) || line.startsWith(QLatin1Char('`')))
            continue;
        const QString key = line.left(colon);
        const QString value = line.mid(colon + 2);
        const auto fail = [&] {
            throw EAppError(QStringLiteral("%1 line %2: \"%3\" cannot be read")
                                .arg(QLatin1String(kPackageInfoName))
                                .arg(i + 1)
                                .arg(line));
        };
        const auto limit = [&]() -> std::optional<double> {
            if (value == QLatin1String("none"))
                return std::nullopt;
            bool ok = false;
            const double v = value.toDouble(&ok);
            if (!ok)
                fail();
            return v;
        };
        if (key == QLatin1String("job")) {
            info.job = value;
            sawJob = true;
        } else if (key == QLatin1String("closure")) {
            info.closure = value;
        } else if (key == QLatin1String("archive")) {
            info.archive = value;
        } else if (key == QLatin1String("read at")) {
            info.readAtMs = QDateTime::fromString(value, Qt::ISODateWithMs).toMSecsSinceEpoch();
        } else if (key == QLatin1String("loss limit")) {
            info.limit.loss = limit();
        } else if (key == QLatin1String("angle limit")) {
            info.limit.cleaveAngle = limit();
        } else if (key == QLatin1String("planned")) {
            info.planned = value == QLatin1String("yes");
        } else if (key == QLatin1String("ledger events")) {
            info.events = value.toLongLong();
        }
    }
    // A field whose line is absent keeps its default; the job line alone is required.
    if (!sawJob)
        throw EAppError(QStringLiteral("%1 names no job").arg(QLatin1String(kPackageInfoName)));
    return info;
}
