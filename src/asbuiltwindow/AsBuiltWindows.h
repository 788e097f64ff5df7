#pragma once
// The splice matrix and the job dashboard of the Job menu: reads what they
// show off the window's thread, on one connection kept while they are open,
// and reads again whenever the archive writer stores something (a placement
// made here), so both follow new placements at once. A row's record is
// shown through the viewer the main window gives.
#include "ArchiveSettings.h"
#include "JobPhotos.h"
#include "SpliceMatrix.h"
#include "WindowArchiveReader.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QPrinter;
class TArchive;
class QWidget;
class TArchiveWriter;
class TFrmJobDashboard;
class TFrmSpliceMatrix;

class TArchiveConnection;
struct TClosureAcceptance;

// The closure's acceptance by the customer (none judged: no verdict; no
// closure: none at all); returns why it could not be read, or empty.
QString ReadAcceptanceOf(TArchiveConnection &connection, const QString &job, const QString &closure,
                         TClosureAcceptance &acceptance);

class TAsBuiltWindows : public QObject
{
    Q_OBJECT
public:
    explicit TAsBuiltWindows(QWidget *parent);

    // The archive the job lives in, and the writer whose stores are
    // followed (null: none).
    void SetArchive(const TArchiveSettings &settings, TArchiveWriter *writer);
    // Shows a record's bytes as "View" does.
    using RecordViewer = std::function<void(const QByteArray &bytes)>;
    void SetRecordViewer(RecordViewer viewer) { m_viewer = std::move(viewer); }

    void ShowMatrix(const QString &job);
    void ShowDashboard(const QString &job);
    // Shows a closure in the matrix window.
    void ChooseClosure(const QString &closure);
    // The job was closed or another opened.
    void CloseAll();
    // Reads again what the windows shown show.
    void Refresh();
    // Shows an attempt's record, read from the archive.
    void ViewRecord(const TMatrixAttempt &attempt);
    // A closure's matrix on the printer the user picks, as its as-built PDF
    // shows it.
    void PrintClosure(const QString &closure);
    // The same on a printer already chosen.
    void PrintClosureTo(const QString &closure, QPrinter &printer);
    // Asks for photos of the closure (of one of its trays, or the whole
    // closure: 0) and adds them (PhotoAddTask.h).
    void AddPhotos(const QString &closure, int tray);
    // Adds the files as photos of the closure shown, then shows its photos
    // again; what became of each file (MatrixPhotos.cpp).
    QList<TPhotoAdded> AddPhotosOf(const QString &closure, int tray, const QStringList &paths);

    TFrmSpliceMatrix *MatrixWindow() const;
    TFrmJobDashboard *DashboardWindow() const;

private:
    // Runs `read` on the reader's connection off the window's thread, the
    // window showing `note`; a store that comes in meanwhile reads again
    // once this read is done.
    void readOffWindowThread(QWidget *window, const QString &note, const std::function<void(TArchive &)> &read);
    void readMatrix(const QString &job, const QString &closure);
    void readDashboard(const QString &job);
    void follow();

    QWidget *m_parent;
    TArchiveSettings m_settings; // for the photos added, written on a connection of their own
    TWindowArchiveReader m_reader;
    QPointer<TArchiveWriter> m_writer;
    QMetaObject::Connection m_writerConnection;
    RecordViewer m_viewer;
    QPointer<TFrmSpliceMatrix> m_matrix;
    QPointer<TFrmJobDashboard> m_dashboard;
    // Stores come in bursts during a transfer: one read after each quiet
    // moment, never two at once.
    QTimer m_follow;
    bool m_reading = false;
    bool m_again = false;
};
