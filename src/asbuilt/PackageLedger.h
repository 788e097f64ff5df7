#pragma once
// The files of an as-built package that let anyone prove its matrix without
// the archive: ledger.csv, every event of the job's ledger (what the matrix
// is folded from), and package-info.txt, what the package was read from and
// when, and what the fold needs beside the records (the job's limit and
// whether it has a plan). Both written and read back here.
#include "JobSource.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

inline constexpr char kLedgerName[] = "ledger.csv";
inline constexpr char kPackageInfoName[] = "package-info.txt";

// "event,kind,closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b,record_key,
// record_file,record_name,record_datetime,action,technician,splicer,pc,
// db_user,time", then a row per event in the ledger's order: ids and keys
// in hex, the time in ISO 8601 UTC to the millisecond; through the CSV
// writer every CSV of the program uses.
QByteArray LedgerCsv(const QList<TLedgerEntry> &ledger);
// Reads it back; throws EAppError naming the line of a row that is no
// event.
QList<TLedgerEntry> ReadLedgerCsv(const QByteArray &csv);

struct TPackageInfo
{
    QString job;
    QString closure; // empty: every closure
    QString archive; // where it was read from
    qint64 readAtMs = 0;
    TAcceptanceLimit limit;
    bool planned = false;
    qint64 events = 0;
};
QByteArray PackageInfoText(const TPackageInfo &info);
// Throws EAppError naming the line that cannot be read.
TPackageInfo ReadPackageInfo(const QByteArray &text);
// "2026-12-17 23:40:12 UTC".
QString PackageTimeText(qint64 ms);
