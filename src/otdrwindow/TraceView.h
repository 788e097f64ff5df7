#pragma once
// The trace drawn in a widget: the wheel zooms about the pointer, a drag
// pans, and the keyboard does both (+ and - zoom, the arrows pan, Home shows
// the whole trace). What is shown is a TTraceViewport; the drawing is
// PaintTrace's.
#include "TracePainter.h"

#include <QWidget>

class TTraceView : public QWidget
{
    Q_OBJECT
public:
    explicit TTraceView(QWidget *parent = nullptr);

    void SetTrace(const TTraceCurve &curve, const QList<TTraceMarker> &markers);
    // Marks the job's closures on the curve (none: a trace of no job).
    void SetClosureMarks(const QList<TClosureMark> &closures);
    // Marks one event (-1 for none) and brings it into view.
    void SelectMarker(int index);

    const TTraceViewport &View() const { return m_scene.view; }
    TTraceViewport &EditView() { return m_scene.view; }
    const TTraceScene &Scene() const { return m_scene; }
    QRectF PlotArea() const { return TracePlotArea(rect()); }

    QSize sizeHint() const override { return {900, 420}; }

signals:
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void changed();

    TTraceCurve m_curve;
    TTraceScene m_scene;
    // A drag: where it began, and the view then.
    bool m_dragging = false;
    double m_dragStartX = 0;
    double m_dragStartFrom = 0;
};
