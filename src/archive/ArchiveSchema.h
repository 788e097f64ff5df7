#pragma once
// The archive's tables, numbered by version. Opening an archive brings an
// older one up to date in place, in one transaction, and refuses one that
// a newer program made, without touching it.
#include <QString>
#include <QStringList>
#include <QVariantList>

class TArchiveConnection;
struct TArchiveEntry;

constexpr int kArchiveSchemaVersion = 10;

// The server's advisory lock that writers take for a transaction: one
// writer at a time, so each sees what the one before stored (and conflicts
// are told once, by the second to store).
constexpr qint64 kArchiveWriteLock = 5355504943;

// The version the archive holds; 0 when it holds no archive yet.
int ArchiveSchemaVersion(TArchiveConnection &connection);

// Creates or upgrades the tables to kArchiveSchemaVersion. Throws EAppError
// for a newer version, leaving the archive as it was.
void PrepareArchiveSchema(TArchiveConnection &connection);

// Brings the tables to exactly `version` (at most the current one); tests
// use it to make an archive as an earlier program left it.
void UpgradeArchiveSchema(TArchiveConnection &connection, int version);

// Column names of the 24 parameters: "fiber_type" (in record_data) holds
// the bytes received; "fiber_type_num" (in records) the value where it reads
// as a number, else "fiber_type_text" the shown text, case-folded, where it
// is not blank.
QString ArchiveParamColumn(int index);
QString ArchiveNumberColumn(int index);
QString ArchiveTextColumn(int index);

// The columns of `records` made from a record's bytes and file name (each
// "name TYPE", the type still to be given per back end), and an entry's
// values for them in the same order.
const QStringList &ArchiveDerivedColumns();
QVariantList ArchiveDerivedValues(const TArchiveEntry &entry);
// The same for the bounded keys the indexes hold (version 3 on).
const QStringList &ArchiveKeyColumns();
QVariantList ArchiveKeyValues(const TArchiveEntry &entry);
