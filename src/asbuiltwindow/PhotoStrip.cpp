/*
 * Fills a one-row icon list with a closure's photos, scaling each stored JPEG thumbnail to the
 * icon size and composing its tooltip. Each call replaces the whole strip, and an empty list hides
 * it.
 */
#include "PhotoStrip.h"

#include <QImage>
#include <QPixmap>

namespace {

constexpr int kIconPixels = 96;

} // namespace

QString PhotoToolTip(const TJobPhoto &photo)
{
    const QString none = QStringLiteral("not recorded by the camera");
    return QStringLiteral("%1\nTaken: %2\nPosition: %3\n%4")
        .arg(photo.fileName, photo.takenAt.isEmpty() ? none : photo.takenAt,
             photo.PositionText().isEmpty() ? none : photo.PositionText(),
             photo.tray > 0 ? QStringLiteral("Tray %1").arg(photo.tray) : QStringLiteral("The closure as a whole"));
}

TPhotoStrip::TPhotoStrip(QWidget *parent) : QListWidget(parent)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setMovement(QListView::Static);
    setIconSize(QSize(kIconPixels, kIconPixels));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed, as the row never wraps: with a font 16 pixels high this is 96 + 32 + 24 = 152 pixels.
    setFixedHeight(kIconPixels + fontMetrics().height() * 2 + 24);
    setTextElideMode(Qt::ElideMiddle); // the whole name is in the tooltip
}

void TPhotoStrip::SetPhotos(const QList<TJobPhoto> &photos)
{
    clear();
    for (const TJobPhoto &photo : photos) {
        QPixmap pixmap = QPixmap::fromImage(QImage::fromData(photo.thumbnail, "JPEG"));
        // Bytes that are no readable JPEG give a null pixmap, which cannot be scaled; the photo is
        // still listed by its name, without a picture.
        if (!pixmap.isNull())
            pixmap = pixmap.scaled(kIconPixels, kIconPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        auto *item = new QListWidgetItem(QIcon(pixmap), photo.fileName, this);
        item->setToolTip(PhotoToolTip(photo));
        item->setData(Qt::UserRole, photo.id);
    }
    setVisible(!photos.isEmpty());
}
