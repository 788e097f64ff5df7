#pragma once
// The job sub-commands that describe a job's cables and closures, and take
// out a closure or tray that holds nothing.
#include <QStringList>

// job cables NAME FILE.csv
int RunJobCables(const QStringList &arguments);
// job closures NAME FILE.csv
int RunJobClosures(const QStringList &arguments);
// job cable NAME CABLE [--fibres N] [--per-tube N] [--colours ...] [--type TEXT] [--maker TEXT]
int RunJobCable(const QStringList &arguments);
// job closure NAME CLOSURE [--location TEXT] [--lat DEG --lon DEG] [--make TEXT] [--model TEXT]
//   [--distance M|none] [--delete]
int RunJobClosure(const QStringList &arguments);
// job tray NAME CLOSURE TRAY --delete
int RunJobTray(const QStringList &arguments);
