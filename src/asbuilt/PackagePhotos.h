#pragma once
// The photos of an as-built package: every photo of the closures packaged,
// byte for byte as the crew added it, under photos/<closure>/<file>, each
// in the manifest. A photo is copied out of the archive a chunk at a time:
// a package of 500 photos of 5 MB holds one chunk of one photo at a time.
#include "JobPhoto.h"

#include <QList>
#include <QString>

#include <functional>

class TJobSource;
class TPackageStaging;

// The package's folder of photos.
inline constexpr char kPhotosFolder[] = "photos";

// The photos of one closure (all of them when `closure` is empty).
QList<TJobPhoto> ClosurePhotos(const QList<TJobPhoto> &photos, const QString &closure);

// Writes them to the package; `done` after each. Closure folders and file
// names are made safe and unique (PackageNames.h). Throws EAppError naming
// the file that could not be written or the photo the archive lacks.
void WritePackagePhotos(TPackageStaging &staging, TJobSource &source, const QList<TJobPhoto> &photos,
                        const std::function<void()> &done);
