#pragma once
// The exporters behind MakeReportExporter.
#include "ReportExporter.h"

std::unique_ptr<TReportExporter> MakeCsvExporter();
std::unique_ptr<TReportExporter> MakeXlsxExporter();
std::unique_ptr<TReportExporter> MakePdfExporter();
