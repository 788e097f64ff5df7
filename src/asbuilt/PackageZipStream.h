#pragma once
// A folder sent as a zip while the zip is made: the bytes go out through a
// callback as they are produced (libarchive's streaming zip writer, sizes
// and checksums after each file's data), so no zip file is written and the
// zip is never whole in memory, however large the folder.
#include <QString>

#include <cstddef>
#include <functional>

// Called with each piece of the zip in order; false when the bytes cannot
// go on (the client went away), which ends the zip there.
using TZipSink = std::function<bool(const char *data, size_t size)>;

// Writes every file and subfolder under `folder` as zip entries, each
// folder before what it holds and names in sorted order, with the files'
// modification times and permissions. Entries are named relative to
// `folder`, under `rootName/` when that is not empty; all deflated.
// Returns false when `write` refused bytes (nothing more is written);
// throws EAppError naming the file that cannot be read.
bool StreamFolderAsZip(const QString &folder, const QString &rootName, const TZipSink &write);
