// fusionsplicer export: the records table's exports without the window.
#include "Commands.h"

#include "CliSupport.h"

bool WantsGuiApplication(const QStringList &)
{
    return false;
}

int RunExport(const QStringList &)
{
    throw EAppError(QStringLiteral("export is not built yet"));
}
