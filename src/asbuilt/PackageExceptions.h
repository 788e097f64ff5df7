#pragma once
// What keeps a job's package from being final: its exceptions by position
// (a splice not done, failing, unknown, extra, or an OTDR figure failing or
// suspect), and the one line every page of every PDF in a draft package
// shows, "Draft: 12 positions not done, 1 failing". The cover sheet lists
// them, `job export --final` refuses a job that has any.
#include "JobLedger.h"
#include "SpliceMatrix.h"

#include <QList>
#include <QString>

#include <array>

class QPaintDevice;
class QPainter;
class QRectF;

enum class PackageExceptionKind { NotDone, Failing, Unknown, Extra, OtdrFailing, OtdrSuspect };
constexpr int kPackageExceptionKinds = 6;

struct TPackageException
{
    TJobPosition position;
    PackageExceptionKind kind = PackageExceptionKind::NotDone;
    QString detail; // the fibres, or the OTDR figure at fault
};

// "not done", "failing", "unknown", "extra", "OTDR failing", "OTDR suspect".
QString PackageExceptionKindText(PackageExceptionKind kind);

// Every exception of the positions, in position order (a position may have
// more than one: failing, and suspect at 1550 nm).
QList<TPackageException> PackageExceptions(const QList<TPositionState> &states, const TMatrixOtdr &otdr);

// "Draft: 12 positions not done, 1 failing" (positions counted once per
// kind); empty when there are none: the package is final.
QString PackageDraftText(const QList<TPackageException> &exceptions);
// The same from how many positions have each kind (by PackageExceptionKind),
// for a reader that counts them without listing them.
QString PackageDraftText(const std::array<qint64, kPackageExceptionKinds> &positionsByKind);

// "C1 T2 S3: failing (K1 F3 - K2 F3)", one a line.
QStringList PackageExceptionLines(const QList<TPackageException> &exceptions);

// A final package of a job with exceptions is refused: throws EAppError
// naming the job, its draft line and the exceptions (the first
// kFinalRefusalListed, then how many more).
constexpr qsizetype kFinalRefusalListed = 50;
void CheckPackageFinal(const QString &job, const QList<TPackageException> &exceptions);

// The draft line at the foot of a page, above the page's own footer: the
// height it takes on `device` (0 when `draft` is empty), and painting it in
// `box`. Every PDF of a package calls these, so all say the same the same way.
double DraftLineHeight(const QString &draft, QPaintDevice &device);
void PaintDraftLine(QPainter &painter, const QRectF &box, const QString &draft);
