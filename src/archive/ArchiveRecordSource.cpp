/*
 * Answers the records table from kept answers and fetches what is absent or stale through a worker
 * thread. Each table call builds a question for Known, which returns what it has and emits Ask if
 * needed; the worker's reply comes back to Answer, which stores it and emits Answered so that the
 * table calls again. m_generation tells fresh answers from those before the last Refresh, m_asked
 * holds the questions out, and m_failure stops further asking.
 */
#include "ArchiveRecordSource.h"

#include "ArchiveSnapshot.h"

#include <QThread>

#include <algorithm>

namespace {

// Answers kept for the table: enough pages for any scroll position and the
// summaries of the last few filters.
constexpr qsizetype kKeptAnswers = 48;
// A question out longer than this shows as busy.
constexpr int kBusyAfterMs = 300;

} // namespace

// A summary depends on the filter alone, so row count, summary and histogram share one answer.
// Generation is left out on purpose: an older answer still matches, and callers compare
// generations themselves.
bool TArchiveQuestion::SameQuestion(const TArchiveQuestion &other) const
{
    return kind == other.kind && filter == other.filter
           && (kind == Summary || (sort == other.sort && first == other.first && count == other.count));
}

TArchiveQuestions::~TArchiveQuestions() = default;

void TArchiveQuestions::Answer(TArchiveQuestion question)
{
    try {
        // Opened here rather than in the constructor, which runs on the window's thread; the
        // connection must belong to the worker's.
        if (!m_archive)
            m_archive = std::make_unique<TArchive>(m_settings);
        if (question.kind == TArchiveQuestion::Summary) {
            question.summary = m_archive->Summary(question.filter);
        } else {
            for (const TArchiveRow &row : m_archive->Page(question.filter, question.sort, question.first, question.count))
                question.rows.append(ReportRowOf(row));
        }
    } catch (const EAppError &error) {
        // A fresh connection for the next question, after a Refresh.
        m_archive.reset();
        question.failure = error.message();
    }
    emit Answered(question);
}

TArchiveRecordSource::TArchiveRecordSource(const TArchiveSettings &settings, QObject *parent)
    : TRecordSource(parent), m_settings(settings)
{
    // Queued signals between the two threads can carry the question only once its type is
    // registered.
    qRegisterMetaType<TArchiveQuestion>();
    // No parent: a worker that hangs on the archive may outlive this source.
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("archive questions"));
    m_worker = new TArchiveQuestions(settings);
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(this, &TArchiveRecordSource::Ask, m_worker, &TArchiveQuestions::Answer);
    // With this object as context the lambda runs on its thread, so the lists need no lock.
    connect(m_worker, &TArchiveQuestions::Answered, this, [this](const TArchiveQuestion &answer) { Answer(answer); });
    m_busyAfter.setSingleShot(true);
    m_busyAfter.setInterval(kBusyAfterMs);
    connect(&m_busyAfter, &QTimer::timeout, this, [this] { SetBusy(); });
    m_thread->start();
}

TArchiveRecordSource::~TArchiveRecordSource()
{
    // Cut first, so that a late answer cannot reach an object being destroyed.
    disconnect(m_worker, nullptr, this, nullptr);
    m_thread->quit();
    if (m_thread->wait(QDeadlineTimer(500))) {
        delete m_thread;
        return;
    }
    // Still waiting on the archive: let go; it ends (and goes) once the
    // archive answers or its bounds run out.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

QString TArchiveRecordSource::Title() const
{
    return ArchiveTitle(m_settings);
}

// The pointer leads into m_known and holds only until that list changes, so callers copy from it
// at once.
const TArchiveQuestion *TArchiveRecordSource::Known(const TArchiveQuestion &question)
{
    const TArchiveQuestion *known = nullptr;
    for (const TArchiveQuestion &answer : m_known) {
        if (answer.SameQuestion(question)) {
            known = &answer;
            break;
        }
    }
    // After Refresh raises the generation from 1 to 2, an answer of generation 1 is still returned
    // but asked for again, once: the next call finds the question in m_asked.
    const bool fresh = known && known->generation == m_generation;
    const bool asked = std::any_of(m_asked.cbegin(), m_asked.cend(),
                                   [&](const TArchiveQuestion &q) { return q.SameQuestion(question); });
    if (!fresh && !asked && m_failure.isEmpty()) {
        TArchiveQuestion ask = question;
        ask.generation = m_generation;
        m_asked.append(ask);
        emit Ask(ask);
        // A running timer is not restarted, or steady scrolling would keep putting off the busy
        // text.
        if (!m_busyAfter.isActive())
            m_busyAfter.start();
    }
    return known;
}

void TArchiveRecordSource::Answer(const TArchiveQuestion &answer)
{
    // The generation must match too: a late answer from before a Refresh must not strike out the
    // same question asked since.
    m_asked.removeIf([&](const TArchiveQuestion &q) {
        return q.generation == answer.generation && q.SameQuestion(answer);
    });
    if (!answer.failure.isEmpty()) {
        // Nothing more is asked until Refresh: every page would wait for a
        // server that is not there.
        if (answer.generation == m_generation) {
            m_failure = answer.failure;
            m_asked.clear();
        }
    } else {
        m_known.removeIf([&](const TArchiveQuestion &known) {
            return known.SameQuestion(answer) && known.generation <= answer.generation;
        });
        m_known.prepend(answer);
        // New answers go in front, so the cut drops those that arrived longest ago.
        if (m_known.size() > kKeptAnswers)
            m_known.resize(kKeptAnswers);
    }
    SetBusy();
    emit Answered();
}

void TArchiveRecordSource::SetBusy()
{
    QString busy = m_failure;
    // An answer after 100 ms finds the timer still running and shows nothing; at 300 ms the timer
    // fires, is no longer active, and the text appears.
    if (busy.isEmpty() && !m_asked.isEmpty() && !m_busyAfter.isActive())
        busy = QStringLiteral("Asking %1...").arg(m_settings.Describe());
    if (m_asked.isEmpty())
        m_busyAfter.stop();
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit BusyChanged();
}

QString TArchiveRecordSource::Busy() const
{
    return m_busy;
}

void TArchiveRecordSource::Refresh()
{
    // Known answers stay but now count as stale. m_asked is emptied so that questions still out
    // can be asked anew.
    ++m_generation;
    m_failure.clear();
    m_asked.clear();
    SetBusy();
    emit Changed();
}

int TArchiveRecordSource::RowCount(const TReportFilter &filter)
{
    TArchiveQuestion question;
    question.filter = filter;
    const TArchiveQuestion *known = Known(question);
    return known ? ReportSummaryOf(known->summary).count : 0;
}

QList<TReportRow> TArchiveRecordSource::Rows(const TReportFilter &filter, const TReportSort &sort, int first, int count)
{
    TArchiveQuestion question;
    // First row and count are part of the question, so 50 rows from row 100 and 60 rows from row
    // 100 are kept as separate answers.
    question.kind = TArchiveQuestion::Page;
    question.filter = filter;
    question.sort = sort;
    question.first = first;
    question.count = count;
    const TArchiveQuestion *known = Known(question);
    return known ? known->rows : QList<TReportRow>();
}

TReportSummary TArchiveRecordSource::Summary(const TReportFilter &filter)
{
    TArchiveQuestion question;
    question.filter = filter;
    const TArchiveQuestion *known = Known(question);
    return known ? ReportSummaryOf(known->summary) : TReportSummary();
}

QVector<int> TArchiveRecordSource::HistogramCounts(const TReportFilter &filter, const THistogramBins &bins)
{
    TArchiveQuestion question;
    question.filter = filter;
    const TArchiveQuestion *known = Known(question);
    // The bins are not part of the question: other bins are counted from the same kept summary
    // without asking the archive. Until one is known, there is at least one bin, all zero.
    return known ? HistogramCountsOf(known->summary, bins) : QVector<int>(qMax(1, bins.count), 0);
}
