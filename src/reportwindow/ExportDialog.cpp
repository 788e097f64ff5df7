/*
 * Runs a modal save dialog set up from the exporter's name, filter and suffix, and hands back the
 * chosen path without writing anything.
 */
#include "ExportDialog.h"

#include "ReportExporter.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>

QString AskExportPath(QWidget *parent, const TReportExporter &exporter, const QString &folder)
{
    QFileDialog dialog(parent, QStringLiteral("Save %1 as").arg(exporter.Name().toUpper()), folder,
                       exporter.FileFilter());
    dialog.setObjectName(QStringLiteral("DlgExport"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(exporter.Suffix());
    dialog.selectFile(QStringLiteral("splice-report-%1.%2")
                          .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), exporter.Suffix()));
    // Cancelling and an empty selection both end in an empty path, so constFirst() below is
    // reached only with an entry in the list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
