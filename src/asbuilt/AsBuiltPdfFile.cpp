/*
 * Carries out the shared part of writing a PDF: opens the target file, puts a QPdfWriter and a
 * QPainter on it, lets the caller's function draw the pages, then ends the painter and checks the
 * file. The foot comes as a pair, a height and a painting function, which use the same sums, so
 * the room measured is the room the lines take.
 */
#include "AsBuiltPdfFile.h"

#include "AppError.h"
#include "PackageExceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

QFont AsBuiltPdfFont(double points, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

void WriteAsBuiltPdfFile(const QString &path, const QPageLayout &layout, const QString &title,
                         const std::function<void(QPainter &, QPagedPaintDevice &)> &paint)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw EAppError(QStringLiteral("A PDF needs the graphical libraries; none were started"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EAppError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    {
        // The writer lives in a block of its own so that it is gone before the file is checked.
        // Whatever it still had to write has then reached the file, and a full disk shows in the
        // flush below as an exception.
        QPdfWriter writer(&file);
        writer.setResolution(kAsBuiltPdfDpi);
        writer.setPageLayout(layout);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("FusionSplicer"));
        QPainter painter;
        if (!painter.begin(&writer))
            throw EAppError(QStringLiteral("Cannot start the PDF %1").arg(QDir::toNativeSeparators(path)));
        try {
            paint(painter, writer);
        } catch (...) {
            painter.end();
            throw;
        }
        if (!painter.end())
            throw EAppError(QStringLiteral("Cannot finish the PDF %1").arg(QDir::toNativeSeparators(path)));
    }
    if (!file.flush() || file.error() != QFile::NoError)
        throw EAppError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

namespace {

double FootLine(QPaintDevice &device)
{
    return QFontMetricsF(AsBuiltPdfFont(7), &device).height() * 1.8;
}

} // namespace

double AsBuiltPdfFootHeight(const QString &draft, QPaintDevice &device)
{
    return FootLine(device) + DraftLineHeight(draft, device);
}

void PaintAsBuiltPdfFoot(QPainter &painter, QPaintDevice &device, const QRect &page, const QString &draft,
                         const QString &document, int pageNumber, int pageCount)
{
    PaintDraftLine(painter,
                   QRectF(0, page.height() - AsBuiltPdfFootHeight(draft, device), page.width(),
                          DraftLineHeight(draft, device)),
                   draft);
    painter.setPen(Qt::black);
    painter.setFont(AsBuiltPdfFont(7));
    // FootLine is 1.8 text heights, so dividing by 1.8 gives back the bare height. With text 30
    // units high the line is 54: the words take the lowest 30, and 24 stay empty between them and
    // the draft's line.
    const double line = FootLine(device) / 1.8;
    const QRectF foot(0, page.height() - line, page.width(), line);
    painter.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, document);
    painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Page %1 of %2").arg(pageNumber).arg(pageCount));
}
