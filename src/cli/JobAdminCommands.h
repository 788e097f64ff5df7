#pragma once
// The job sub-commands that put a job right: undoing its last action,
// renaming it, deleting (retiring) it, and changing its settings.
#include <QStringList>

// job undo NAME
int RunJobUndo(const QStringList &arguments);
// job rename OLD NEW
int RunJobRename(const QStringList &arguments);
// job delete NAME
int RunJobDelete(const QStringList &arguments);
// job set NAME [--limit-loss DB|none] [--limit-angle DEG|none] [--otdr-limit DB|none]
//              [--customer TEXT] [--reference TEXT]
//         [--customer TEXT] [--reference TEXT]
int RunJobSet(const QStringList &arguments);
