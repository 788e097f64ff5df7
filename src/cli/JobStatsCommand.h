#pragma once
// fusionsplicer job stats: the figures a job's crews are run by, per
// technician, splicer, day or closure.
#include <QStringList>

int RunJobStats(const QStringList &arguments);
