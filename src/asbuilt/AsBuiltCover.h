#pragma once
// The package's cover sheet, cover.pdf, first in it: what the job is and
// whom it is for (customer, reference, the plan file it was built by with
// its SHA-256), when the work was done, the acceptance limits in force and
// every change of them, the cables and the closures with their progress,
// each closure's acceptance by the customer,
// the exceptions by position, who spliced with which splicers, and a block
// to sign. A draft says so at the top and at the foot of every page. Runs
// over as many A4 pages as it needs, "Page i of n".
#include "PackageContent.h"

#include <QString>

class QPagedPaintDevice;
class QPainter;

// "cover.pdf".
QString AsBuiltCoverName();

// Paints the cover on a PDF writer or printer whose painter is active.
void PaintAsBuiltCover(QPainter &painter, QPagedPaintDevice &device, const TAsBuiltJob &job);

// Writes it to a PDF file. Throws EAppError naming the file; needs
// QGuiApplication (the offscreen platform will do).
void WriteAsBuiltCover(const QString &path, const TAsBuiltJob &job);

// What package-info.txt adds for the cover: "status: final" or "status:
// Draft: 12 positions not done, 1 failing", the customer, the reference and
// the plan file, a line each.
QByteArray CoverInfoLines(const TAsBuiltJob &job);
