/*
 * Translates wheel, mouse and keys into changes of the scene's viewport and repaints from that
 * scene. The viewport does its own limiting, so the handlers pass on what was asked without
 * checking the bounds. Changes of trace, selection or view made here end in changed(), which
 * schedules the repaint and emits ViewChanged.
 */
#include "TraceView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// One notch of the wheel.
constexpr double kWheelStep = 1.25;
constexpr double kArrowShare = 0.1;

} // namespace

TTraceView::TTraceView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    setCursor(Qt::OpenHandCursor);
    // The scene points at this widget's own curve, so SetTrace only has to assign m_curve and the
    // pointer stays valid.
    m_scene.curve = &m_curve;
}

void TTraceView::SetClosureMarks(const QList<TClosureMark> &closures)
{
    m_scene.closures = closures;
    update();
}

void TTraceView::SetTrace(const TTraceCurve &curve, const QList<TTraceMarker> &markers)
{
    m_curve = curve;
    m_scene.markers = markers;
    m_scene.selectedMarker = -1;
    double first = curve.IsEmpty() ? 0 : curve.firstM;
    double last = curve.IsEmpty() ? 1 : curve.LastM();
    // The bounds are widened to take in markers outside the curve, so that each event can be
    // reached by panning.
    for (const TTraceMarker &marker : markers) {
        first = std::min(first, marker.distanceM);
        last = std::max(last, marker.distanceM);
    }
    m_scene.view.SetBounds(first, last);
    changed();
}

void TTraceView::SelectMarker(int index)
{
    m_scene.selectedMarker = index;
    if (index >= 0 && index < m_scene.markers.size()) {
        const double at = m_scene.markers[index].distanceM;
        // The view moves only if the marker is out of sight, and keeps its zoom; otherwise the
        // picture would jump at each selection.
        if (at < View().From() || at > View().To())
            m_scene.view.CentreOn(at);
    }
    changed();
}

void TTraceView::changed()
{
    update();
    emit ViewChanged();
}

void TTraceView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    PaintTrace(painter, rect(), m_scene);
}

void TTraceView::wheelEvent(QWheelEvent *event)
{
    // Qt reports 120 per notch. Finer devices send parts of it: 60 is half a notch and zooms by
    // 1.25^0.5, about 1.12. A purely horizontal turn gives 0 and is left to the parent.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    const double anchor = MetresAtX(m_scene, PlotArea(), event->position().x());
    m_scene.view.ZoomAt(anchor, std::pow(kWheelStep, notches));
    changed();
    event->accept();
}

void TTraceView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_dragStartX = event->position().x();
    m_dragStartFrom = View().From();
    setCursor(Qt::ClosedHandCursor);
}

void TTraceView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    // The trace follows the pointer: dragging right shows what lies before.
    const double metresPerPixel = View().Span() / std::max(1.0, PlotArea().width());
    // Reckoned from where the drag began, not from the last move, so no error adds up. With 1000 m
    // over 500 pixels, 50 pixels to the right start the view 100 m earlier.
    const double wantedFrom = m_dragStartFrom - (event->position().x() - m_dragStartX) * metresPerPixel;
    m_scene.view.PanBy(wantedFrom - View().From());
    changed();
}

void TTraceView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
}

void TTraceView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: // + without Shift on most keyboards
        m_scene.view.ZoomIn();
        break;
    case Qt::Key_Minus:
        m_scene.view.ZoomOut();
        break;
    case Qt::Key_Left:
        m_scene.view.PanByShare(-kArrowShare);
        break;
    case Qt::Key_Right:
        m_scene.view.PanByShare(kArrowShare);
        break;
    case Qt::Key_Home:
        m_scene.view.Reset();
        break;
    default:
        // A key not handled here returns at once, without a repaint or a signal.
        return QWidget::keyPressEvent(event);
    }
    changed();
}
