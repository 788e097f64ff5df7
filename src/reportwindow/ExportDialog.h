#pragma once
// The save dialog of an export: the exporter's file type, its suffix added
// when the name has none, a name with today's date suggested.
#include <QString>

class QWidget;
class TReportExporter;

// The chosen path, or empty when the user cancelled.
QString AskExportPath(QWidget *parent, const TReportExporter &exporter, const QString &folder);
