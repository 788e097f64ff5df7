#pragma once
// The records of one folder of record files, held in memory: either loaded
// once (LoadDirectory, for an export with no window) or following the record
// list (Follow), so a record saved by a transfer, Del, Clear or OpenDir shows
// without reading the folder again.
//
// A whole folder is read on worker threads, so the window stays responsive
// while 100,000 files load, and so are the files the list's watch heard
// changing (anyone may copy thousands in). Only the few files of a change
// the program made itself (a saved record, Del) are read on the spot, so a
// saved record shows at once. Each file is read at most its first MiB.
//
// One reading runs at a time and its rows are taken in on this thread;
// whatever the list looks at meanwhile waits until they are in and is read
// after them, so no change is applied to rows about to be replaced.
#include "RecordSource.h"

#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

class TFileList;

class TFolderRecordSource : public TRecordSource
{
    Q_OBJECT
public:
    explicit TFolderRecordSource(QObject *parent = nullptr);
    ~TFolderRecordSource() override;

    // Reads every record file that the record list would list in dir, before
    // returning. Throws, naming dir, when it cannot be read.
    void LoadDirectory(const QString &dir);
    // From now on shows what the list lists: its folder is read now, and
    // again in the background after every whole reading of the list; after a
    // watched re-read only the names it looked at are read again.
    void Follow(TFileList *list);
    // Returns once every background reading has finished and its rows are
    // in, those of the changes that waited for it too.
    void WaitUntilLoaded();

    int TotalCount() const { return static_cast<int>(m_store.slotOf.size()); }

    QString Title() const override;
    int RowCount(const TReportFilter &filter) override;
    QList<TReportRow> Rows(const TReportFilter &filter, const TReportSort &sort, int first, int count) override;
    TReportSummary Summary(const TReportFilter &filter) override;
    QVector<int> HistogramCounts(const TReportFilter &filter, const THistogramBins &bins) override;
    QString Busy() const override;

private:
    // Rows live in slots that keep their index while others come and go, so
    // the sorted view can point at them.
    struct Store
    {
        std::vector<TReportRow> rows;
        std::vector<int> freeSlots;
        QHash<QByteArray, int> slotOf;
        // The slots in the record list's order of their file names: a view
        // made from it by a stable sort has its ties in that order already,
        // without comparing names all over memory.
        std::vector<int> byName;
    };
    // One matching row in the current order, with what it sorts by.
    struct Entry
    {
        TSortKey key;
        int slot;
    };

    // A reading in the background: the whole folder, or the names the list
    // looked at again (`names`, of which the listed ones are read).
    struct Job
    {
        bool whole = false;
        QList<QByteArray> names;
        QFutureWatcher<Store> *watcher = nullptr;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<std::atomic<int>> done;
        int total = 0;
    };

    void listChanged();
    void startLoading(const QString &dir, const QList<QByteArray> &names);
    // Brings the named rows up to date with what the list lists now: on the
    // spot when the program made the change and it is small, otherwise in
    // the background.
    void lookAgain(QList<QByteArray> names, bool made);
    void startReading(bool whole, const QList<QByteArray> &names, const QList<QByteArray> &toRead);
    void finishReading();
    void cancelReading();
    // Each named row put in, replaced or taken out: rowOf gives its new row,
    // or nothing when the list no longer lists it.
    void setRows(const QList<QByteArray> &names,
                 const std::function<std::optional<TReportRow>(const QByteArray &)> &rowOf);
    // Puts a row in, replaces or removes it. `keepOrder` keeps the name
    // order and the view up to date row by row; without it they are made
    // again afterwards (rebuildOrder), which is cheaper for many rows.
    void setRow(const QByteArray &name, std::optional<TReportRow> row, bool keepOrder);
    void rebuildOrder();

    bool entryBefore(const Entry &a, const Entry &b) const;
    // The sorted view for this filter and sort, made when either changed.
    const std::vector<Entry> &view(const TReportFilter &filter, const TReportSort &sort);
    void addToView(int slot);
    void removeFromView(int slot);
    template <typename Visit>
    void forEachMatching(const TReportFilter &filter, Visit visit);

    static Store ReadStore(const QByteArray &dir, const QList<QByteArray> &names,
                           const std::atomic<bool> *cancelled, std::atomic<int> *done);

    QString m_dir;
    QPointer<TFileList> m_list;
    Store m_store;

    bool m_viewValid = false;
    TReportFilter m_viewFilter;
    TReportSort m_viewSort;
    std::vector<Entry> m_view;
    // Per slot, whether its row is in the view: sums over the rows shown go
    // through the slots in order, not through the view's order, which would
    // jump about memory.
    std::vector<quint8> m_inView;
    // The summaries last asked for: the window wants the rows shown and all
    // rows (for its choices) after every change.
    QList<std::pair<TReportFilter, TReportSummary>> m_summaries;

    std::optional<Job> m_job;
    // Names the list looked at again while a reading ran.
    QList<QByteArray> m_waiting;
    QTimer m_progress;
};
