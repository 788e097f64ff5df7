#pragma once
// Program-wide variables and the small routines every part shares: the text
// routines used to take protocol lines and record file names apart, the
// integer conversion, and the settings file routines.
#include <QByteArray>
#include <QString>

// ---- Port settings ----------------------------------------------------------
extern QString CommDev;    // serial device to open, e.g. "COM1" or "/dev/ttyUSB0"
extern int CommBaud;       // baud rate to open it with
extern QString CommParity; // parity name, stored and shown, never applied

// ---- Transfer state ---------------------------------------------------------
extern int CommStep;          // which request the next "END" closes: 0 FN, 1 FI, 2 FD
extern int FileCount;         // number of records the splicer announced
extern int FileIndex;         // 1-based number of the record being fetched
extern QByteArray RecFileName; // base name of the record file being fetched

// ---- Record store -----------------------------------------------------------
extern QString RecDir; // the directory most recently given to the record list

// ---- Text routines (bytes, positions and matches exact) ---------------------
QByteArray Trim(const QByteArray &text); // drops leading/trailing bytes <= 32
QByteArray GetSubField(const QByteArray &text, const QByteArray &separator, int n);
QByteArray GetUnderlineField(const QByteArray &text, int n);
QByteArray GetKeyValue(const QByteArray &line);
QByteArray ReplaceAllStr(QByteArray text, const QByteArray &find, const QByteArray &replacement);

// Whole-number conversion: leading blanks skipped, optional sign, "$", "x" or
// "0x" for hexadecimal; anything else (trailing blanks too) or a value outside
// 32 bits throws EConvertError naming the text.
int StrToInt(const QByteArray &text);
inline int StrToInt(const QString &text) { return StrToInt(text.toUtf8()); }

// Bytes from the splicer or the disk, as shown on screen.
QString ShowText(const QByteArray &bytes);
// Counts as people read them ("1,234"), whatever the machine's language,
// and with their noun ("1 file", "3 files").
QString CountText(qint64 n);
QString Counted(qint64 n, const char *one, const char *many);
// What waits for an archive, each kind counted apart: "3 records and 2
// placements", "1 record", "2 placements"; "0 records" when nothing.
QString RecordsAndPlacements(qint64 records, qint64 placements);

// ---- Settings file "Standard.ini" --------------------------------------------
QString SettingsFilePath();
QString ReadIniStr(const QString &section, const QString &key); // at most 99 characters
// The whole value, however long (a folder or file path, say); for the
// program's later sections, whose values must not be cut.
QString ReadIniText(const QString &section, const QString &key);
void WriteIniStr(const QString &section, const QString &key, const QString &value);
