#include "JobPlacer.h"

void TJobPlacer::Start(const TJobDefinition &job, const TPlacementPoint &first)
{
    m_job = job;
    m_job.Index();
    m_point = first;
    m_active = true;
}

QString TJobPlacer::Text() const
{
    if (!m_active)
        return {};
    return m_job.name + QLatin1Char(' ') + m_point.position.Text();
}

TJobEvent TJobPlacer::Place(const TJobRecordRef &record, const QByteArray &batch, JobEventKind kind)
{
    TJobEvent event = NewJobEvent(kind, m_job.name, batch.isEmpty() ? NewJobKey() : batch);
    event.point = m_point;
    event.record = record;
    m_point = NextPlacementPoint(m_job, m_point);
    return event;
}
