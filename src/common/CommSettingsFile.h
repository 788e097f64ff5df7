#pragma once
// The port settings as the settings file keeps them (section "Comm"), read
// and written the same way by the window, its dialog and the command line,
// with the one default baud rate.
#include <QString>

constexpr int kDefaultBaud = 57600;

struct TStoredComm
{
    QString device;   // "CommDev" as stored; empty when not set
    QString baudText; // "Baud" as stored; empty when not set
    QString parity;   // "Parity" as stored

    // The baud rate: the default when none is stored. Throws EConvertError
    // when the stored text is not a whole number.
    int Baud() const;

    static TStoredComm Read();
    void Write() const;
};
