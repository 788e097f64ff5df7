// The 24 parameter fields of "File data" and the key=value line parser, on a
// real main window: what a line sets in CdtInfo and what the fields show.
#include "TestSupport.h"
#include "UAddrDef.h"
#include "UMain.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace {

// Every field of the record, by name, for comparing before and after.
QList<QPair<QString, QByteArray TCdtInfo::*>> RecordFields()
{
    // Name and DateTime come first because CdtParams does not hold them. The order counts:
    // parseLine() gathers changed fields in this order and compares whole lists, so its expected
    // lists put Name before any parameter.
    QList<QPair<QString, QByteArray TCdtInfo::*>> fields{{QStringLiteral("Name"), &TCdtInfo::Name},
                                                         {QStringLiteral("DateTime"), &TCdtInfo::DateTime}};
    for (const TCdtParam &param : CdtParams)
        fields.append({QLatin1String(param.field), param.member});
    return fields;
}

} // namespace

// Every test function, and every data row of one, gets its own window, home folder and error
// recorder from init(). CdtInfo is not a member here: the tests reach it as a global, so a test
// that compares record fields has to set them itself or rely on what the code under test leaves
// there.
class TstParser : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The home comes first because the window is built on its folders, and the recorder is in
        // place before the window so that it exists while the constructor runs.
        m_home = std::make_unique<IsolatedHome>();
        m_errors = std::make_unique<ErrorRecorder>();
        m_window = std::make_unique<TFrmMain>(m_home->folders());
    }
    void cleanup()
    {
        // The window goes before the messages are checked, so an error reported while it is being
        // destroyed fails the test too. Its home folder outlives it.
        m_window.reset();
        QVERIFY2(m_errors->messages.isEmpty(), qPrintable(m_errors->messages.join('\n')));
        m_errors.reset();
        m_home.reset();
    }

    // Place, caption, visibility and tab order of every field, and the key
    // that fills it: "<key>=v" fills that field alone.
    void fields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<char>("column");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("hidden");
        // The field name serves as the row's tag as well as its data, so a failure names the
        // field. Rows run 24 pixels apart from y 32 to y 296, twelve to a column, and are listed
        // in the order of the table, not by place.
        const auto row = [](const char *field, const char *label, char column, int y, bool hidden = false) {
            QTest::newRow(field) << QString::fromLatin1(field) << QString::fromLatin1(label) << column << y << hidden;
        };
        row("FiberType", "FiberType:", 'L', 32);
        row("EstimationLoss", "EstimationLoss:", 'L', 56);
        row("LeftFiberCleaveAngle", "LeftCleaveAngle:", 'L', 80);
        row("RightFiberCleaveAngle", "RightCleaveAngle:", 'L', 104);
        row("CoreOffset", "CoreOffset:", 'L', 128);
        row("CladOffset", "CladOffset:", 'L', 152);
        // Both thresholds sit on the lowest line, y 296, below the last visible field of either
        // column. They are hidden but still have a place, a caption and a key.
        row("CleaveAngleThreshold", "CleaveAngleThrsh:", 'L', 296, true);
        row("LossThreshold", "LossThreshold:", 'R', 296, true);
        row("Arc1Strength", "Arc1Strength:", 'L', 200);
        row("Arc1Time", "Arc1Time:", 'L', 224);
        row("Arc2Strength", "Arc2Strength:", 'L', 248);
        row("Arc2Time", "Arc2Time:", 'L', 272);
        row("StretchFus", "StretchFus:", 'R', 32);
        row("StretchArcStrength", "StretchArcStrgth:", 'R', 56);
        row("StretchArcTime", "StretchArcTime:", 'R', 80);
        row("StretchNum", "StretchNum:", 'R', 104);
        row("StretchWaitTime", "StretchWaitTime:", 'R', 128);
        row("PushNum", "PushNum:", 'R', 152);
        row("ArcCompensationMode", "ArcCompstnMode:", 'L', 176);
        row("ArcCompensationValue", "ArcCompstnValue:", 'R', 176);
        row("FiberIntervalSet", "FiberIntervalSet:", 'R', 200);
        row("FiberPreFusStrength", "FiberPreFusStrgth:", 'R', 224);
        row("FiberPreFusTime", "FiberPreFusTime:", 'R', 248);
        row("StretchTest", "StretchTest:", 'R', 272, true);
    }
    void fields()
    {
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(char, column);
        QFETCH(int, y);
        QFETCH(bool, hidden);
        TFrmMain &w = *m_window;
        // Fields are found by object name, "Edt" or "Lbl" plus the record's field name, so
        // renaming a widget breaks this lookup. findChild() gives null when nothing matches, hence
        // the two checks before either pointer is used.
        auto *edit = w.GrpBxInfo->findChild<QLineEdit *>(QStringLiteral("Edt") + field);
        auto *caption = w.GrpBxInfo->findChild<QLabel *>(QStringLiteral("Lbl") + field);
        QVERIFY(edit);
        QVERIFY(caption);
        QCOMPARE(caption->text(), label);
        // The right column is the left one moved by 256: captions at 16 and 272, edits at 128 and
        // 384. An edit thus starts 112 to the right of its caption.
        QCOMPARE(edit->geometry(), QRect(column == 'L' ? 128 : 384, y, 121, 21));
        QCOMPARE(caption->pos(), QPoint(column == 'L' ? 16 : 272, y));
        QVERIFY(edit->isReadOnly());
        // isVisibleTo() tells whether the widget would be seen if the window were shown, so the
        // test need not show it.
        QCOMPARE(edit->isVisibleTo(&w), !hidden);
        QCOMPARE(caption->isVisibleTo(&w), !hidden);

        ParseFileLine(field.toLatin1() + "=v", [&](int index, const QByteArray &value) { w.ShowCdtValue(index, value); });
        w.CdtFields.Flush();
        // All the edits are compared, not just the one filled: a key that also reached a second
        // field would leave "v" where an empty text is expected.
        for (QLineEdit *other : w.CdtEdits)
            QCOMPARE(other->text(), other == edit ? QStringLiteral("v") : QString());
    }

    void tabOrderFollowsTable()
    {
        QStringList order;
        QWidget *first = m_window->GrpBxInfo->findChild<QLineEdit *>(QStringLiteral("EdtFiberType"));
        QWidget *at = first;
        do {
            // The focus chain runs through other widgets of the window too; only line edits placed
            // directly in the group box are counted. Hidden edits are in the chain as well, which
            // is why the thresholds are expected in the list.
            if (qobject_cast<QLineEdit *>(at) && at->parent() == m_window->GrpBxInfo)
                order.append(at->objectName());
            // The chain is a ring, so the walk ends when it is back at the first edit, or sooner
            // once 24 have been gathered.
            at = at->nextInFocusChain();
        } while (at && at != first && order.size() < 24);
        const QStringList expected{
            "EdtFiberType", "EdtEstimationLoss", "EdtLeftFiberCleaveAngle", "EdtRightFiberCleaveAngle",
            "EdtCoreOffset", "EdtCladOffset", "EdtCleaveAngleThreshold", "EdtLossThreshold",
            "EdtArc1Strength", "EdtArc1Time", "EdtArc2Strength", "EdtArc2Time",
            "EdtStretchFus", "EdtStretchArcStrength", "EdtStretchArcTime", "EdtStretchNum",
            "EdtStretchWaitTime", "EdtPushNum", "EdtArcCompensationMode", "EdtArcCompensationValue",
            "EdtFiberIntervalSet", "EdtFiberPreFusStrength", "EdtFiberPreFusTime", "EdtStretchTest"};
        QCOMPARE(order, expected);
        // The walk stops at 24 and would not notice a 25th edit; this count does.
        QCOMPARE(m_window->GrpBxInfo->findChildren<QLineEdit *>().size(), 24);
    }

    // One line through ParseFileLine: which record fields change, which
    // display fields change, and which of those a user can see.
    void parseLine_data()
    {
        // "record" lists the changed CdtInfo fields, "shown" the changed edits and "seen" those
        // edits that are not hidden, each entry as "Field=value".
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("record");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("seen");
        const QStringList fiberSM{QStringLiteral("FiberType=SM")};
        const QStringList none;
        QTest::newRow("plain") << QByteArray("FiberType=SM") << fiberSM << fiberSM << fiberSM;
        QTest::newRow("blanks trimmed") << QByteArray(" FiberType=  SM ") << fiberSM << fiberSM << fiberSM;
        QTest::newRow("key inside the line") << QByteArray("xxFiberType=SM") << fiberSM << fiberSM << fiberSM;
        // The "=" is part of the key that is looked for, so a blank before it means no match, and
        // neither does a key in another case.
        QTest::newRow("blank before =") << QByteArray("FiberType =SM") << none << none << none;
        QTest::newRow("other case") << QByteArray("fibertype=SM") << none << none << none;
        // Both keys occur in the line, and both get what follows the first "=", not what follows
        // their own: "Arc2Time=5".
        const QStringList arcs{QStringLiteral("Arc1Time=Arc2Time=5"), QStringLiteral("Arc2Time=Arc2Time=5")};
        QTest::newRow("two keys") << QByteArray("Arc1Time=Arc2Time=5") << arcs << arcs << arcs;
        QTest::newRow("= in the value") << QByteArray("Name=A=B") << QStringList{QStringLiteral("Name=A=B")} << none
                                        << none;
        // An empty value still counts as a change: it replaces "old" with nothing, whereas a line
        // without a known key leaves "old" standing.
        QTest::newRow("empty value") << QByteArray("Name=") << QStringList{QStringLiteral("Name=")} << none << none;
        QTest::newRow("date-time alone") << QByteArray("DateTime=2014/03/07 10:22:31")
                                         << QStringList{QStringLiteral("DateTime=2014/03/07 10:22:31")} << none << none;
        // The same rule with a name in front: FiberType is given "x FiberType=SM", all that
        // follows the "=" of Name.
        QTest::newRow("name and parameter") << QByteArray("Name=x FiberType=SM")
                                            << QStringList{QStringLiteral("Name=x FiberType=SM"),
                                                           QStringLiteral("FiberType=x FiberType=SM")}
                                            << QStringList{QStringLiteral("FiberType=x FiberType=SM")}
                                            << QStringList{QStringLiteral("FiberType=x FiberType=SM")};
        const QStringList threshold{QStringLiteral("CleaveAngleThreshold=0.5")};
        QTest::newRow("hidden key") << QByteArray("CleaveAngleThreshold=0.5") << threshold << threshold << none;
        QTest::newRow("no =") << QByteArray("FiberType SM") << none << none << none;
        QTest::newRow("count line") << QByteArray("FileNum=3") << none << none << none;
        QTest::newRow("END") << QByteArray("END") << none << none << none;
        QTest::newRow("GBK value") << QByteArray("FiberType=\xb9\xe2\xcf\xcb")
                                   << QStringList{QStringLiteral("FiberType=光纤")}
                                   << QStringList{QStringLiteral("FiberType=光纤")}
                                   << QStringList{QStringLiteral("FiberType=光纤")};
    }
    void parseLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, record);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, seen);
        TFrmMain &w = *m_window;
        const auto fields = RecordFields();
        // "old" marks what the line did not touch. Starting from empty fields would hide a value
        // set to empty.
        for (const auto &field : fields)
            CdtInfo.*field.second = "old";
        // No Flush() comes between these values and the parse, so a field may be given two values
        // before one Flush(), and the later one must be the one shown.
        for (int i = 0; i < kCdtParamCount; ++i)
            w.ShowCdtValue(i, "old");

        ParseFileLine(line, [&](int index, const QByteArray &value) { w.ShowCdtValue(index, value); });
        w.CdtFields.Flush();

        QStringList changedRecord, changedShown, changedSeen;
        for (const auto &field : fields)
            if (CdtInfo.*field.second != "old")
                changedRecord.append(field.first + '=' + ShowText(CdtInfo.*field.second));
        for (QLineEdit *edit : w.CdtEdits) {
            if (edit->text() == QStringLiteral("old"))
                continue;
            // mid(3) drops the "Edt" of the object name: "EdtFiberType" gives "FiberType", the
            // name used in the expected lists.
            const QString entry = edit->objectName().mid(3) + '=' + edit->text();
            changedShown.append(entry);
            if (edit->isVisibleTo(&w))
                changedSeen.append(entry);
        }
        QCOMPARE(changedRecord, record);
        QCOMPARE(changedShown, shown);
        QCOMPARE(changedSeen, seen);
    }

    // A received line goes through ParseNameDateTime then ParseCdtParams:
    // the name keys never touch a display field.
    void nameKeysOnlyFillTheRecord()
    {
        // Name takes the rest of the line, the text of a parameter included, and FiberType stays
        // empty: this parser leaves parameters alone.
        ParseNameDateTime("Name=7 FiberType=SM");
        QCOMPARE(CdtInfo.Name, QByteArray("7 FiberType=SM"));
        QCOMPARE(CdtInfo.FiberType, QByteArray());
        int shown = 0;
        // The other half of the pair: given a name line, it calls back for no field and leaves
        // Name as the call above set it.
        ParseCdtParams("Name=7", [&](int, const QByteArray &) { ++shown; });
        QCOMPARE(shown, 0);
        QCOMPARE(CdtInfo.Name, QByteArray("7 FiberType=SM"));
    }

    void clearCdtEditsKeepsTheRecord()
    {
        TFrmMain &w = *m_window;
        // A table key ends in its "=", so key plus "x" is a complete line, and each parameter is
        // filled through its own key.
        for (const TCdtParam &param : CdtParams)
            ParseFileLine(QByteArray(param.key) + "x", [&](int index, const QByteArray &value) {
                w.ShowCdtValue(index, value);
            });
        w.CdtFields.Flush();
        QCOMPARE(w.CdtEdits[0]->text(), QStringLiteral("x"));
        // Only the display is emptied; the loop at the end finds "x" still in every parameter of
        // the record.
        w.ClearCdtEdits();
        w.CdtFields.Flush();
        for (QLineEdit *edit : w.CdtEdits)
            QCOMPARE(edit->text(), QString()); // hidden ones included
        for (const TCdtParam &param : CdtParams)
            QCOMPARE(CdtInfo.*param.member, QByteArray("x"));
    }

private:
    // Members are destroyed in reverse order, so here too the window would go before the recorder
    // and the home it uses.
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<ErrorRecorder> m_errors;
    std::unique_ptr<TFrmMain> m_window;
};

// The tests build real widgets, which need the QApplication that QTEST_MAIN sets up.
QTEST_MAIN(TstParser)
#include "tst_parser.moc"
