#include "TableFile.h"

#include "AppError.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>

#include <zip.h>

namespace {

// An .xlsx part is XML of a few MiB at most; a larger one is no plan.
constexpr zip_uint64_t kMaxPartSize = 256u * 1024 * 1024;

class TZip
{
public:
    explicit TZip(const QString &path) : m_path(path)
    {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!m_zip) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            const QString reason = QString::fromLocal8Bit(zip_error_strerror(&e));
            zip_error_fini(&e);
            throw EAppError(QStringLiteral("%1 cannot be read as an Excel workbook: %2").arg(Shown(), reason));
        }
    }
    ~TZip() { zip_discard(m_zip); }
    TZip(const TZip &) = delete;
    TZip &operator=(const TZip &) = delete;

    QString Shown() const { return QDir::toNativeSeparators(m_path); }
    bool Has(const QByteArray &name) const { return zip_name_locate(m_zip, name.constData(), 0) >= 0; }

    QByteArray Part(const QByteArray &name) const
    {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(m_zip, name.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            throw EAppError(QStringLiteral("%1 is not an Excel workbook: it holds no %2")
                                .arg(Shown(), QString::fromUtf8(name)));
        if (stat.size > kMaxPartSize)
            throw EAppError(QStringLiteral("%1: %2 is too large").arg(Shown(), QString::fromUtf8(name)));
        const std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> file(zip_fopen(m_zip, name.constData(), 0),
                                                                       zip_fclose);
        QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
        if (!file || zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
            throw EAppError(QStringLiteral("%1: %2 cannot be read: %3")
                                .arg(Shown(), QString::fromUtf8(name), QString::fromLocal8Bit(zip_strerror(m_zip))));
        return bytes;
    }

private:
    QString m_path;
    zip_t *m_zip = nullptr;
};

[[noreturn]] void BadXml(const TZip &zip, const QByteArray &part, const QXmlStreamReader &xml)
{
    throw EAppError(QStringLiteral("%1: %2 is not well-formed (line %3: %4)")
                        .arg(zip.Shown(), QString::fromUtf8(part))
                        .arg(xml.lineNumber())
                        .arg(xml.errorString()));
}

// The first sheet's part: workbook.xml names the sheets in order, its
// relationships where each one is.
QByteArray FirstSheetPart(const TZip &zip)
{
    const QByteArray workbookPart = "xl/workbook.xml";
    QXmlStreamReader workbook(zip.Part(workbookPart));
    QString relation;
    while (relation.isEmpty() && !workbook.atEnd()) {
        workbook.readNext();
        if (workbook.isStartElement() && workbook.name() == QLatin1String("sheet"))
            for (const QXmlStreamAttribute &a : workbook.attributes())
                if (a.name() == QLatin1String("id") && a.prefix() == QLatin1String("r"))
                    relation = a.value().toString();
    }
    if (workbook.hasError())
        BadXml(zip, workbookPart, workbook);
    const QByteArray relsPart = "xl/_rels/workbook.xml.rels";
    if (!relation.isEmpty() && zip.Has(relsPart)) {
        QXmlStreamReader rels(zip.Part(relsPart));
        while (!rels.atEnd()) {
            rels.readNext();
            if (rels.isStartElement() && rels.name() == QLatin1String("Relationship")
                && rels.attributes().value(QLatin1String("Id")) == relation) {
                const QString target = rels.attributes().value(QLatin1String("Target")).toString();
                return target.startsWith(QLatin1Char('/')) ? target.mid(1).toUtf8()
                                                           : QByteArray("xl/") + target.toUtf8();
            }
        }
        if (rels.hasError())
            BadXml(zip, relsPart, rels);
    }
    // A workbook that says nothing of its sheets keeps the first where
    // every writer puts it.
    return "xl/worksheets/sheet1.xml";
}

// Every text of <si> in order: plain (<t>) and rich (<r><t>) alike.
QStringList SharedStrings(const TZip &zip)
{
    const QByteArray part = "xl/sharedStrings.xml";
    QStringList strings;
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
                current += xml.readElementText();
            } else if (xml.name() == QLatin1String("rPh")) {
                xml.skipCurrentElement(); // phonetic hints are not part of the text
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
            strings << current;
            inItem = false;
        }
    }
    if (xml.hasError())
        BadXml(zip, part, xml);
    return strings;
}

// "C12" -> 2 (0-based column).
int ColumnOf(QStringView reference)
{
    int column = 0;
    for (const QChar c : reference) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        column = column * 26 + (c.unicode() - 'A' + 1);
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

} // namespace

QList<TTableRow> ReadXlsxTable(const QString &path)
{
    const TZip zip(path);
    const QByteArray part = FirstSheetPart(zip);
    const QStringList shared = SharedStrings(zip);
    QXmlStreamReader xml(zip.Part(part));
    QList<TTableRow> rows;
    TTableRow row;
    int column = -1;
    QString type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("row")) {
                const int number = xml.attributes().value(QLatin1String("r")).toInt();
                row = TTableRow{number > 0 ? number : (rows.isEmpty() ? 1 : rows.last().line + 1), {}};
                column = -1;
            } else if (xml.name() == QLatin1String("c")) {
                const QStringView reference = xml.attributes().value(QLatin1String("r"));
                column = reference.isEmpty() ? column + 1 : ColumnOf(reference);
                type = xml.attributes().value(QLatin1String("t")).toString();
            } else if ((xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t")) && column >= 0) {
                const QString value = xml.readElementText();
                QString text = value;
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const int index = value.toInt(&ok);
                    if (!ok || index < 0 || index >= shared.size())
                        throw EAppError(QStringLiteral("%1: row %2 names a shared text (%3) the workbook does not hold")
                                            .arg(zip.Shown())
                                            .arg(row.line)
                                            .arg(value));
                    text = shared.at(index);
                } else if (type == QLatin1String("b")) {
                    text = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (type.isEmpty() || type == QLatin1String("n")) {
                    text = NumberText(value);
                }
                while (row.cells.size() <= column)
                    row.cells << QString();
                row.cells[column] += text;
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("row")) {
            rows.append(row);
        }
    }
    if (xml.hasError())
        BadXml(zip, part, xml);
    return rows;
}

QList<TTableRow> ReadTableFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString shown = QDir::toNativeSeparators(path);
    if (suffix == QLatin1String("xlsx"))
        return ReadXlsxTable(path);
    if (suffix != QLatin1String("csv"))
        throw EAppError(QStringLiteral("%1 is neither a .csv nor an .xlsx file").arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(QStringLiteral("%1 cannot be read: %2").arg(shown, file.errorString()));
    try {
        return ReadCsvTable(file.readAll());
    } catch (const EAppError &error) {
        throw EAppError(QStringLiteral("%1: %2").arg(shown, error.message()));
    }
}
