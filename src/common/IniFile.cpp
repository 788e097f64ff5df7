// The settings file routines. The whole file is loaded and saved each time, so
// sections, keys and comment lines that this program does not know about stay
// as they were; a file that cannot be read counts as an empty one.
#include "UAddrDef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <SimpleIni.h>

#include <string>

namespace {

const char kAppFolder[] = "FusionSplicer";
const char kFileName[] = "Standard.ini";
constexpr int kReadBufferSize = 100; // so at most 99 characters come back

// The comment lines after the file's last section or key. The library ties
// a comment to the entry that follows it and so drops these on saving; they
// are put back at the end.
QByteArray TrailingComments(const QByteArray &data)
{
    const QList<QByteArray> lines = data.split('\n');
    qsizetype first = lines.size();
    bool anyComment = false;
    while (first > 0) {
        const QByteArray line = lines.at(first - 1).trimmed();
        if (line.startsWith(';') || line.startsWith('#'))
            anyComment = true;
        else if (!line.isEmpty())
            break;
        --first;
    }
    // A file of nothing but comments keeps them as its heading.
    if (first == 0 || !anyComment)
        return {};
    QByteArray block;
    for (qsizetype i = first; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.startsWith(';') || line.startsWith('#'))
            block += lines.at(i).chopped(lines.at(i).endsWith('\r') ? 1 : 0) + '\n';
    }
    return block;
}

// CSimpleIniA compares section and key names without regard to case and
// keeps values as the bytes they are. Returns false when a file is there but
// cannot be read (a folder in its place, no permission); the settings then
// stay empty, as for a missing file.
bool LoadIni(CSimpleIniA &ini, const QString &path, QByteArray *trailingComments = nullptr)
{
    ini.SetSpaces(false);
    QFile file(path);
    if (!file.exists())
        return true;
    // The file is read here rather than by the library, which would take a
    // folder for a file of absurd size.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    if (trailingComments)
        *trailingComments = TrailingComments(data);
    return ini.LoadData(data.constData(), static_cast<size_t>(data.size())) >= 0;
}

} // namespace

QString SettingsFilePath()
{
    // Equal to AppConfigLocation for a program named "FusionSplicer", but
    // independent of the running program's name, so every program of the
    // project (tests included) reaches the same file.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QLatin1Char('/') + QLatin1String(kAppFolder) + QLatin1Char('/') + QLatin1String(kFileName);
}

QString ReadIniStr(const QString &section, const QString &key)
{
    return ReadIniText(section, key).left(kReadBufferSize - 1);
}

QString ReadIniText(const QString &section, const QString &key)
{
    CSimpleIniA ini;
    LoadIni(ini, SettingsFilePath());
    const char *value = ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), "");
    return QString::fromUtf8(value);
}

void WriteIniStr(const QString &section, const QString &key, const QString &value)
{
    const QString path = SettingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    CSimpleIniA ini;
    // Saving what could not be read would throw the rest of the file away.
    QByteArray trailingComments;
    if (!LoadIni(ini, path, &trailingComments))
        return;
    ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(), value.toUtf8().constData());
    std::string text;
    if (ini.Save(text, /*addSignature=*/false) < 0)
        return;
    text.append(trailingComments.constData(), static_cast<size_t>(trailingComments.size()));
    // Written aside and renamed into place, so a failed write leaves the old
    // file whole.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.commit();
    }
}
