#pragma once
// What the steps of the archive's schema share, for steps kept in files of
// their own (ArchiveSchema.cpp runs them in order).
#include <QString>

class TArchiveConnection;

// `sql` with the column types named by role ({ID}, {BYTES}, {INT64},
// {REAL}) as the connection's back end spells them.
QString ArchiveTyped(const TArchiveConnection &connection, QString sql);

// The parts of version 8.
void CreateVersion8Placing(TArchiveConnection &connection);
void CreateVersion8JobAdmin(TArchiveConnection &connection);
void CreateVersion8Descriptions(TArchiveConnection &connection);

// The parts of version 9.
void CreateVersion9Cover(TArchiveConnection &connection);
void CreateVersion9Links(TArchiveConnection &connection);
void CreateVersion9CableEnds(TArchiveConnection &connection);
void CreateVersion9Photos(TArchiveConnection &connection);

// The parts of version 10.
void CreateVersion10Acceptance(TArchiveConnection &connection);
void CreateVersion10Web(TArchiveConnection &connection);
