#pragma once
// A strip of the shown closure's photos as thumbnails, in a row that
// scrolls sideways; each one's tooltip says its file name, when and where
// it was taken and its tray.
#include "JobPhoto.h"

#include <QListWidget>

class TPhotoStrip : public QListWidget
{
    Q_OBJECT
public:
    explicit TPhotoStrip(QWidget *parent = nullptr);
    void SetPhotos(const QList<TJobPhoto> &photos);
};

// "closure.jpg\nTaken: 2024-05-01 10:00:00\nPosition: 52.520000, 13.405000\nTray 2".
QString PhotoToolTip(const TJobPhoto &photo);
