/*
 * Turns the "Archive" section of the settings file into a TArchiveSettings and back, and words
 * those settings for messages. Load does not throw over a bad back end, port or TLS mode: it
 * collects a complaint for each in problem and still returns usable fields. Check turns a
 * non-empty problem into an EAppError, so code that needs the archive itself calls it after Load.
 * Save writes the fields back under the same keys, but not problem.
 */
#include "ArchiveSettings.h"

#include "AppError.h"
#include "UAddrDef.h"

#include <QStandardPaths>
#include <QStringList>

namespace {

const QString kSection = QStringLiteral("Archive");
const QString kKeyEnabled = QStringLiteral("Enabled");
const QString kKeyBackend = QStringLiteral("Backend");
const QString kKeySqliteFile = QStringLiteral("SqliteFile");
const QString kKeyHost = QStringLiteral("Host");
const QString kKeyPort = QStringLiteral("Port");
const QString kKeyDatabase = QStringLiteral("Database");
const QString kKeyUser = QStringLiteral("User");
const QString kKeySslMode = QStringLiteral("SslMode");

// Load compares with these words and Save writes them, so changing one would make existing
// settings files name an unknown back end.
const QString kSqlite = QStringLiteral("sqlite");
const QString kPostgreSql = QStringLiteral("postgresql");

// For Port and 70000 this gives "Port=70000 in section [Archive] of" and the settings file's path.
QString Where(const QString &key, const QString &value)
{
    return QStringLiteral("%1=%2 in section [%3] of %4").arg(key, value, kSection, SettingsFilePath());
}

} // namespace

const QStringList &SslModes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"),
                                   QStringLiteral("prefer"),  QStringLiteral("require"),
                                   QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

QString DefaultArchiveFile()
{
    // Like the settings file: named for the program, not for whichever of
    // its executables runs, so the window and the command line share it.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/FusionSplicer/archive.sqlite");
}

TArchiveSettings TArchiveSettings::Load()
{
    TArchiveSettings s;
    const QString enabled = ReadIniText(kSection, kKeyEnabled).trimmed().toLower();
    // Only these four words switch the archive off; a missing key or other text leaves it on.
    s.enabled = !(enabled == QLatin1String("0") || enabled == QLatin1String("false")
                  || enabled == QLatin1String("no") || enabled == QLatin1String("off"));

    QStringList problems;
    const QString backend = ReadIniText(kSection, kKeyBackend).trimmed();
    // An empty value fails both tests and keeps SQLite. "postgres" matches neither name, so it
    // ends as PostgreSql with a complaint.
    if (backend.compare(kPostgreSql, Qt::CaseInsensitive) == 0) {
        s.backend = ArchiveBackend::PostgreSql;
    } else if (!backend.isEmpty() && backend.compare(kSqlite, Qt::CaseInsensitive) != 0) {
        s.backend = ArchiveBackend::PostgreSql;
        problems << QStringLiteral("The archive back end %1 is neither \"sqlite\" nor \"postgresql\".")
                        .arg(Where(kKeyBackend, backend));
    }

    s.sqliteFile = ReadIniText(kSection, kKeySqliteFile).trimmed();
    s.host = ReadIniText(kSection, kKeyHost).trimmed();
    s.database = ReadIniText(kSection, kKeyDatabase).trimmed();
    s.user = ReadIniText(kSection, kKeyUser).trimmed();

    const QString port = ReadIniText(kSection, kKeyPort).trimmed();
    // An empty port keeps 5432 without a complaint; "0", "70000" and "54x" keep it too, but each
    // adds one.
    if (!port.isEmpty()) {
        bool ok = false;
        const int value = port.toInt(&ok);
        if (!ok || value < 1 || value > 65535)
            problems << QStringLiteral("The archive server port %1 is not a port number (1 to 65535).")
                            .arg(Where(kKeyPort, port));
        else
            s.port = value;
    }
    // Lower-cased because contains() minds case: "Verify-Full" is accepted and kept as
    // "verify-full".
    const QString sslMode = ReadIniText(kSection, kKeySslMode).trimmed().toLower();
    if (!sslMode.isEmpty()) {
        if (!SslModes().contains(sslMode))
            problems << QStringLiteral("The archive TLS mode %1 is not one of %2.")
                            .arg(Where(kKeySslMode, sslMode), SslModes().join(QStringLiteral(", ")));
        else
            s.sslMode = sslMode;
    }
    // One complaint a line, so several bad keys are reported together; with none, the join is
    // empty, which Check lets pass.
    s.problem = problems.join(QLatin1Char('\n'));
    return s;
}

void TArchiveSettings::Check() const
{
    if (!problem.isEmpty())
        throw EAppError(problem);
}

void TArchiveSettings::Save() const
{
    WriteIniStr(kSection, kKeyEnabled, enabled ? QStringLiteral("1") : QStringLiteral("0"));
    WriteIniStr(kSection, kKeyBackend, backend == ArchiveBackend::PostgreSql ? kPostgreSql : kSqlite);
    // An empty path is written as empty, not as the default's full path, so the section does not
    // pin the default location.
    WriteIniStr(kSection, kKeySqliteFile, sqliteFile);
    WriteIniStr(kSection, kKeyHost, host);
    WriteIniStr(kSection, kKeyPort, QString::number(port));
    WriteIniStr(kSection, kKeyDatabase, database);
    WriteIniStr(kSection, kKeyUser, user);
    WriteIniStr(kSection, kKeySslMode, sslMode);
}

QString TArchiveSettings::LocalFile() const
{
    return sqliteFile.isEmpty() ? DefaultArchiveFile() : sqliteFile;
}

QString TArchiveSettings::Describe() const
{
    if (backend == ArchiveBackend::Sqlite)
        return QStringLiteral("the archive file %1").arg(LocalFile());
    // With no host or user and the database "splices", the text is: the archive database "splices"
    // on the local server:5432.
    const QString host = this->host.isEmpty() ? QStringLiteral("the local server") : this->host;
    QString text = QStringLiteral("the archive database \"%1\" on %2:%3")
                       .arg(database.isEmpty() ? QStringLiteral("(default)") : database, host)
                       .arg(port);
    if (!user.isEmpty())
        text += QStringLiteral(" as user \"%1\"").arg(user);
    return text;
}
