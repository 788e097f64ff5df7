#pragma once
// Whole-file reads and writes on paths given as the bytes the file system
// uses, so names that are not valid UTF-8 (a GBK record name, say) reach the
// disk unchanged. Every failure throws EAppError naming the full path and the
// system's reason.
#include <QByteArray>
#include <QString>

// A path as the file system's bytes, from a path Qt gives us.
QByteArray NativePath(const QString &path);
// The same path for messages.
QString ShowPath(const QByteArray &path);

QByteArray ReadWholeFile(const QByteArray &path);
// At most `limit` bytes from the start of the file; `cut` tells whether the
// file held more.
QByteArray ReadFileHead(const QByteArray &path, qsizetype limit, bool *cut);

// Writes the content to a temporary file beside the target, flushes it to
// disk and renames it over the target: the target is either the old file,
// whole, or the new one, whole — never a torn mixture.
void WriteFileAtomically(const QByteArray &path, const QByteArray &content);

// Deletes one file (never a folder); false when it could not.
bool RemoveFile(const QByteArray &path);
