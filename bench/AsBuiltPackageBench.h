#pragma once
// The as-built package's speed and memory, for bench_asbuilt: the whole
// package of a job (a PDF per closure, the workbook, the CSV, every record
// file, the manifest) written as a zip and as a folder (target <= 2 x the
// floor, <= 60 s and <= 400 MiB of memory each), against the floor of
// copying the same record bytes from the archive to a folder, and of
// zipping that folder.
#include "ArchiveSettings.h"

#include <QString>

// Needs QGuiApplication (the PDFs). `scratch` takes the packages; they are
// removed after.
void MeasureAsBuiltPackage(const TArchiveSettings &settings, const QString &job, const QString &scratch,
                           const char *backend);
