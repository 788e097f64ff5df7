/*
 * Turns an .xlsx workbook into rows of texts, and picks the CSV or the workbook reader by a file
 * name's ending. The workbook's bytes are opened as a zip in memory; its workbook part and
 * relationships tell which sheets there are and where each lies, the shared texts are read once,
 * and the wanted sheets are then parsed against them. A part's size and a row's padding are
 * checked before memory is taken for them. A breach or malformed XML throws EAppError, so a caller
 * gets whole tables or none. The display name is handed down from the top, because the zip knows
 * no path.
 */
#include "TableFile.h"

#include "AppError.h"
#include "JobNames.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>

#include <zip.h>

namespace {

// An .xlsx part of a plan is XML of a few MiB; a larger one is no plan, and
// one read whole (with its text decoded beside it) must stay well inside
// the memory a plan may take.
constexpr zip_uint64_t kMaxPartSize = 40u * 1024 * 1024;
// XML of a sheet deflates some 5 to 30 times; a part that inflates far more
// is a zip bomb. Small parts may inflate as they like.
constexpr zip_uint64_t kMaxInflation = 100;
// Parts up to 1 MiB unpacked skip the ratio check: short, repetitive XML can deflate very well
// without costing much memory.
constexpr zip_uint64_t kInflationChecked = 1024 * 1024;

QString Megabytes(zip_uint64_t bytes)
{
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// Owns the libzip handle and the bytes beneath it. Reading is by whole part: Part() checks the
// sizes the zip declares, then unpacks into one buffer.
class TZip
{
public:
    TZip(const QByteArray &bytes, const QString &shown) : m_bytes(bytes), m_shown(shown)
    {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 tells libzip not to free the buffer. It does not copy it either, so the source
        // must point into m_bytes, which lives as long as the handle, and not into the caller's
        // array.
        zip_source_t *source = zip_source_buffer_create(m_bytes.constData(), static_cast<zip_uint64_t>(m_bytes.size()),
                                                        0, &error);
        if (source)
            m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!m_zip) {
            // A successful open hands the source to the zip; after a failed one it still belongs
            // to us and would leak.
            if (source)
                zip_source_free(source);
            // The text belongs to the error object, so it is copied before zip_error_fini releases
            // it.
            const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
            zip_error_fini(&error);
            throw EAppError(QStringLiteral("%1 cannot be read as an Excel workbook: %2").arg(Shown(), reason));
        }
        zip_error_fini(&error);
    }
    // Discard closes without writing, and frees the source too. It runs before m_bytes is
    // destroyed, as libzip needs.
    ~TZip() { zip_discard(m_zip); }
    // A copy would discard the same handle a second time.
    TZip(const TZip &) = delete;
    TZip &operator=(const TZip &) = delete;

    QString Shown() const { return m_shown; }
    // For parts a workbook may lack; Part() throws on a missing one.
    bool Has(const QByteArray &name) const { return zip_name_locate(m_zip, name.constData(), 0) >= 0; }

    QByteArray Part(const QByteArray &name) const
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Without a declared size neither the bounds below nor the buffer could be worked out, so
        // such a part counts as missing.
        if (zip_stat(m_zip, name.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            throw EAppError(QStringLiteral("%1 is not an Excel workbook: it holds no %2")
                                .arg(Shown(), ShortQuote(QString::fromUtf8(name))));
        const QString shownName = ShortQuote(QString::fromUtf8(name));
        if (stat.size > kMaxPartSize)
            throw EAppError(QStringLiteral("%1: %2 is too large for a plan (%3 unpacked; at most %4)")
                                .arg(Shown(), shownName, Megabytes(stat.size), Megabytes(kMaxPartSize)));
        // Dividing the size avoids the overflow that multiplying comp_size could bring. A part of
        // 5 MiB (5,242,880 bytes) gives 52,428, so it must take at least that many bytes packed.
        // An unknown packed size is refused as well.
        if (stat.size > kInflationChecked && (!(stat.valid & ZIP_STAT_COMP_SIZE) || stat.size / kMaxInflation > stat.comp_size))
            throw EAppError(QStringLiteral("%1: %2 would inflate from %3 to %4, more than %5 times over: refused as a "
                                           "zip bomb")
                                .arg(Shown(), shownName, Megabytes(stat.comp_size), Megabytes(stat.size))
                                .arg(kMaxInflation));
        const std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen(m_zip, name.constData(), 0),
                                                                       zip_fclose);
        // Left uninitialised because the read must fill it exactly; a short read throws, so no
        // stray bytes reach the XML reader.
        QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
        if (!file || zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
            throw EAppError(QStringLiteral("%1: %2 cannot be read: %3")
                                .arg(Shown(), shownName, QString::fromLocal8Bit(zip_strerror(m_zip))));
        return bytes;
    }

private:
    QByteArray m_bytes; // libzip reads from it
    QString m_shown;
    zip_t *m_zip = nullptr;
};

// Called after a read loop has ended: QXmlStreamReader reports atEnd() on an error too, so a loop
// alone cannot tell a damaged or cut-off part from a finished one.
[[noreturn]] void BadXml(const TZip &zip, const QByteArray &part, const QXmlStreamReader &xml)
{
    throw EAppError(QStringLiteral("%1: %2 is not well-formed (line %3: %4)")
                        .arg(zip.Shown(), QString::fromUtf8(part))
                        .arg(xml.lineNumber())
                        .arg(xml.errorString()));
}

// The sheets in order, each its name and part: workbook.xml names the
// sheets, its relationships where each one is. A workbook that says nothing
// of its sheets has the first where every writer puts it.
QList<QPair<QString, QByteArray>> SheetParts(const TZip &zip)
{
    const QByteArray workbookPart = "xl/workbook.xml";
    QXmlStreamReader workbook(zip.Part(workbookPart));
    QList<QPair<QString, QString>> sheets; // name, relation
    while (!workbook.atEnd()) {
        workbook.readNext();
        if (workbook.isStartElement() && workbook.name() == QLatin1String("sheet")) {
            QString relation;
            // The relation is the attribute r:id; the prefix is compared so that another attribute
            // called id is not taken for it.
            for (const QXmlStreamAttribute &a : workbook.attributes())
                if (a.name() == QLatin1String("id") && a.prefix() == QLatin1String("r"))
                    relation = a.value().toString();
            sheets.append({workbook.attributes().value(QLatin1String("name")).toString(), relation});
            if (sheets.size() > 1000)
                break; // no plan has more; a hostile list is cut short
        }
    }
    if (workbook.hasError())
        BadXml(zip, workbookPart, workbook);
    QHash<QString, QByteArray> targets;
    const QByteArray relsPart = "xl/_rels/workbook.xml.rels";
    if (zip.Has(relsPart)) {
        QXmlStreamReader rels(zip.Part(relsPart));
        while (!rels.atEnd()) {
            rels.readNext();
            if (rels.isStartElement() && rels.name() == QLatin1String("Relationship")) {
                const QString target = rels.attributes().value(QLatin1String("Target")).toString();
                // Zip entries have no leading slash, and a relative target counts from xl/. Both
                // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" become
                // "xl/worksheets/sheet1.xml".
                targets.insert(rels.attributes().value(QLatin1String("Id")).toString(),
                               target.startsWith(QLatin1Char('/')) ? target.mid(1).toUtf8()
                                                                   : QByteArray("xl/") + target.toUtf8());
            }
        }
        if (rels.hasError())
            BadXml(zip, relsPart, rels);
    }
    QList<QPair<QString, QByteArray>> parts;
    // A sheet whose relation is not found falls back to its position: the third one is looked for
    // in sheet3.xml.
    for (qsizetype i = 0; i < sheets.size(); ++i)
        parts.append({sheets.at(i).first,
                      targets.value(sheets.at(i).second, QByteArray("xl/worksheets/sheet%1.xml").replace("%1", QByteArray::number(i + 1)))});
    if (parts.isEmpty())
        parts.append({QString(), QByteArray("xl/worksheets/sheet1.xml")});
    return parts;
}

// Every text of <si> in order: plain (<t>) and rich (<r><t>) alike.
QStringList SharedStrings(const TZip &zip)
{
    const QByteArray part = "xl/sharedStrings.xml";
    QStringList strings;
    // A workbook may keep its texts in the cells or hold numbers only; the list is then empty, and
    // a cell pointing into it is refused in ReadSheet.
    if (!zip.Has(part))
        return strings;
    QXmlStreamReader xml(zip.Part(part));
    QString current;
    bool inItem = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (inItem && xml.name() == QLatin1String("t")) {
                // Appended, since a rich text is split over several runs. The length is checked
                // after each run, so the text cannot go on growing to the end of the item.
                current += xml.readElementText();
                if (current.size() > kMaxCellChars)
                    throw EAppError(QStringLiteral("%1: the shared text %2 (\"%3\") is longer than %4 characters, "
                                                   "more than a cell can hold")
                                        .arg(zip.Shown())
                                        .arg(strings.size())
                                        .arg(ShortQuote(current))
                                        .arg(kMaxCellChars));
            } else if (xml.name() == QLatin1String("rPh")) {
                xml.skipCurrentElement(); // phonetic hints are not part of the text
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
            if (strings.size() == kMaxTableCells)
                throw EAppError(QStringLiteral("%1: %2 holds more than %3 texts, far more than a plan needs")
                                    .arg(zip.Shown(), QString::fromUtf8(part))
                                    .arg(kMaxTableCells));
            // An empty item is added too: cells name a text by its position, and leaving one out
            // would shift all that follow.
            strings << current;
            inItem = false;
        }
    }
    if (xml.hasError())
        BadXml(zip, part, xml);
    return strings;
}

// "C12" -> 2 (0-based column); -1 beyond column XFD or without letters.
int ColumnOf(QStringView reference)
{
    int column = 0;
    for (const QChar c : reference) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        // Letters count as digits from 1 to 26: "AB" is 1 * 26 + 2 = 28, column 27 from 0, and
        // "XFD" is 16384, column 16383. Stopping at the bound also keeps a long run of letters
        // from overflowing the int.
        column = column * 26 + (c.unicode() - 'A' + 1);
        if (column > kMaxTableColumns)
            return -1;
    }
    return column - 1;
}

// A number as the sheet stores it, a whole one without decimals.
QString NumberText(const QString &stored)
{
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (ok && std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return stored;
}

// The whole file, refused unread when larger than any plan.
QByteArray TableFileBytes(const QString &path, const QString &shown)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(QStringLiteral("%1 cannot be read: %2").arg(shown, file.errorString()));
    if (file.size() > kMaxTableFileBytes)
        throw EAppError(QStringLiteral("%1 is too large for a plan (%2 MB; at most %3 MB)")
                            .arg(shown)
                            .arg(file.size() / (1024 * 1024))
                            .arg(kMaxTableFileBytes / (1024 * 1024)));
    return file.readAll();
}

} // namespace

namespace {
// Declared ahead because ReadXlsxSheets comes before the definition; both blocks are the same
// unnamed namespace.
QList<TTableRow> ReadSheet(const TZip &zip, const QByteArray &part, const QStringList &shared);
} // namespace

// With no other names given, the first sheet is the only one read.
QList<TTableRow> ReadXlsxTable(const QByteArray &bytes, const QString &shown)
{
    return ReadXlsxSheets(bytes, shown, {}).value(0).rows;
}

// Sheets "cables", "Plan", "closures", "Notes" with the first and third in alsoNamed give Plan,
// cables, closures; Notes is never unpacked. When all the sheets bear such names, the list starts
// with one of them, so a caller must look at the name before taking the first entry for the main
// table.
QList<TSheetTable> ReadXlsxSheets(const QByteArray &bytes, const QString &shown, const QStringList &alsoNamed)
{
    const TZip zip(bytes, shown);
    const QList<QPair<QString, QByteArray>> parts = SheetParts(zip);
    const QStringList shared = SharedStrings(zip);
    QList<TSheetTable> tables;
    bool haveFirst = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString name = parts.at(i).first;
        const bool named = alsoNamed.contains(name.trimmed(), Qt::CaseInsensitive);
        if (named || !haveFirst) {
            // The first sheet of any other name is the table itself.
            const TSheetTable table{name, ReadSheet(zip, parts.at(i).second, shared)};
            if (named)
                tables.append(table);
            else
                tables.prepend(table);
            haveFirst = haveFirst || !named;
        }
    }
    return tables;
}

namespace {

// Walks the sheet's XML once, keeping the current row, column and cell type between elements. Rows
// keep the sheet's order and number, and rows it leaves out are not filled in, so a row's index in
// the list is not its line. Cells without a value add nothing at the end of a row, which may thus
// be shorter than the header.
QList<TTableRow> ReadSheet(const TZip &zip, const QByteArray &part, const QStringList &shared)
{
    QXmlStreamReader xml(zip.Part(part));
    QList<TTableRow> rows;
    TTableRow row;
    qsizetype cells = 0;
    int column = -1;
    QString type;
    // Captures row by reference, so the message names the row being read at the time of the call.
    const auto refuse = [&](const QString &what) {
        throw EAppError(QStringLiteral("%1: row %2: %3").arg(zip.Shown()).arg(row.line).arg(what));
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("row")) {
                const QStringView given = xml.attributes().value(QLatin1String("r"));
                const qint64 number = given.toLongLong();
                row = TTableRow{0, {}};
                if (number > kMaxTableRows || (given.isEmpty() && !rows.isEmpty() && rows.last().line >= kMaxTableRows))
                    throw EAppError(QStringLiteral("%1: the row %2 lies beyond row %3, a spreadsheet's last")
                                        .arg(zip.Shown(), given.isEmpty() ? QStringLiteral("after %1").arg(kMaxTableRows)
                                                                          : ShortQuote(given.toString()))
                                        .arg(kMaxTableRows));
                row.line = number > 0 ? static_cast<int>(number) : (rows.isEmpty() ? 1 : rows.last().line + 1);
                column = -1;
            } else if (xml.name() == QLatin1String("c")) {
                const QStringView reference = xml.attributes().value(QLatin1String("r"));
                // A cell without a reference stands right after the one before it: after "C4" it
                // is column 3, which is D. The row's start sets -1, so the first such cell gets
                // column 0.
                column = reference.isEmpty() ? column + 1 : ColumnOf(reference);
                if (column < 0 || column >= kMaxTableColumns)
                    refuse(QStringLiteral("the cell %1 lies beyond column XFD, a spreadsheet's last")
                               .arg(reference.isEmpty() ? QStringLiteral("after XFD") : ShortQuote(reference.toString())));
                type = xml.attributes().value(QLatin1String("t")).toString();
            } else if ((xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t")) && column >= 0) {
                const QString value = xml.readElementText();
                QString text = value;
                // Types not named here, such as inline texts and formula strings, keep the value
                // as written.
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const int index = value.toInt(&ok);
                    if (!ok || index < 0 || index >= shared.size())
                        refuse(QStringLiteral("names a shared text (%1) the workbook does not hold").arg(ShortQuote(value)));
                    text = shared.at(index);
                } else if (type == QLatin1String("b")) {
                    text = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (type.isEmpty() || type == QLatin1String("n")) {
                    text = NumberText(value);
                }
                if (row.cells.size() <= column) {
                    // Charges the gap as well: after A and B, a value in F costs 4 cells. A row
                    // with only XFD filled costs 16,384, so the 123rd such row is refused, before
                    // the resize takes its memory.
                    cells += column + 1 - row.cells.size();
                    if (cells > kMaxTableCells)
                        refuse(QStringLiteral("the sheet holds more than %1 cells (counting the empty ones before "
                                              "each), far more than a plan needs")
                                   .arg(kMaxTableCells));
                    row.cells.resize(column + 1);
                }
                QString &cell = row.cells[column];
                if (cell.size() + text.size() > kMaxCellChars)
                    refuse(QStringLiteral("a cell (\"%1\") is longer than %2 characters, more than a spreadsheet's cell holds")
                               .arg(ShortQuote(cell + text.left(kMaxCellChars)))
                               .arg(kMaxCellChars));
                // Appended, as an inline rich text comes in several <t> runs; the check above
                // therefore counts what the cell already holds.
                cell += text;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("row")) {
            // The bound on row numbers does not limit how many rows there are, since numbers may
            // repeat, so they are counted too.
            if (rows.size() == kMaxTableRows)
                refuse(QStringLiteral("the sheet holds more than %1 rows, a spreadsheet's last").arg(kMaxTableRows));
            rows.append(row);
        }
    }
    if (xml.hasError())
        BadXml(zip, part, xml);
    return rows;
}

} // namespace

QByteArray ReadTableFileBytes(const QString &path)
{
    return TableFileBytes(path, QDir::toNativeSeparators(path));
}

QList<TTableRow> ReadXlsxTable(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    return ReadXlsxTable(TableFileBytes(path, shown), shown);
}

QList<TTableRow> ReadTableFile(const QString &path)
{
    // Only the part after the last dot counts, in any case: "plan.v2.XLSX" is a workbook.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString shown = QDir::toNativeSeparators(path);
    if (suffix == QLatin1String("xlsx"))
        return ReadXlsxTable(path);
    if (suffix != QLatin1String("csv"))
        throw EAppError(QStringLiteral("%1 is neither a .csv nor an .xlsx file").arg(shown));
    // Kept outside the try: its errors already name the file and would otherwise name it twice.
    const QByteArray bytes = TableFileBytes(path, shown);
    try {
        return ReadCsvTable(bytes);
    } catch (const EAppError &error) {
        // ReadCsvTable sees only bytes and can name just the line, so the file is put in front
        // here.
        throw EAppError(QStringLiteral("%1: %2").arg(shown, error.message()));
    }
}
