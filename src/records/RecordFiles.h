#pragma once
// Record files: where a fetched record goes, how its name is made from the
// record's name and date-time, and how a listed file name reads back as the
// name and date-time shown in the list.
#include <QByteArray>
#include <QString>

class TRecvLog;

// RecFileName := name + "_" + date-time, with "/" and ":" turned into "-".
// The transfer passes the name and date-time of the info answer it received.
void MakeRecFileName(const QByteArray &name, const QByteArray &dateTime);
// The full path (file system bytes) of the record file for RecFileName in
// the download folder.
QByteArray RecFilePath(const QString &downloadDir);
// Writes the log as the record file named RecFileName in the download
// folder, replacing an earlier file of that name only once the new one is
// whole, and returns the file's name (without the folder). Throws, naming
// the full path, when the name cannot be a file there.
QByteArray SaveRecFile(const QString &downloadDir, const TRecvLog &log);

// Whether the record file at the path is there and whole: it ends with a line
// that holds "END" (the data answer's last line), followed by CR LF. A file
// that is missing, cannot be read or ends any other way is not.
bool RecordFileComplete(const QByteArray &path);

// What the list shows for one listed file name.
struct TRecRow
{
    QByteArray file;
    QByteArray dateTime;
};
TRecRow RecRowFor(const QByteArray &fileName);
