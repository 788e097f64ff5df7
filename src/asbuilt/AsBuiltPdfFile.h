#pragma once
// What the as-built package's PDFs (the cover, the closures' matrices, the
// link report) share: their font and resolution, and writing one file.
#include <QFont>
#include <QPageLayout>
#include <QString>

#include <functional>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;
class QRect;

// The resolution the package's PDFs are painted at.
constexpr int kAsBuiltPdfDpi = 300;

// The application's font at `points`, without shaping: the words pdftotext
// finds in a page (ligatures and all) are the words shown.
QFont AsBuiltPdfFont(double points, bool bold = false);

// Writes a PDF file of the pages `paint` draws on it. Throws EAppError
// naming the file when it cannot be written, started or finished, and when
// no QGuiApplication runs (the offscreen platform will do); what `paint`
// throws goes on after the painter is ended.
void WriteAsBuiltPdfFile(const QString &path, const QPageLayout &layout, const QString &title,
                         const std::function<void(QPainter &, QPagedPaintDevice &)> &paint);

// The foot of a package page: a draft's line (none for a final package)
// above a line naming the document on the left and "Page i of n" on the
// right. Its height on `device`, for the room a page leaves above it, and
// painting it at the bottom of `page`.
double AsBuiltPdfFootHeight(const QString &draft, QPaintDevice &device);
void PaintAsBuiltPdfFoot(QPainter &painter, QPaintDevice &device, const QRect &page, const QString &draft,
                         const QString &document, int pageNumber, int pageCount);
