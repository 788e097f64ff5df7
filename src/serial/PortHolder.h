#pragma once
// Who holds a serial device that would not open: the window and a nightly
// script share one port, and "Permission error while locking the device"
// does not tell a crew which program to close. Looked up only once an open
// has failed.
#include <QString>

#include <optional>

struct TPortHolder
{
    qint64 pid = 0;
    QString program; // empty when the system does not tell it

    // "process 4242 (fusionsplicer)", or "process 4242".
    QString Text() const;
};

// The live process holding the device (a path, as QSerialPort is given it):
// first the lock file QSerialPort writes (LCK.. in the first usable lock
// folder), then, on Linux, any other process with the device open as seen
// in /proc. None on systems without either (Windows), or when no holder can
// be seen (another user's process, to an unprivileged user).
std::optional<TPortHolder> FindPortHolder(const QString &device);

// The lock file QSerialPort takes for the device, whether or not it exists;
// empty where there is none (Windows) or no lock folder can be used.
QString PortLockFilePath(const QString &device);
