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

#include <atomic>
#include <exception>

namespace {

// The dialog's bar counts to this.
constexpr int kBarSteps = 1000;
// The worker tells the dialog at most this often.
constexpr int kTellEveryMs = 100;

QString DefaultTarget(const QString &job)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString name = job;
    for (const QChar c : QStringLiteral("/\\:*?\"<>|"))
        name.replace(c, u'_');
    return QDir(folder).filePath(name + QStringLiteral(" as-built.zip"));
}

} // namespace

void TAsBuiltExport::Run(QWidget *parent, const TArchiveSettings &settings, const QString &job)
{
    QString selectedFilter;
    const QString zipFilter = QStringLiteral("Zip file (*.zip)");
    const QString folderFilter = QStringLiteral("Folder: a name without .zip (*)");
    QString target = QFileDialog::getSaveFileName(parent, QStringLiteral("Export as-built package of %1").arg(job),
                                                  DefaultTarget(job), zipFilter + QStringLiteral(";;") + folderFilter,
                                                  &selectedFilter, QFileDialog::DontConfirmOverwrite);
    if (target.isEmpty())
        return;
    if (selectedFilter == zipFilter && !target.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        target += QStringLiteral(".zip");
    if (QFileInfo(target).isFile()
        && QMessageBox::question(parent, QStringLiteral("Export as-built package"),
                                 QStringLiteral("%1 exists. Replace it?").arg(QDir::toNativeSeparators(target)))
               != QMessageBox::Yes)
        return;
    TPackageRequest request;
    request.job = job;
    request.target = target;
    request.paper = ReadAsBuiltPaper();
    if (const std::optional<TPackageResult> result = Write(parent, settings, request))
        QMessageBox::information(parent, QStringLiteral("Export as-built package"), PackageResultText(request, *result));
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
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);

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
                if (told.elapsed() < kTellEveryMs && done < total)
                    return;
                told.restart();
                const int value = total > 0 ? static_cast<int>(done * kBarSteps / total) : 0;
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
            cancelled = true;
        } catch (...) {
            failure = std::current_exception();
        }
    });
    const auto cleanUp = qScopeGuard([&] {
        cancel = true;
        worker->wait();
        delete worker;
    });
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
        cancel = true;
        dialog.setLabelText(QStringLiteral("Cancelling..."));
    });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    if (failure) {
        try {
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
        const QSignalBlocker quiet(action);
        action->setChecked(ReadAsBuiltPaper() == AsBuiltPaper::A3);
    });
    QObject::connect(action, &QAction::toggled, action,
                     [](bool a3) { WriteAsBuiltPaper(a3 ? AsBuiltPaper::A3 : AsBuiltPaper::A4); });
    return action;
}
