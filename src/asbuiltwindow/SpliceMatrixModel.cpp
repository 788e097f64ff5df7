/*
 * Turns a closure's matrix into tree items and finds the attempt behind any of them again.
 * SetMatrix keeps a copy of the matrix, rebuilds all rows from it and stamps slot and attempt
 * cells with their tray, row and attempt indexes. AttemptAt reads those indexes back and looks
 * them up in the same copy, so items and copy must be replaced together. Columns follow the Column
 * enum, with the OTDR wavelengths appended after it.
 */
#include "SpliceMatrixModel.h"

#include "SpliceJudgement.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

// Where an item's attempt is found: tray, row and attempt indexes (-1 for
// none) in m_matrix.
constexpr int kTrayRole = Qt::UserRole + 1;
constexpr int kRowRole = Qt::UserRole + 2;
constexpr int kAttemptRole = Qt::UserRole + 3;

QStandardItem *Cell(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    return item;
}

// Icons are made once per colour and model: a closure shows a few dozen
// colours in over a thousand cells.
QStandardItem *ColourCell(int number, const TColourSwatch &swatch, QHash<QString, QIcon> &icons)
{
    // Numbers count from 1; anything lower leaves the cell blank, without a swatch. Number 2 with
    // the name "orange" reads "2 orange".
    if (number < 1)
        return Cell({});
    QStandardItem *item = Cell(QStringLiteral("%1 %2").arg(number).arg(swatch.name));
    // By name and RGB: a maker's "blue" need not be TIA-598's.
    const QString key = QStringLiteral("%1 %2 %3").arg(swatch.name).arg(swatch.fill).arg(swatch.striped ? swatch.stripe : 0);
    auto icon = icons.constFind(key);
    if (icon == icons.constEnd())
        icon = icons.insert(key, SwatchIcon(swatch));
    item->setIcon(*icon);
    return item;
}

// An earlier attempt's row, as wide as the slot rows. Its record goes under Cable A, since the
// cables and fibres stand in the slot row above it; columns not set here, the OTDR ones among
// them, stay blank.
QList<QStandardItem *> AttemptCells(const TMatrixAttempt &a, const QString &firstColumn, int columns)
{
    QList<QStandardItem *> cells;
    for (int c = 0; c < columns; ++c)
        cells << Cell({});
    cells[TSpliceMatrixModel::Slot]->setText(firstColumn);
    cells[TSpliceMatrixModel::CableA]->setText(a.record);
    cells[TSpliceMatrixModel::Loss]->setText(a.lossText);
    cells[TSpliceMatrixModel::Verdict]->setText(a.verdict);
    cells[TSpliceMatrixModel::Technician]->setText(a.technician);
    cells[TSpliceMatrixModel::Splicer]->setText(a.splicer);
    cells[TSpliceMatrixModel::Date]->setText(a.dateTime);
    const QString tip = a.reason.isEmpty() ? a.record : QStringLiteral("%1: %2").arg(a.record, a.reason);
    for (QStandardItem *cell : cells)
        cell->setToolTip(tip);
    return cells;
}

// What the job's traces measured at a slot, the column of one wavelength.
QStandardItem *OtdrCell(const TPositionOtdr *figure)
{
    // A slot without a figure at this wavelength still gets a cell, so that the columns after it
    // do not shift.
    if (!figure)
        return Cell({});
    QStandardItem *item = Cell(OtdrCellText(*figure));
    item->setToolTip(OtdrDetailText(*figure));
    // Failure is tested first, so a figure that is both failed and suspect shows as failed.
    if (figure->Failed()) {
        item->setForeground(QColor(QRgb(kFailTextRgb)));
    } else if (figure->Suspect()) { // may fail: amber, not the fail's red
        item->setBackground(QColor(QRgb(kSuspectRgb)));
        item->setForeground(QColor(Qt::black));
    }
    return item;
}

// The fixed titles must stay in the order of the Column enum, because cells are also addressed by
// it. There are 14 of them, so the first wavelength's title lands at index 14, which is
// ColumnCount.
QStringList Titles(const QList<int> &wavelengths)
{
    QStringList titles{QStringLiteral("Slot"),     QStringLiteral("Cable A"),    QStringLiteral("Tube A"),
                       QStringLiteral("Fibre A"),  QStringLiteral("Cable B"),    QStringLiteral("Tube B"),
                       QStringLiteral("Fibre B"),  QStringLiteral("Loss dB"),    QStringLiteral("Verdict"),
                       QStringLiteral("Attempts"), QStringLiteral("Technician"), QStringLiteral("Splicer"),
                       QStringLiteral("Date"),     QStringLiteral("Status")};
    for (int wavelength : wavelengths)
        titles << OtdrColumnTitle(wavelength);
    return titles;
}

} // namespace

QIcon SwatchIcon(const TColourSwatch &swatch)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter painter(&pixmap);
        painter.setPen(QColor(0x40, 0x40, 0x40)); // white shows on a white row
        painter.setBrush(QColor(swatch.fill));
        painter.drawRect(1, 1, 13, 13);
        // The outline runs along pixels 1 and 14, so a stripe from 2 to 13 stays inside it.
        if (swatch.striped)
            painter.fillRect(2, 6, 12, 4, QColor(swatch.stripe));
    }
    return QIcon(pixmap);
}

TSpliceMatrixModel::TSpliceMatrixModel(QObject *parent) : QStandardItemModel(parent)
{
    setHorizontalHeaderLabels(Titles({}));
}

// With wavelengths 1310 and 1550, 1550 is at index 1 and so in column 14 + 1 = 15.
int TSpliceMatrixModel::OtdrColumn(int wavelengthNm) const
{
    const qsizetype i = m_matrix.otdrWavelengths.indexOf(wavelengthNm);
    return i < 0 ? -1 : ColumnCount + int(i);
}

// Replaces the copy and every row, so pointers from AttemptAt and model indexes taken before this
// call must not be used after it.
void TSpliceMatrixModel::SetMatrix(const TSpliceMatrix &matrix)
{
    m_matrix = matrix;
    removeRows(0, rowCount());
    // A column per wavelength of the job's traces, after the splicer's.
    const QStringList titles = Titles(m_matrix.otdrWavelengths);
    const int columns = int(titles.size());
    setColumnCount(columns);
    setHorizontalHeaderLabels(titles);
    QStandardItem *root = invisibleRootItem();
    for (qsizetype t = 0; t < m_matrix.trays.size(); ++t) {
        const TMatrixTray &tray = m_matrix.trays.at(t);
        QStandardItem *trayItem = Cell(QStringLiteral("Tray %1 (%2 slots)").arg(tray.number).arg(tray.capacity));
        QFont bold = trayItem->font();
        bold.setBold(true);
        trayItem->setFont(bold);
        trayItem->setData(int(t), kTrayRole);
        // The -1 marks a tray, for which AttemptAt returns null. Only the tray's first cell
        // carries indexes; its padding cells have none.
        trayItem->setData(-1, kRowRole);
        QList<QStandardItem *> trayRow{trayItem};
        for (int c = 1; c < columns; ++c)
            trayRow << Cell({});
        for (qsizetype r = 0; r < tray.rows.size(); ++r) {
            const TMatrixRow &row = tray.rows.at(r);
            // Null for a slot without a record, hence the blank texts below.
            const TMatrixAttempt *newest = row.Newest();
            QList<QStandardItem *> cells{Cell(QString::number(row.slot)),
                                         Cell(row.a.cable),
                                         ColourCell(row.a.tube, row.a.tubeColour, m_icons),
                                         ColourCell(row.a.fibre, row.a.fibreColour, m_icons),
                                         Cell(row.b.cable),
                                         ColourCell(row.b.tube, row.b.tubeColour, m_icons),
                                         ColourCell(row.b.fibre, row.b.fibreColour, m_icons),
                                         Cell(newest ? newest->lossText : QString()),
                                         Cell(newest ? newest->verdict : QString()),
                                         Cell(row.attempts.isEmpty() ? QString() : QString::number(row.attempts.size())),
                                         Cell(newest ? newest->technician : QString()),
                                         Cell(newest ? newest->splicer : QString()),
                                         Cell(newest ? newest->dateTime : QString()),
                                         Cell(row.statusWord)};
            // The background is a fixed colour that does not follow the palette, so the text is
            // fixed to black as well.
            QStandardItem *status = cells[Status];
            status->setBackground(QColor(StatusColour(row.status)));
            status->setForeground(QColor(Qt::black));
            // Done before the OTDR cells are added, so that those keep their own tooltips with the
            // measured details.
            if (newest && !newest->reason.isEmpty())
                for (QStandardItem *cell : cells)
                    cell->setToolTip(QStringLiteral("%1: %2").arg(newest->record, newest->reason));
            for (int wavelength : m_matrix.otdrWavelengths)
                cells << OtdrCell(row.Otdr(wavelength));
            // Every cell of the row is stamped, so a click in any column finds the attempt.
            // Attempt 0 is the newest; a slot without attempts has the 0 too, and AttemptAt's
            // range check turns it into null.
            for (QStandardItem *cell : cells) {
                cell->setData(int(t), kTrayRole);
                cell->setData(int(r), kRowRole);
                cell->setData(0, kAttemptRole);
            }
            // Starts at 1 because attempt 0 is the slot row itself: three attempts give two child
            // rows.
            for (qsizetype a = 1; a < row.attempts.size(); ++a) {
                QList<QStandardItem *> earlier = AttemptCells(row.attempts.at(a), QStringLiteral("earlier"), columns);
                for (QStandardItem *cell : earlier) {
                    cell->setData(int(t), kTrayRole);
                    cell->setData(int(r), kRowRole);
                    cell->setData(int(a), kAttemptRole);
                }
                // Children hang under the first cell, as a tree view shows only the children of
                // column 0.
                cells.first()->appendRow(earlier);
            }
            trayItem->appendRow(cells);
        }
        // The tray joins the model only once it is complete, so views hear of one insertion per
        // tray instead of one per slot.
        root->appendRow(trayRow);
    }
}

// The pointer refers to the model's own copy of the matrix and is good until the next SetMatrix.
// An invalid index gives null.
const TMatrixAttempt *TSpliceMatrixModel::AttemptAt(const QModelIndex &index) const
{
    const QStandardItem *item = itemFromIndex(index);
    // A cell without data would read as row 0, so the validity check is what keeps a tray's
    // padding cells from passing as its first slot.
    if (!item || item->data(kRowRole).toInt() < 0 || !item->data(kRowRole).isValid())
        return nullptr;
    const int t = item->data(kTrayRole).toInt();
    const int r = item->data(kRowRole).toInt();
    const int a = item->data(kAttemptRole).toInt();
    if (t < 0 || t >= m_matrix.trays.size() || r >= m_matrix.trays.at(t).rows.size())
        return nullptr;
    const TMatrixRow &row = m_matrix.trays.at(t).rows.at(r);
    return a >= 0 && a < row.attempts.size() ? &row.attempts.at(a) : nullptr;
}
