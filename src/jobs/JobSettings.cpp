/*
 * Answers who splices, with which splicer and by which advance rule, from the [Job] section of the
 * settings, with fallbacks where an entry is blank. The technician falls back to the login name,
 * and the splicer to the serial number of the configured port, looked up through a short-lived
 * cache.
 */
#include "JobSettings.h"

#include "AppError.h"
#include "CommSettingsFile.h"
#include "UAddrDef.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSerialPortInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("Job");
const QString kTechnician = QStringLiteral("Technician");
const QString kSplicer = QStringLiteral("SplicerName");
const QString kAdvance = QStringLiteral("Advance");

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
    // The lock is held through the lookup too, so threads asking at the same moment wait for one
    // listing and then share its answer.
    const QMutexLocker lock(&mutex);
    // A default-made deadline has already expired, so the first call does the lookup. An empty
    // serial number is cached like any other.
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

// Accepts the short name or the full device path. An empty result means either that no such port
// is listed or that it reports no serial number.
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

QString AdvanceRuleText(AdvanceRule rule)
{
    return rule == AdvanceRule::Always ? QStringLiteral("always") : QStringLiteral("on-pass");
}

std::optional<AdvanceRule> AdvanceRuleOf(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("on-pass"))
        return AdvanceRule::OnPass;
    if (word == QLatin1String("always"))
        return AdvanceRule::Always;
    return std::nullopt;
}

AdvanceRule JobAdvance()
{
    const QString text = ReadIniText(kSection, kAdvance).trimmed();
    if (text.isEmpty())
        return AdvanceRule::OnPass;
    const std::optional<AdvanceRule> rule = AdvanceRuleOf(text);
    // A misspelt rule raises an error and does not quietly become on-pass, which would change
    // where records go.
    if (!rule)
        throw EAppError(QStringLiteral("Advance=%1 under [Job] in %2 is neither on-pass nor always.")
                            .arg(text, QDir::toNativeSeparators(SettingsFilePath())));
    return *rule;
}

namespace {

// "/dev/ttyUSB0" and "ttyUSB0" name one port; a link names what it points at.
QString CanonicalPort(const QString &port)
{
    const QString path = port.contains(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
    // canonicalFilePath is empty for a path that does not exist, so an unplugged port is still
    // compared by its plain path.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

// A name given by the caller comes first. The stored splicer name is used just for the settings'
// port, or when either port is blank; another port is known by its own serial number, so it is not
// recorded under the wrong splicer's name.
QString JobSplicerOfPort(const QString &port, const QString &given)
{
    if (!given.trimmed().isEmpty())
        return given.trimmed();
    const QString settingsPort = TStoredComm::Read().device.trimmed();
    if (port.trimmed().isEmpty() || settingsPort.isEmpty() || CanonicalPort(port) == CanonicalPort(settingsPort))
        return JobSplicer();
    return CachedPortSerialNumber(port);
}
