// The settings file routines. The whole file is loaded and saved each time, so
// sections, keys and comment lines that this program does not know about stay
// as they were; a file that cannot be read counts as an empty one.
#include "UAddrDef.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <SimpleIni.h>

namespace {

const char kAppFolder[] = "FusionSplicer";
const char kFileName[] = "Standard.ini";
constexpr int kReadBufferSize = 100; // so at most 99 characters come back

// CSimpleIniA compares section and key names without regard to case.
void LoadIni(CSimpleIniA &ini, const QString &path)
{
    ini.SetSpaces(false);
    ini.LoadFile(QFile::encodeName(path).constData()); // missing/unreadable: stays empty
}

} // namespace

QString SettingsFilePath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QLatin1Char('/') + QLatin1String(kAppFolder) + QLatin1Char('/') + QLatin1String(kFileName);
}

QString ReadIniStr(const QString &section, const QString &key)
{
    CSimpleIniA ini;
    LoadIni(ini, SettingsFilePath());
    const char *value = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), "");
    return QString::fromUtf8(QByteArray(value).left(kReadBufferSize - 1));
}

void WriteIniStr(const QString &section, const QString &key, const QString &value)
{
    const QString path = SettingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    CSimpleIniA ini;
    LoadIni(ini, path);
    ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(), value.toUtf8().constData());
    ini.SaveFile(QFile::encodeName(path).constData(), /*addSignature=*/false);
}
