#include "JobSettings.h"

#include "CommSettingsFile.h"
#include "UAddrDef.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSerialPortInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("Job");
const QString kTechnician = QStringLiteral("Technician");
const QString kSplicer = QStringLiteral("SplicerName");

// Listing the ports asks udev about every device; every placement names
// the splicer, so the answer is kept for a few seconds (long enough for a
// transfer's burst of records, short enough to follow a splicer swapped on
// the same port).
QString CachedPortSerialNumber(const QString &device)
{
    static QMutex mutex;
    static QString cachedDevice;
    static QString cachedSerial;
    static QDeadlineTimer fresh;
    const QMutexLocker lock(&mutex);
    if (device != cachedDevice || fresh.hasExpired()) {
        cachedSerial = PortSerialNumber(device);
        cachedDevice = device;
        fresh.setRemainingTime(5000);
    }
    return cachedSerial;
}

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

QString PortSerialNumber(const QString &device)
{
    const QString wanted = device.trimmed();
    if (wanted.isEmpty())
        return {};
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        if (port.portName() == wanted || port.systemLocation() == wanted)
            return port.serialNumber().trimmed();
    return {};
}

QString JobSplicer()
{
    const QString name = ReadIniText(kSection, kSplicer).trimmed();
    return name.isEmpty() ? CachedPortSerialNumber(TStoredComm::Read().device) : name;
}

void SaveJobSplicer(const QString &name)
{
    WriteIniStr(kSection, kSplicer, name.trimmed());
}
