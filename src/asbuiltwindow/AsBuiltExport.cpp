/*
 * Takes an export from the save dialog to the written package. Run asks for the target, RequestFor
 * turns the answer into a request, and Write carries it out on a worker thread while a local event
 * loop keeps the progress dialog alive. The two threads share Write's local variables: the cancel
 * flag is used from both while the work runs, whereas the result, the cancelled mark and the
 * caught exception are read only after the worker has finished. An exception caught in the worker
 * is thrown again on the calling thread.
 */
#include "AsBuiltExport.h"

#include "AppError.h"
#include "Archive.h"
#include "ArchiveJobSource.h"
#include "PackageWaiting.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>

namespace {

// The dialog's bar counts to this.
constexpr int kBarSteps = 1000;
// The worker tells the dialog at most this often.
constexpr int kTellEveryMs = 100;

// Characters that Windows does not allow in a file name become underscores, and the slashes among
// them would otherwise be taken for folders: job "North/2" gives "North_2 as-built.zip".
QString DefaultTarget(const QString &job)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString name = job;
    for (const QChar c : QStringLiteral("/\\:*?\"<>|"))
        name.replace(c, u'_');
    return QDir(folder).filePath(name + QStringLiteral(" as-built.zip"));
}

// What the save dialog offers, and the suffix each adds to a name without it.
struct TExportChoice
{
    QString filter;
    PackageFormat format;
    QString suffix; // empty: the name as given (a folder)
};

// The filter text is both what the dialog shows and the key by which RequestFor finds the choice
// again, so no two entries may have the same text.
const QList<TExportChoice> &ExportChoices()
{
    static const QList<TExportChoice> choices{
        {QStringLiteral("Zip file (*.zip)"), PackageFormat::Package, QStringLiteral(".zip")},
        {QStringLiteral("Folder: a name without .zip (*)"), PackageFormat::Package, {}},
        {QStringLiteral("Map for a GIS, GeoJSON (*.geojson)"), PackageFormat::GeoJson, QStringLiteral(".geojson")},
        {QStringLiteral("Map for Google Earth, KML (*.kml)"), PackageFormat::Kml, QStringLiteral(".kml")}};
    return choices;
}

} // namespace

QString TAsBuiltExport::ResultText(const TPackageRequest &request, const TPackageResult &result)
{
    QString text = PackageResultText(request, result);
    if (!result.draft.isEmpty())
        text += QStringLiteral("\n\nIt is a draft, and says so on every page: %1. \"Export final package\" refuses "
                               "a job that is not complete.")
                    .arg(result.draft);
    return text;
}

void TAsBuiltExport::Run(QWidget *parent, const TArchiveSettings &settings, const QString &job, bool final)
{
    QString selectedFilter;
    QStringList filters;
    for (const TExportChoice &choice : ExportChoices())
        filters << choice.filter;
    const QString target = QFileDialog::getSaveFileName(parent, QStringLiteral("Export as-built package of %1").arg(job),
                                                        DefaultTarget(job), filters.join(QStringLiteral(";;")),
                                                        &selectedFilter, QFileDialog::DontConfirmOverwrite);
    if (target.isEmpty())
        return;
    std::optional<TPackageRequest> request = RequestFor(parent, job, target, selectedFilter);
    if (!request)
        return;
    // RequestFor knows nothing of this flag, so it is set before Write sees the request.
    request->final = final;
    if (const std::optional<TPackageResult> result = Write(parent, settings, *request)) {
        QMessageBox box(result->draft.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                        QStringLiteral("Export as-built package"), ResultText(*request, *result), QMessageBox::Ok, parent);
        box.setObjectName(QStringLiteral("AsBuiltWritten"));
        box.exec();
    }
}

std::optional<TPackageRequest> TAsBuiltExport::RequestFor(QWidget *parent, const QString &job, QString target,
                                                          const QString &selectedFilter)
{
    const auto choice = std::find_if(ExportChoices().begin(), ExportChoices().end(),
                                     [&](const TExportChoice &c) { return c.filter == selectedFilter; });
    TPackageRequest request;
    request.job = job;
    // A filter that matches no choice leaves the request's default format and the name as typed.
    if (choice != ExportChoices().end()) {
        request.format = choice->format;
        // With the KML filter "route" becomes "route.kml", while "route.KML" stays as it is. This
        // comes before the check for an existing file, so that the question is about the name
        // really written.
        if (!choice->suffix.isEmpty() && !target.endsWith(choice->suffix, Qt::CaseInsensitive))
            target += choice->suffix;
    }
    request.target = target;
    // The dialog was told not to ask (it cannot tell a folder to be made
    // from a file to be replaced); a package folder that holds anything is
    // refused by the writer whatever is answered here.
    const QFileInfo info(target);
    // isFile follows a link, so it is false for a link that leads nowhere or to a folder;
    // isSymLink catches those, and the user is asked about them too.
    if (info.isFile() || info.isSymLink()) {
        if (QMessageBox::question(parent, QStringLiteral("Export as-built package"),
                                  QStringLiteral("%1 exists. Replace it?").arg(QDir::toNativeSeparators(target)))
            != QMessageBox::Yes)
            return std::nullopt;
        request.replace = true;
    }
    request.paper = ReadAsBuiltPaper();
    return request;
}

std::optional<TPackageResult> TAsBuiltExport::Write(QWidget *parent, const TArchiveSettings &settings,
                                                    const TPackageRequest &request)
{
    QProgressDialog dialog(QStringLiteral("Writing the as-built package of %1 to %2...")
                               .arg(request.job, QDir::toNativeSeparators(request.target)),
                           QStringLiteral("Cancel"), 0, kBarSteps, parent);
    dialog.setObjectName(QStringLiteral("DlgAsBuiltProgress"));
    dialog.setWindowTitle(QStringLiteral("Export as-built package"));
    dialog.setWindowModality(Qt::WindowModal);
    // Zero brings the dialog up as soon as the event loop runs, instead of after Qt's usual wait
    // of some seconds.
    dialog.setMinimumDuration(0);
    // By default the dialog resets and hides itself when the bar reaches its maximum, which can
    // happen while the worker still has work to finish.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);

    // Atomic because the window sets it while the worker reads it. The plain variables below need
    // no lock: the worker writes them, and this thread reads them only after the worker's finished
    // signal has ended the loop.
    std::atomic<bool> cancel{false};
    std::exception_ptr failure;
    bool cancelled = false;
    TPackageResult result;
    QPointer<QProgressDialog> shown(&dialog);
    QThread *worker = QThread::create([&] {
        try {
            // A connection of the worker's own: Qt ties one to its thread.
            CheckNothingWaitsForArchive(settings, request.job);
            TArchive archive(settings);
            // One snapshot: the matrix, the ledger and the records agree.
            archive.Connection().BeginSnapshot();
            TArchiveJobSource source(archive.Connection());
            TArchiveRecordBytes records(archive.Connection());
            QElapsedTimer told;
            told.start();
            TPackageOptions options;
            options.cancel = &cancel;
            options.progress = [&](qint64 done, qint64 total, const QString &what) {
                // Reports closer together than the interval are dropped, except one with done at
                // total, so the bar still reaches its end.
                if (told.elapsed() < kTellEveryMs && done < total)
                    return;
                told.restart();
                // Scaled to the bar's steps: 512 of 2048 gives 512 * 1000 / 2048 = 250. The
                // product is 64-bit, so totals of many gigabytes fit, and a total of 0 shows 0
                // instead of dividing by it.
                const int value = total > 0 ? static_cast<int>(done * kBarSteps / total) : 0;
                // Widgets may be touched only on their own thread, so the update is queued to the
                // dialog's. The value and text are captured by copy, as the worker goes on before
                // they are shown.
                QMetaObject::invokeMethod(
                    shown.data(),
                    [shown, value, what] {
                        if (shown) {
                            shown->setValue(value);
                            shown->setLabelText(what);
                        }
                    },
                    Qt::QueuedConnection);
            };
            result = WriteAsBuilt(source, records, request, options);
        } catch (const EPackageCancelled &) {
            // Cancelling is an outcome and not an error: it becomes the empty result.
            cancelled = true;
        } catch (...) {
            // An exception that left the thread's function would end the program, so it is kept
            // here and thrown again after the loop.
            failure = std::current_exception();
        }
    });
    // Declared after everything the worker refers to, so it runs before any of that is destroyed.
    // If an exception leaves this function early, it asks the worker to stop and waits for it;
    // after a normal end the wait returns at once.
    const auto cleanUp = qScopeGuard([&] {
        cancel = true;
        worker->wait();
        delete worker;
    });
    // This only raises the flag. The loop below runs on until the worker has noticed it and
    // returned.
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        cancel = true;
        dialog.setLabelText(QStringLiteral("Cancelling..."));
    });
    QEventLoop loop;
    // Connected before the start, so that even a worker that ends at once still ends the loop.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    if (failure) {
        try {
            // Only an EAppError is given the target's path; an exception of another type passes on
            // unchanged.
            std::rethrow_exception(failure);
        } catch (const EAppError &e) {
            throw EAppError(QStringLiteral("The as-built package %1 was not written.\n\n%2")
                                .arg(QDir::toNativeSeparators(request.target), e.message()));
        }
    }
    if (cancelled)
        return std::nullopt;
    return result;
}

QAction *TAsBuiltExport::AddPaperChoice(QMenu *menu)
{
    QAction *action = menu->addAction(QStringLiteral("As-built PDFs on A3 paper(&3)"));
    action->setObjectName(QStringLiteral("MIAsBuiltA3"));
    action->setCheckable(true);
    action->setChecked(ReadAsBuiltPaper() == AsBuiltPaper::A3);
    QObject::connect(menu, &QMenu::aboutToShow, action, [action] {
        // Without the blocker, bringing the mark in line with the settings would emit toggled and
        // write the setting straight back.
        const QSignalBlocker quiet(action);
        action->setChecked(ReadAsBuiltPaper() == AsBuiltPaper::A3);
    });
    // Connected after the first setChecked, so building the menu writes nothing.
    QObject::connect(action, &QAction::toggled, action,
                     [](bool a3) { WriteAsBuiltPaper(a3 ? AsBuiltPaper::A3 : AsBuiltPaper::A4); });
    return action;
}
