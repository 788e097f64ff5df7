#include "JobSettings.h"

#include "UAddrDef.h"

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("Job");
const QString kTechnician = QStringLiteral("Technician");

} // namespace

QString LoginName()
{
    for (const char *variable : {"USER", "LOGNAME", "USERNAME"}) {
        const QString name = qEnvironmentVariable(variable).trimmed();
        if (!name.isEmpty())
            return name;
    }
    if (const passwd *entry = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("unknown");
}

QString JobTechnician()
{
    const QString name = ReadIniText(kSection, kTechnician).trimmed();
    return name.isEmpty() ? LoginName() : name;
}

void SaveJobTechnician(const QString &name)
{
    WriteIniStr(kSection, kTechnician, name.trimmed());
}
