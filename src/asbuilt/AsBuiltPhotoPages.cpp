/*
 * Lays a closure's photos out as a grid, row by row, with a caption under each thumbnail. The same
 * code serves the counting and the drawing pass: positions and page breaks are worked out either
 * way, and only the painting depends on `drawing`, so both passes reach the same number of pages.
 * The height used is the caller's own variable, held by reference; newPage resets it and the
 * layout moves it on.
 */
#include "AsBuiltPhotoPages.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>

namespace {

constexpr int kColumns = 4;

QFont CaptionFont(double points, bool bold = false)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    // Words as pdftotext finds them: no ligatures.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

QStringList PhotoCaption(const TJobPhoto &photo)
{
    const QString notWritten = QStringLiteral("not recorded by the camera");
    return {photo.fileName,
            photo.tray > 0 ? QStringLiteral("Tray %1").arg(photo.tray) : QStringLiteral("Closure %1").arg(photo.closure),
            QStringLiteral("Taken: %1").arg(photo.takenAt.isEmpty() ? notWritten : photo.takenAt),
            QStringLiteral("Position: %1").arg(photo.PositionText().isEmpty() ? notWritten : photo.PositionText())};
}

void LayOutPhotoPages(TPhotoPageFrame &frame, const QString &closure, const QList<TJobPhoto> &photos)
{
    if (photos.isEmpty())
        return;
    frame.newPage();
    const double dpi = frame.device.logicalDpiX();
    // Lengths below are in device units: at 300 dpi a millimetre is about 11.8 of them.
    const double mm = dpi / 25.4;
    const QFont title = CaptionFont(12, true);
    const QFont caption = CaptionFont(7);
    const double titleHeight = QFontMetricsF(title, &frame.device).height() * 1.5;
    if (frame.drawing) {
        frame.painter.setFont(title);
        frame.painter.setPen(Qt::black);
        frame.painter.drawText(QRectF(0, frame.y, frame.page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                               QStringLiteral("Photos - closure %1").arg(closure));
    }
    frame.y += titleHeight;

    const double gap = 4 * mm;
    const double cellWidth = (frame.page.width() - gap * (kColumns - 1)) / kColumns;
    // The cap matters on wide pages. With 277 mm of width a cell is (277 - 12) / 4 = 66.25 mm and
    // its image 49.7 mm high; with 400 mm it is 97 mm wide, and 72.75 is cut to 50.
    const double imageHeight = qMin(cellWidth * 0.75, 50 * mm);
    const double lineHeight = QFontMetricsF(caption, &frame.device).height() * 1.2;
    // The file name may take two lines, wrapped; the others one each.
    const double captionHeight = lineHeight * 5;
    const double cellHeight = imageHeight + mm + captionHeight + gap;
    for (qsizetype i = 0; i < photos.size(); ++i) {
        const int column = static_cast<int>(i % kColumns);
        if (column == 0 && i > 0)
            frame.y += cellHeight;
        // A page can break only where a row starts, so a row is never split. This test stays ahead
        // of the `drawing` check, or the counting pass would miss pages.
        if (column == 0 && frame.y + cellHeight > frame.bottom)
            frame.newPage();
        if (!frame.drawing)
            continue;
        const TJobPhoto &photo = photos.at(i);
        const double x = column * (cellWidth + gap);
        const QRectF box(x, frame.y, cellWidth, imageHeight);
        const QImage image = QImage::fromData(photo.thumbnail, "JPEG");
        if (!image.isNull()) {
            // Fitted to the box with its proportions kept, centred across and aligned to the top.
            // A thumbnail that does not decode leaves a grey frame, and its caption is still
            // written.
            const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
            frame.painter.drawImage(QRectF(box.center().x() - fitted.width() / 2, box.top(), fitted.width(),
                                           fitted.height()),
                                    image);
        } else {
            frame.painter.setPen(Qt::gray);
            frame.painter.drawRect(box);
        }
        frame.painter.setPen(Qt::black);
        frame.painter.setFont(caption);
        const QStringList lines = PhotoCaption(photo);
        double top = box.bottom() + mm;
        frame.painter.drawText(QRectF(x, top, cellWidth, lineHeight * 2), Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop,
                               lines.first());
        top += lineHeight * 2;
        for (qsizetype l = 1; l < lines.size(); ++l, top += lineHeight)
            frame.painter.drawText(QRectF(x, top, cellWidth, lineHeight), Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop,
                                   lines.at(l));
    }
    // The loop steps down only when a new row begins, so the last row's height is added here.
    frame.y += cellHeight;
}
