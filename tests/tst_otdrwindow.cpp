// The OTDR trace window, a real widget offscreen: a trace opened from a file
// or through Open(&O)..., its header and event list, the trace drawn with
// its events marked, zoom and pan by wheel, drag and keys, and a file that
// cannot be read.
#include "OtdrTestSupport.h"
#include "TFrmOtdrTrace.h"
#include "TestSupport.h"
#include "TraceView.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Texts come in the order of the rows, top to bottom. The cells of the column must all hold an
// item, because the text is read straight from it.
QStringList Column(const QTableWidget &table, int column)
{
    QStringList texts;
    for (int row = 0; row < table.rowCount(); ++row)
        texts << table.item(row, column)->text();
    return texts;
}

// Pixels of the curve's colour in what the window shows.
int CurvePixels(QWidget &view)
{
    // grab() renders the widget afresh, so the count reflects its present state. The limits below
    // pick out strong blue with little red and green; a new curve colour, or another blue item in
    // the view, means setting them again.
    const QImage image = view.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            count += colour.blue() > 120 && colour.red() < 90 && colour.green() < 110;
        }
    return count;
}

void Wheel(QWidget &widget, QPointF at, int delta)
{
    // `at` is in the widget's own coordinates. The pixel delta is left empty and the turn goes
    // into the angle delta, where 120 is one notch of an ordinary wheel. sendEvent handles the
    // event before it returns, so callers can check the view at once.
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

// A trace our writer made, saved in `dir`: C-12 fibre 7, Depot to Mast 4,
// events at 1.5, 4.2 and (the end) 6 km; with a byte changed after its
// checksum was written where asked.
QString MadeFile(const QTemporaryDir &dir, int wavelengthNm = 1310, bool badChecksum = false)
{
    QByteArray bytes = WriteSor(MadeTrace(2, {{1500, 0.08}, {4200, 0.35, -45}, {6000, 0, -20, true}}, 6000, 1.0,
                                          wavelengthNm));
    // Flipping the lowest bit of one byte keeps the length and the block layout, so the file still
    // opens and only the checksum disagrees. The file has to be longer than 1000 bytes.
    if (badChecksum)
        bytes[1000] = char(bytes[1000] ^ 0x01);
    // The name depends on the wavelength alone: a 1310 and a 1550 nm file can share a directory,
    // while a second one of the same wavelength replaces the first.
    const QString path = dir.filePath(QStringLiteral("made-%1.sor").arg(wavelengthNm));
    WriteBytes(path, bytes);
    return path;
}

} // namespace

class TestOtdrWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsHeaderEventsAndTrace()
    {
        SKIP_WITHOUT_OTDR_SAMPLES();
        TFrmOtdrTrace window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // With no trace open there must be no pixel of the curve's colour, otherwise the count of
        // more than 500 below would not prove that the trace was drawn.
        QCOMPARE(CurvePixels(*window.ViewTrace), 0);
        window.OpenFile(OtdrSample(QStringLiteral("otdr-2.sor")));

        QCOMPARE(window.HeaderValue(QStringLiteral("Cable id")), QStringLiteral("M200_DEMO_D"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Fibre id")), QStringLiteral("005"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Location A")), QStringLiteral("Conant"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Operator")), QStringLiteral("SUZY"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Wavelength")), QStringLiteral("1310 nm"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Pulse width")), QStringLiteral("100 ns"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Range")), QStringLiteral("8.170 km"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Index of refraction")), QStringLiteral("1.46770"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Date")), QStringLiteral("2006-06-17 10:01:11 UTC"));
        QVERIFY(window.windowTitle().endsWith(QStringLiteral("otdr-2.sor")));
        QVERIFY(window.LblChecksum->text().contains(QStringLiteral("matches")));

        QCOMPARE(Column(*window.TblEvents, 0), (QStringList{"1", "2", "3", "4", "5"}));
        // Short distances read in metres with one decimal and long ones in kilometres with three:
        // 796.1 m, but 3.787 km.
        QCOMPARE(Column(*window.TblEvents, 1),
                 (QStringList{"0.0 m", "91.4 m", "395.3 m", "796.1 m", "3.787 km"}));
        QCOMPARE(Column(*window.TblEvents, 2),
                 (QStringList{"reflective", "reflective", "reflective", "reflective", "end"}));
        QCOMPARE(Column(*window.TblEvents, 3), (QStringList{"0.168", "0.791", "0.045", "0.347", "0.000"}));
        QCOMPARE(Column(*window.TblEvents, 4), (QStringList{"-44.478", "-38.454", "-51.983", "-58.134", "-30.760"}));
        QCOMPARE(Column(*window.TblEvents, 6).first(), QStringLiteral("Link Start"));

        // The whole trace in view, drawn, every event marked.
        QVERIFY(window.ViewTrace->View().IsWhole());
        QVERIFY(CurvePixels(*window.ViewTrace) > 500);
        QCOMPARE(window.ViewTrace->Scene().markers.size(), 5);
        // Compared in tenths of a metre: the marker keeps 3787.2 m, finer than the 3.787 km in the
        // table.
        QCOMPARE(qRound(window.ViewTrace->Scene().markers.last().distanceM * 10), 37872);
    }

    // The same on a trace whose every figure we wrote.
    void showsMadeTrace()
    {
        const QTemporaryDir dir;
        TFrmOtdrTrace window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.OpenFile(MadeFile(dir));
        QCOMPARE(window.HeaderValue(QStringLiteral("Cable id")), QStringLiteral("C-12"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Fibre id")), QStringLiteral("7"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Location A")), QStringLiteral("Depot"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Operator")), QStringLiteral("R. Ortiz"));
        QCOMPARE(window.HeaderValue(QStringLiteral("Pulse width")), QStringLiteral("100 ns"));
        QVERIFY(window.HeaderValue(QStringLiteral("Wavelength")).startsWith(QStringLiteral("1310 nm")));
        QVERIFY(window.LblChecksum->text().contains(QStringLiteral("matches")));
        // MadeFile hands over three events and the table has four, as one at 0.0 m comes first.
        QCOMPARE(Column(*window.TblEvents, 1), (QStringList{"0.0 m", "1500.0 m", "4.200 km", "6.000 km"}));
        // The kind follows the figures given: 4200 has a reflectance of -45 and is reflective,
        // 1500 has none and is not, and the one flagged true is the end.
        QCOMPARE(Column(*window.TblEvents, 2), (QStringList{"reflective", "non-reflective", "reflective", "end"}));
        QCOMPARE(Column(*window.TblEvents, 3).at(1), QStringLiteral("0.080"));
        QVERIFY(window.ViewTrace->View().IsWhole());
        QVERIFY(CurvePixels(*window.ViewTrace) > 500);
        QCOMPARE(window.ViewTrace->Scene().markers.size(), 4);
    }

    // Picking an event marks it and brings it into view.
    void pickedEventIsMarked()
    {
        const QTemporaryDir dir;
        TFrmOtdrTrace window;
        window.show();
        window.OpenFile(MadeFile(dir));
        TTraceView &view = *window.ViewTrace;
        view.setFocus();
        // Six presses at a factor of two leave 1/64 of the whole in view, which puts the last
        // event outside it. The check before selecting makes sure of that; with the event already
        // visible, the final check would prove nothing.
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(&view, Qt::Key_Plus);
        const double at = view.Scene().markers[3].distanceM;
        QVERIFY(at > view.View().To());
        // Table rows and markers share their order, so row 3 selects marker 3.
        window.TblEvents->selectRow(3);
        QCOMPARE(view.Scene().selectedMarker, 3);
        QVERIFY(view.View().From() <= at && at <= view.View().To());
    }

    void keysZoomAndPan()
    {
        const QTemporaryDir dir;
        TFrmOtdrTrace window;
        window.show();
        window.OpenFile(MadeFile(dir));
        TTraceView &view = *window.ViewTrace;
        view.setFocus();
        const double whole = view.View().Span();

        QTest::keyClick(&view, Qt::Key_Minus); // out of the whole: stays whole
        QVERIFY(view.View().IsWhole());
        QTest::keyClick(&view, Qt::Key_Plus);
        QCOMPARE(view.View().Span(), whole / 2);
        // Equal is the plus key without Shift on many keyboards, so it zooms in too.
        QTest::keyClick(&view, Qt::Key_Equal);
        QCOMPARE(view.View().Span(), whole / 4);
        const double from = view.View().From();
        QTest::keyClick(&view, Qt::Key_Right);
        // An arrow moves the view by a tenth of what it shows: a quarter of the whole is visible,
        // so one step is whole / 40.
        QCOMPARE(view.View().From(), from + whole / 40);
        QTest::keyClick(&view, Qt::Key_Left);
        // The first Left undoes the Right and the second goes one step beyond the starting point.
        QTest::keyClick(&view, Qt::Key_Left);
        QCOMPARE(view.View().From(), from - whole / 40);
        QTest::keyClick(&view, Qt::Key_Minus);
        QCOMPARE(view.View().Span(), whole / 2);
        QTest::keyClick(&view, Qt::Key_Home);
        QVERIFY(view.View().IsWhole());
    }

    // The wheel zooms about the pointer: the distance under it stays put.
    void wheelZoomsAboutThePointer()
    {
        const QTemporaryDir dir;
        TFrmOtdrTrace window;
        window.show();
        window.OpenFile(MadeFile(dir));
        TTraceView &view = *window.ViewTrace;
        const QRectF plot = view.PlotArea();
        // The pointer stands at 30% of the plot, off the middle, so that a zoom about the centre
        // would shift the distance under it and fail.
        const QPointF at(plot.left() + plot.width() * 0.3, plot.center().y());
        const double under = MetresAtX(view.Scene(), plot, at.x());
        const double span = view.View().Span();

        Wheel(view, at, 120);
        // One notch divides the span by 1.25. The next event carries two notches at once and must
        // count as two, giving 1.25 cubed, about 1.95, in total.
        QCOMPARE(view.View().Span(), span / 1.25);
        QCOMPARE(MetresAtX(view.Scene(), plot, at.x()), under);
        Wheel(view, at, 2 * 120);
        QCOMPARE(view.View().Span(), span / 1.25 / 1.25 / 1.25);
        QCOMPARE(MetresAtX(view.Scene(), plot, at.x()), under);
        // Ten notches out would widen the span about 9.3 times, far more than the 1.95 zoomed in,
        // so the view has to stop at the whole.
        Wheel(view, at, -10 * 120);
        QVERIFY(view.View().IsWhole());
    }

    // A drag moves the trace with the pointer.
    void dragPans()
    {
        const QTemporaryDir dir;
        TFrmOtdrTrace window;
        window.show();
        window.OpenFile(MadeFile(dir));
        TTraceView &view = *window.ViewTrace;
        // The whole trace has no room to pan, so the view is zoomed first, about a point that
        // leaves trace on both sides.
        view.EditView().ZoomAt(3000, 8);
        const QRectF plot = view.PlotArea();
        const double metresPerPixel = view.View().Span() / plot.width();
        const double from = view.View().From();
        const QPoint start = plot.center().toPoint();

        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(&view, start + QPoint(-50, 0));
        // The offset counts from the press, so the two moves make 120 pixels, not 170, and the 7
        // pixels down have no effect. Dragging left brings in what lies farther along, which
        // raises From.
        QTest::mouseMove(&view, start + QPoint(-120, 7));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, start + QPoint(-120, 7));
        QCOMPARE(view.View().From(), from + 120 * metresPerPixel);
        // A move without the button does nothing.
        QTest::mouseMove(&view, start);
        QCOMPARE(view.View().From(), from + 120 * metresPerPixel);
    }

    // Open(&O)... asks for the file; one that cannot be read leaves the
    // trace shown before and says which file, block and byte.
    void openAsksForTheFile()
    {
        const QTemporaryDir dir;
        ErrorRecorder errors;
        TFrmOtdrTrace window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const auto choose = [](const QString &path) {
            // The path is captured by value because the returned function runs later, after choose
            // has returned. Modal widgets other than a file dialog are left alone.
            return [path](QWidget *modal) {
                auto *dialog = qobject_cast<QFileDialog *>(modal);
                if (!dialog)
                    return;
                if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->setText(path);
                else
                    dialog->selectFile(path);
                // accept() is protected in QFileDialog but public in QDialog. The cast makes the
                // call possible, and being virtual it still runs the file dialog's version.
                static_cast<QDialog *>(dialog)->accept(); // QFileDialog's own, which takes the name
            };
        };
        {
            // The answer must be in place before the click, since the dialog opens during it and
            // the checks right after expect it to be finished. The inner block ends this answer's
            // life before the next one is made.
            ModalAnswer answer(choose(MadeFile(dir, 1550, true)));
            window.BtnOpen->click();
            QVERIFY(answer.seen);
        }
        // A wrong checksum does not stop the file from opening; the label reports it.
        QVERIFY(window.HeaderValue(QStringLiteral("Wavelength")).startsWith(QStringLiteral("1550 nm")));
        QCOMPARE(window.TblEvents->rowCount(), 4);
        QVERIFY(window.LblChecksum->text().contains(QStringLiteral("does NOT match")));

        const QString broken = dir.filePath(QStringLiteral("cut.sor"));
        WriteBytes(broken, ReadFile(MadeFile(dir)).left(400));
        {
            ModalAnswer answer(choose(broken));
            window.BtnOpen->click();
            QVERIFY(answer.seen);
        }
        // One message after two openings: the cut file caused it, and the wrong checksum raised
        // none.
        QCOMPARE(errors.messages.size(), 1);
        const QString message = errors.messages.first();
        // The byte position between the two matched ends is left open, so a change in the block
        // layout does not break the check.
        QVERIFY2(message.startsWith(QStringLiteral("Cannot read OTDR trace \"%1\": block Map at byte ").arg(broken))
                     && message.endsWith(QLatin1String("runs past the end of the file (400 bytes)")),
                 qPrintable(message));
        QCOMPARE(window.TblEvents->rowCount(), 4);
        // The cut file came from a 1310 nm trace, so 1550 shows that the earlier trace is still
        // there. The row count alone could not tell, as both traces have four events.
        QCOMPARE(window.Trace().WavelengthNm(), 1550);
    }
};

// Widgets need a QApplication, which this macro creates; the guiless one would not do.
QTEST_MAIN(TestOtdrWindow)
#include "tst_otdrwindow.moc"
