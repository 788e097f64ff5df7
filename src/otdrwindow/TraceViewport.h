#pragma once
// Which stretch of a trace the view shows: a range of distances inside the
// trace's bounds, zoomed about a point that stays put on screen, panned by
// metres or by a share of what is shown, reset to the whole. No widget: the
// trace view feeds it wheel, drag and keys.
class TTraceViewport
{
public:
    // The distances there are to show; shows them all.
    void SetBounds(double firstM, double lastM);
    void Reset();

    double From() const { return m_from; }
    double To() const { return m_to; }
    double Span() const { return m_to - m_from; }
    double BoundsFrom() const { return m_first; }
    double BoundsTo() const { return m_last; }
    bool IsWhole() const;
    // The narrowest view: a few metres, however long the trace.
    double MinSpan() const;

    // factor > 1 zooms in, < 1 out; anchorM stays where it was on screen.
    void ZoomAt(double anchorM, double factor);
    // Twice as close, or twice as far, about the middle.
    void ZoomIn() { ZoomAt((m_from + m_to) / 2, 2.0); }
    void ZoomOut() { ZoomAt((m_from + m_to) / 2, 0.5); }
    void PanBy(double metres);
    void PanByShare(double share) { PanBy(share * Span()); }
    void CentreOn(double metres) { PanBy(metres - (m_from + m_to) / 2); }

private:
    void Clamp();

    double m_first = 0;
    double m_last = 1;
    double m_from = 0;
    double m_to = 1;
};
