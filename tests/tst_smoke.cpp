// Start-up of the whole window in an isolated home.
#include "TestSupport.h"
#include "UMain.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

// Builds the main window in an IsolatedHome without writing settings, after creating the
// ErrorRecorder, then checks the title, the memo's start-up text, that the record folder exists
// and that no message was recorded.
class TstSmoke : public QObject
{
    Q_OBJECT
private slots:
    void startsWithoutSettings()
    {
        IsolatedHome home;
        ErrorRecorder errors;
        TFrmMain window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Fusion Splicer"));
        QCOMPARE(window.findChild<QPlainTextEdit *>("MemoTmp")->toPlainText(), QStringLiteral("Can not open com"));
        QVERIFY(QFileInfo(home.recDir()).isDir());
        QVERIFY(errors.messages.isEmpty());
    }
};

QTEST_MAIN(TstSmoke)
#include "tst_smoke.moc"
