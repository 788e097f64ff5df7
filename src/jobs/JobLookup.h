#pragma once
// Which job a name given by a person means. Names are typed, and a crew
// types "northring-feeder" for "NorthRing-Feeder": the job of exactly that
// name counts first, else the one job whose name differs only by case. A
// retired job (JobAdmin.h) is never found: its name is free again.
#include <QString>

#include <optional>

class TArchiveConnection;

struct TFoundJob
{
    qint64 id = 0;
    QString name; // as the archive spells it
};

// nullopt when no job not retired is named so. Throws EAppError when
// several differ from the name only by case (archives made before such
// names were refused), naming them.
std::optional<TFoundJob> FindLiveJob(TArchiveConnection &connection, const QString &given);

// A job not retired (other than `except`) whose name equals `name` but for
// case, or exactly: the name a new or renamed job cannot take.
std::optional<QString> LiveJobNamedLike(TArchiveConnection &connection, const QString &name, qint64 except = 0);
