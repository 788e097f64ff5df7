#pragma once
// The archive as the records table's source: the same rows, columns, order,
// filter, summary and histogram as a folder holding the same record files,
// with the counting, sorting, filtering and summing done by the database,
// one page at a time.
//
// The window never waits on the database: every question goes to a worker
// thread of its own, and what is known answers at once (an earlier answer
// after records were archived, or nothing yet). When answers come, Answered
// is emitted and the table asks again. While questions are out, Busy() says
// so; after a failure it says what failed, and nothing is asked until
// Refresh(). A server that hangs holds the worker, never the window.
#include "Archive.h"
#include "RecordSource.h"

#include <QTimer>

#include <memory>

class QThread;
class TArchiveQuestions;

// One question for the worker, and, filled in, its answer.
struct TArchiveQuestion
{
    enum Kind { Summary, Page } kind = Summary;
    int generation = 0;
    TReportFilter filter;
    TReportSort sort;
    int first = 0;
    int count = 0;
    // The answer.
    TArchiveSummary summary;
    QList<TReportRow> rows;
    QString failure;

    bool SameQuestion(const TArchiveQuestion &other) const;
};
Q_DECLARE_METATYPE(TArchiveQuestion)

class TArchiveRecordSource : public TRecordSource
{
    Q_OBJECT
public:
    // Opens nothing on this thread: the worker connects when first asked.
    explicit TArchiveRecordSource(const TArchiveSettings &settings, QObject *parent = nullptr);
    // A worker still waiting on the archive is let go.
    ~TArchiveRecordSource() override;

    QString Title() const override;
    int RowCount(const TReportFilter &filter) override;
    QList<TReportRow> Rows(const TReportFilter &filter, const TReportSort &sort, int first, int count) override;
    TReportSummary Summary(const TReportFilter &filter) override;
    QVector<int> HistogramCounts(const TReportFilter &filter, const THistogramBins &bins) override;
    // "Asking the archive..." while a question is out for more than a
    // moment; what failed after a failure; empty when all is answered.
    QString Busy() const override;

    const TArchiveSettings &Settings() const { return m_settings; }
    // Records were archived (or the archive may have changed otherwise):
    // what is known is shown until fresh answers come; after a failure the
    // archive is tried again. Emits Changed.
    void Refresh();
    // Whether a question is out.
    bool Asking() const { return !m_asked.isEmpty(); }

signals:
    void Ask(const TArchiveQuestion &question);

private:
    // The answer known for the question (fresh or from before the last
    // Refresh); asks when there is none of this generation.
    const TArchiveQuestion *Known(const TArchiveQuestion &question);
    void Answer(const TArchiveQuestion &answer);
    void SetBusy();

    TArchiveSettings m_settings;
    QThread *m_thread = nullptr;
    TArchiveQuestions *m_worker = nullptr;
    int m_generation = 1;
    QList<TArchiveQuestion> m_known; // the newest first
    QList<TArchiveQuestion> m_asked;
    QString m_failure;
    QString m_busy;
    QTimer m_busyAfter;
};

// The worker: a connection of its own, on its own thread.
class TArchiveQuestions : public QObject
{
    Q_OBJECT
public:
    explicit TArchiveQuestions(const TArchiveSettings &settings) : m_settings(settings) {}
    ~TArchiveQuestions() override;
    void Answer(TArchiveQuestion question);

signals:
    void Answered(const TArchiveQuestion &answer);

private:
    TArchiveSettings m_settings;
    std::unique_ptr<TArchive> m_archive;
};
