#pragma once
// The job sub-commands for the customer's acceptance of closures: giving a
// verdict and listing them.
#include <QStringList>

// job accept NAME --closure C --verdict accepted|rejected [--comment TEXT]
int RunJobAccept(const QStringList &arguments);
// job acceptance NAME [--all]
int RunJobAcceptance(const QStringList &arguments);
