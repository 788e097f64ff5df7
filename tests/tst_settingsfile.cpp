// The settings file "Standard.ini": where it lives, reading and writing keys,
// files written by hand, and files that cannot be read.
#include "TestSupport.h"
#include "UAddrDef.h"

#include <QDir>
#include <QtTest>

namespace {
// Exercises WriteIniStr, ReadIniStr and ReadIniText against a file on disk. Each test builds its
// own IsolatedHome first; it then either puts raw text there with home.writeIni and reads it
// through ReadIniStr, or writes through WriteIniStr and checks both the value read back and the
// raw bytes from home.readIni. Qt Test runs a slot once for each row of the _data slot of the same
// name, so every row starts from a fresh home.
const QString kComm = QStringLiteral("Comm");
}

class TstSettingsFile : public QObject
{
    Q_OBJECT
private slots:
    void livesUnderTheConfigFolder()
    {
        IsolatedHome home;
        // Changing either name in this path would make the program pass over settings files
        // already written.
        QCOMPARE(SettingsFilePath(), home.configDir() + QStringLiteral("/FusionSplicer/Standard.ini"));
    }

    void missingFileReadsEmpty()
    {
        IsolatedHome home;
        // QString's comparison treats null and empty as equal, so this does not pin down which of
        // the two a missing file gives.
        QCOMPARE(ReadIniStr(kComm, QStringLiteral("CommDev")), QString());
        QVERIFY(!QFileInfo::exists(home.iniPath())); // reading creates nothing
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("device") << QStringLiteral("/dev/ttyUSB0");
        QTest::newRow("windows name") << QStringLiteral("COM3");
        // The literal is the nine characters \\.\COM12. The raw check in roundTrip expects these
        // backslashes in the file as they are, not doubled.
        QTest::newRow("backslash") << QStringLiteral("\\\\.\\COM12");
        QTest::newRow("comma and semicolon") << QStringLiteral("a,b;c");
        QTest::newRow("equals") << QStringLiteral("a=b");
        QTest::newRow("inner blanks") << QStringLiteral("USB Serial 1");
        QTest::newRow("non-ASCII") << QStringLiteral("端口：一");
        // A missing key reads as empty too, so reading back proves little here; it is the raw
        // check for "CommDev=" that shows the key was written.
        QTest::newRow("empty") << QString();
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        IsolatedHome home;
        WriteIniStr(kComm, QStringLiteral("CommDev"), value); // creates folder and file
        QCOMPARE(ReadIniStr(kComm, QStringLiteral("CommDev")), value);
        // Written without blanks around "=".
        QVERIFY2(home.readIni().contains("CommDev=" + value.toUtf8()), home.readIni().constData());
    }

    void writeReplacesAndKeepsTheRest()
    {
        IsolatedHome home;
        home.writeIni("; written by hand\r\n"
                      "[Other]\r\n"
                      "Colour=blue\r\n"
                      "\r\n"
                      "[Comm]\r\n"
                      "; the adapter on the left\r\n"
                      "CommDev=COM1\r\n"
                      "Baud=9600\r\n"
                      "Parity=paNone\r\n"
                      "; kept at the very end\r\n");
        // Section and key are spelled unlike the file's [Comm] and Baud, yet the write must find
        // that line and turn 9600 into 115200 in place.
        WriteIniStr(QStringLiteral("comm"), QStringLiteral("BAUD"), QStringLiteral("115200"));
        // A new key in a section that exists, then below a key whose section must be created as
        // well.
        WriteIniStr(kComm, QStringLiteral("Extra"), QStringLiteral("1"));
        WriteIniStr(QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral("v"));

        QCOMPARE(ReadIniStr(kComm, QStringLiteral("Baud")), QStringLiteral("115200"));
        QCOMPARE(ReadIniStr(kComm, QStringLiteral("CommDev")), QStringLiteral("COM1"));
        QCOMPARE(ReadIniStr(kComm, QStringLiteral("Parity")), QStringLiteral("paNone"));
        QCOMPARE(ReadIniStr(kComm, QStringLiteral("Extra")), QStringLiteral("1"));
        QCOMPARE(ReadIniStr(QStringLiteral("Other"), QStringLiteral("Colour")), QStringLiteral("blue"));
        QCOMPARE(ReadIniStr(QStringLiteral("New"), QStringLiteral("Key")), QStringLiteral("v"));
        // ReadIniStr shows neither comments nor the spelling of names, so the remaining checks
        // look at the raw bytes after all three writes.
        const QByteArray text = home.readIni();
        QVERIFY2(text.contains("; written by hand"), text.constData());
        QVERIFY2(text.contains("; the adapter on the left"), text.constData());
        QVERIFY2(text.contains("; kept at the very end"), text.constData());
        // The key keeps the spelling it had; there is only one of it.
        QCOMPARE(text.count("Baud="), 1);
        // Adding Extra must reuse the section that is there; a second [Comm] block would make this
        // 2.
        QCOMPARE(text.count("[Comm]"), 1);
        QVERIFY(!text.contains("BAUD"));
    }

    void namesIgnoreCase_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("as written") << QStringLiteral("Comm") << QStringLiteral("CommDev");
        QTest::newRow("lower") << QStringLiteral("comm") << QStringLiteral("commdev");
        QTest::newRow("upper") << QStringLiteral("COMM") << QStringLiteral("COMMDEV");
    }
    void namesIgnoreCase()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        IsolatedHome home;
        // This spelling equals none of the rows, so even "as written" passes only if case is
        // ignored for both names.
        home.writeIni("[cOMM]\nCOMMdev=COM7\n");
        QCOMPARE(ReadIniStr(section, key), QStringLiteral("COM7"));
    }

    void readsAtMost99Characters_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("expected");
        QTest::newRow("98") << 98 << 98;
        QTest::newRow("99") << 99 << 99;
        // The first length that loses anything: 100 characters are stored and 99 come back.
        QTest::newRow("100") << 100 << 99;
        QTest::newRow("500") << 500 << 99;
    }
    void readsAtMost99Characters()
    {
        QFETCH(int, length);
        QFETCH(int, expected);
        IsolatedHome home;
        QString value;
        // The letters run through the alphabet, so a cut in the wrong place shows: character 99 is
        // 'u' (98 % 26 = 20) and character 100 is 'v'.
        for (int i = 0; i < length; ++i)
            value += QLatin1Char(char('a' + i % 26));
        WriteIniStr(kComm, QStringLiteral("CommDev"), value);
        QCOMPARE(ReadIniStr(kComm, QStringLiteral("CommDev")), value.left(expected));
        // The file itself keeps the whole value, and ReadIniText gives it.
        QVERIFY(home.readIni().contains(value.toUtf8()));
        QCOMPARE(ReadIniText(kComm, QStringLiteral("CommDev")), value);
    }

    void handWrittenWindowsFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks around =") << QStringLiteral("CommDev") << QStringLiteral("\\\\.\\COM10");
        QTest::newRow("tab and trailing blank") << QStringLiteral("Baud") << QStringLiteral("19200");
        QTest::newRow("comment not a key") << QStringLiteral("Parity") << QStringLiteral("paEven");
        QTest::newRow("commented-out key") << QStringLiteral("Old") << QString();
        // The value is one string, not a list: the inner blank and the last comma must survive,
        // while blanks at the ends are trimmed.
        QTest::newRow("trailing comma kept") << QStringLiteral("List") << QStringLiteral("a, b,");
    }
    void handWrittenWindowsFile()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        IsolatedHome home;
        home.writeIni("; Port settings\r\n"
                      "\r\n"
                      "[Comm]\r\n"
                      "CommDev = \\\\.\\COM10\r\n"
                      "Baud\t=  19200 \r\n"
                      ";Old=1\r\n"
                      "# another comment\r\n"
                      "Parity =paEven\r\n"
                      "List=a, b,\r\n");
        QCOMPARE(ReadIniStr(kComm, key), expected);
    }

    void unreadableFileIsLikeMissing()
    {
        IsolatedHome home;
        // A folder where the file should be: nothing can be read from it, and
        // root cannot read it either (permissions would not show that).
        QVERIFY(QDir().mkpath(home.iniPath()));
        QCOMPARE(ReadIniStr(kComm, QStringLiteral("CommDev")), QString());
        WriteIniStr(kComm, QStringLiteral("CommDev"), QStringLiteral("COM2")); // no crash, no throw
        // The failed write must not remove the folder to make room for a file.
        QVERIFY(QFileInfo(home.iniPath()).isDir());
        // A value remembered in memory by the failed write would turn up here.
        QCOMPARE(ReadIniStr(kComm, QStringLiteral("CommDev")), QString());
    }
};

QTEST_GUILESS_MAIN(TstSettingsFile)
#include "tst_settingsfile.moc"
