#pragma once
// The photos of a closure at the end of its PDF: a page (or more) of
// thumbnails, each captioned with its file name, tray, the time it was
// taken and its GPS position, so that the paper shows what the crew saw.
#include "JobPhoto.h"

#include <QList>
#include <QRectF>

#include <functional>

class QPagedPaintDevice;
class QPainter;

// What the closure's pages lend the photos: where to paint, whether to
// paint at all (a first pass only counts pages), the height used so far
// on the page and where it ends, and how to start the next page (its
// footer, the page, a heading; `y` set below it).
struct TPhotoPageFrame
{
    QPainter &painter;
    QPagedPaintDevice &device;
    QRectF page;
    bool drawing;
    double &y;
    double bottom;
    std::function<void()> newPage;
};

// Starts a page and lays the photos out on it, as many pages as they
// need. Nothing when there are none.
void LayOutPhotoPages(TPhotoPageFrame &frame, const QString &closure, const QList<TJobPhoto> &photos);

// The lines of a photo's caption: file name, tray (or "closure"), when it
// was taken and where.
QStringList PhotoCaption(const TJobPhoto &photo);
