#pragma once
// The section [Job] of the settings file: who splices at this PC, named in
// every placement.
#include <QString>

// "Technician" under [Job]; the login name when it is not set.
QString JobTechnician();
void SaveJobTechnician(const QString &name);
// The login name of the user running the program.
QString LoginName();
