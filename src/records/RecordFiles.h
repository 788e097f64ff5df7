#pragma once
// Record files: where a fetched record goes, how its name is made from the
// record's name and date-time, and how a listed file name reads back as the
// name and date-time shown in the list.
#include <QByteArray>
#include <QString>

class TRecvLog;

// The folder "Rec" beside the program, with a trailing '/'.
QString DownloadDir();

// RecFileName := name + "_" + date-time, with "/" and ":" turned into "-".
// The transfer passes the name and date-time of the info answer it received.
void MakeRecFileName(const QByteArray &name, const QByteArray &dateTime);
// The full path (file system bytes) of the record file for RecFileName.
QByteArray RecFilePath();
// Writes the log as the record file named RecFileName in the download
// folder, replacing an earlier file of that name only once the new one is
// whole. Throws, naming the full path, when the name cannot be a file there.
void SaveRecFile(const TRecvLog &log);

// What the list shows for one listed file name.
struct TRecRow
{
    QByteArray file;
    QByteArray dateTime;
};
TRecRow RecRowFor(const QByteArray &fileName);
