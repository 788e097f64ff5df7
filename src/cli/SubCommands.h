#pragma once
// A command made of sub-commands ("job new", "job plan", ...): its help,
// which lists them, and running the one named, with a usage error pointed
// at that sub-command's own help.
#include "Commands.h"

#include <QString>
#include <QStringList>

struct TSubCommands
{
    QString name;  // "job"
    QString about; // a sentence or two for the help
    QList<TCliCommand> commands;
};

// arguments: "fusionsplicer job", then the sub-command and its arguments.
int RunSubCommand(const TSubCommands &subs, const QStringList &arguments);
