/*
 * Keeps the shown range inside the bounds by changing it first and then letting Clamp shift it
 * back.
 */
#include "TraceViewport.h"

#include <algorithm>

void TTraceViewport::SetBounds(double firstM, double lastM)
{
    m_first = firstM;
    // Bounds at least 1 m apart keep the span above zero for those who divide by it.
    m_last = std::max(lastM, firstM + 1.0);
    Reset();
}

void TTraceViewport::Reset()
{
    m_from = m_first;
    m_to = m_last;
}

bool TTraceViewport::IsWhole() const
{
    return m_from <= m_first && m_to >= m_last;
}

double TTraceViewport::MinSpan() const
{
    return std::min(10.0, m_last - m_first);
}

void TTraceViewport::ZoomAt(double anchorM, double factor)
{
    if (factor <= 0)
        return;
    const double span = std::clamp(Span() / factor, MinSpan(), m_last - m_first);
    // The anchor keeps its share of the view.
    const double share = Span() > 0 ? (anchorM - m_from) / Span() : 0.5;
    // Zooming 0 to 1000 by 2 about 250 gives a span of 500 and a share of 0.25, so 125 to 625.
    m_from = anchorM - share * span;
    m_to = m_from + span;
    Clamp();
}

void TTraceViewport::PanBy(double metres)
{
    m_from += metres;
    m_to += metres;
    Clamp();
}

void TTraceViewport::Clamp()
{
    const double span = Span();
    if (m_from < m_first) {
        m_from = m_first;
        m_to = m_first + span;
    }
    if (m_to > m_last) {
        m_to = m_last;
        m_from = std::max(m_first, m_last - span);
    }
}
