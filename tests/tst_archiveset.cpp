// The "Archive set" dialog on real widgets: it shows what "Standard.ini"
// holds, OK stores what it shows (never a password), Cancel stores nothing,
// and "Test connection" says plainly what failed without freezing it.
#include "TestSupport.h"
#include "UArchiveSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

// Builds the real TFrmArchiveSet, works it through its own widgets and reads the outcome from
// those widgets, the ini file or the recorded errors. Qt Test runs the private slots as tests,
// except the one ending in _data, which supplies rows to its namesake. Every test makes an
// IsolatedHome first and writes any ini text before the dialog is constructed, because the fields
// are checked straight after construction with no separate load call. No settings are carried from
// one test to another through member variables.
class TstArchiveSet : public QObject
{
    Q_OBJECT
private slots:
    void showsStoredSettings()
    {
        IsolatedHome home;
        home.writeIni("[Archive]\nEnabled=0\nBackend=postgresql\nHost=db.example.com\nPort=6543\n"
                      "Database=splices\nUser=crew\nSslMode=verify-full\n");
        TFrmArchiveSet dialog;
        QVERIFY(!dialog.ChkBxEnabled->isChecked());
        QVERIFY(dialog.RbPostgres->isChecked());
        QCOMPARE(dialog.EdtHost->text(), QStringLiteral("db.example.com"));
        QCOMPARE(dialog.SpnPort->value(), 6543);
        QCOMPARE(dialog.EdtDatabase->text(), QStringLiteral("splices"));
        QCOMPARE(dialog.EdtUser->text(), QStringLiteral("crew"));
        QCOMPARE(dialog.CbBxSslMode->currentText(), QStringLiteral("verify-full"));
        QVERIFY(!dialog.GrpBxWhere->isEnabled()); // archive off
        // The order matters: Qt reports a widget inside a disabled parent as disabled, so the
        // difference between the two back ends can show only once the archive is switched on.
        dialog.ChkBxEnabled->setChecked(true);
        QVERIFY(dialog.EdtHost->isEnabled());
        QVERIFY(!dialog.EdtSqliteFile->isEnabled());
        QVERIFY(dialog.LblPassword->text().contains(QLatin1String("~/.pgpass")));
    }

    void defaultsOnFirstStart()
    {
        IsolatedHome home;
        TFrmArchiveSet dialog;
        QVERIFY(dialog.ChkBxEnabled->isChecked());
        QVERIFY(dialog.RbSqlite->isChecked());
        QVERIFY(dialog.EdtSqliteFile->text().isEmpty()); // the default file, shown as the placeholder
        QVERIFY(dialog.EdtSqliteFile->placeholderText().endsWith(QLatin1String("FusionSplicer/archive.sqlite")));
        QVERIFY(!dialog.EdtHost->isEnabled());
        QCOMPARE(dialog.SpnPort->value(), 5432);
        QCOMPARE(dialog.CbBxSslMode->currentText(), QStringLiteral("prefer"));
    }

    void okStoresCancelDoesNot()
    {
        IsolatedHome home;
        home.writeIni("[Comm]\nCommDev=COM3\n");
        // Kept as raw bytes, so a rewrite that merely reorders lines or adds a default would also
        // fail the comparison below.
        const QByteArray before = home.readIni();
        {
            // The inner scope destroys this dialog before the file is compared, so a write made
            // during destruction would be noticed as well.
            TFrmArchiveSet dialog;
            dialog.RbPostgres->setChecked(true);
            dialog.EdtHost->setText(QStringLiteral("10.0.0.5"));
            dialog.BitBtnCancel->click();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        {
            // Closing the window without pressing a button must also leave the file as it was.
            TFrmArchiveSet dialog;
            dialog.EdtHost->setText(QStringLiteral("10.0.0.5"));
            dialog.close();
        }
        QCOMPARE(home.readIni(), before);

        TFrmArchiveSet dialog;
        dialog.RbPostgres->setChecked(true);
        dialog.EdtHost->setText(QStringLiteral(" 10.0.0.5 "));
        dialog.SpnPort->setValue(5433);
        dialog.EdtDatabase->setText(QStringLiteral("splices"));
        dialog.EdtUser->setText(QStringLiteral("crew"));
        dialog.CbBxSslMode->setCurrentText(QStringLiteral("require"));
        dialog.BitBtnOk->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const TArchiveSettings stored = TArchiveSettings::Load();
        // Neither the ini nor this test sets the archive switch, so this is the default surviving
        // a store.
        QVERIFY(stored.enabled);
        QCOMPARE(stored.backend, ArchiveBackend::PostgreSql);
        QCOMPARE(stored.host, QStringLiteral("10.0.0.5"));
        QCOMPARE(stored.port, 5433);
        QCOMPARE(stored.database, QStringLiteral("splices"));
        QCOMPARE(stored.user, QStringLiteral("crew"));
        QCOMPARE(stored.sslMode, QStringLiteral("require"));
        const QByteArray ini = home.readIni();
        // Storing the archive settings must keep entries of other sections.
        QVERIFY(ini.contains("CommDev=COM3"));
        // Lower-casing first makes the check catch the word in any spelling of a key, such as
        // "Password".
        QVERIFY(!ini.toLower().contains("password"));
    }

    // A stored value the program cannot use is shown as an error naming it;
    // the dialog still opens.
    void unusableStoredValue_data()
    {
        // The column types have to match those named in QFETCH below.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("named");
        QTest::newRow("port") << QByteArray("[Archive]\nPort=54x32\n") << QStringLiteral("Port=54x32");
        // 70000 parses as a number but lies above 65535, the highest TCP port, whereas 54x32 is no
        // number at all.
        QTest::newRow("port range") << QByteArray("[Archive]\nPort=70000\n") << QStringLiteral("Port=70000");
        QTest::newRow("tls mode") << QByteArray("[Archive]\nSslMode=sometimes\n") << QStringLiteral("SslMode=sometimes");
        QTest::newRow("back end") << QByteArray("[Archive]\nBackend=oracle\n") << QStringLiteral("Backend=oracle");
    }
    void unusableStoredValue()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, named);
        IsolatedHome home;
        home.writeIni(ini);
        // Has to exist before the dialog, since the error is expected during construction.
        ErrorRecorder errors;
        TFrmArchiveSet dialog;
        // A failed QCOMPARE leaves the function, so constFirst() below is never called on an empty
        // list.
        QCOMPARE(errors.messages.size(), 1);
        QVERIFY2(errors.messages.constFirst().contains(named), qPrintable(errors.messages.constFirst()));
        QVERIFY(errors.messages.constFirst().contains(home.iniPath()));
        // One bad value does not switch the archive off; Enabled is absent here and keeps its
        // default.
        QVERIFY(dialog.ChkBxEnabled->isChecked());
    }

    void testConnectionSaysWhatFailed()
    {
        IsolatedHome home;
        QTemporaryDir dir;
        TFrmArchiveSet dialog;
        // A server that is not there (no socket in this folder).
        dialog.RbPostgres->setChecked(true);
        // filePath() only composes a name and creates nothing, so the folder named here does not
        // exist.
        dialog.EdtHost->setText(dir.filePath(QStringLiteral("nobody-listens")));
        dialog.EdtDatabase->setText(QStringLiteral("splices"));
        dialog.BitBtnTest->click();
        QVERIFY(!dialog.BitBtnTest->isEnabled()); // running, and the dialog still answers
        // The button becoming enabled again marks the end of the attempt; the label is read only
        // after that, or it could still hold earlier text.
        QVERIFY(WaitUntil([&] { return dialog.BitBtnTest->isEnabled(); }, 15000));
        QString text = dialog.LblTestResult->text();
        QVERIFY2(text.startsWith(QLatin1String("Failed.")) && text.contains(QLatin1String("\"splices\""))
                     && text.contains(QLatin1String("nobody-listens")),
                 qPrintable(text));

        // A file on this PC: made on first use, then found.
        dialog.RbSqlite->setChecked(true);
        dialog.EdtSqliteFile->setText(dir.filePath(QStringLiteral("a.sqlite")));
        dialog.BitBtnTest->click();
        QVERIFY(WaitUntil([&] { return dialog.BitBtnTest->isEnabled(); }));
        text = dialog.LblTestResult->text();
        QVERIFY2(text.startsWith(QLatin1String("No archive yet: the archive file ")), qPrintable(text));
        // SQLite normally creates a missing file when it opens one for writing, so a plain trial
        // open could leave an empty archive behind.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a.sqlite")))); // testing made nothing

        // The path exists but cannot be a database file, so the answer must be a failure and not
        // "No archive yet".
        dialog.EdtSqliteFile->setText(dir.path()); // a folder
        dialog.BitBtnTest->click();
        QVERIFY(WaitUntil([&] { return dialog.BitBtnTest->isEnabled(); }));
        text = dialog.LblTestResult->text();
        QVERIFY2(text.startsWith(QLatin1String("Failed.")) && text.contains(QLatin1String("folder")), qPrintable(text));
    }
};

// Supplies main() with the application object that widgets need before they can be constructed.
QTEST_MAIN(TstArchiveSet)
#include "tst_archiveset.moc"
