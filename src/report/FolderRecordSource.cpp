/*
 * Keeps one parsed row per record file of a folder and answers counts, pages of sorted rows,
 * summaries and histograms from them. A row lives in a numbered slot; the name order, the sorted
 * view and the name lookup refer to it by that number, so rows never shift when others go. Changes
 * heard from the followed list are read on the spot when few, otherwise by a pool job that fills a
 * store of its own. That store is merged back on this object's thread, one job at a time, and
 * changes heard meanwhile wait for its end. Changed follows each merge, after the cached view and
 * summaries were mended or dropped.
 */
#include "FolderRecordSource.h"

#include "ByteFiles.h"
#include "RecordFileRows.h"
#include "TFileList.h"

#include <QDir>
#include <QLocale>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>

namespace {

// The separator is added only when missing: "/data/Rec" gives "/data/Rec/", while the root "/"
// stays as it is.
QByteArray DirBytes(const QString &dir)
{
    QByteArray bytes = NativePath(dir);
    if (!bytes.endsWith('/'))
        bytes += '/';
    return bytes;
}

// A transfer saves a record every fraction of a second, and the table shows
// it at once; more than this many files the program changed itself (a
// change of others heard at the same moment) are read in the background.
constexpr int kReadOnTheSpot = 256;

// Keeps the first of equal names, in their order. Waiting changes pile up with repeats, and
// finishReading moves each row out of what was read: a second request for the same name would get
// an emptied row.
QList<QByteArray> EachOnce(const QList<QByteArray> &names)
{
    QList<QByteArray> once;
    QSet<QByteArray> seen;
    for (const QByteArray &name : names)
        if (!seen.contains(name)) {
            seen.insert(name);
            once.append(name);
        }
    return once;
}

// Also from the watcher's own signal: deleted once that has returned.
void Discard(QFutureWatcherBase *watcher)
{
    // Disconnected first, so that a finished signal still under way reaches nobody.
    watcher->disconnect();
    watcher->deleteLater();
}

} // namespace

TFolderRecordSource::TFolderRecordSource(QObject *parent)
    : TRecordSource(parent)
{
    // The timer changes nothing itself: it has listeners ask Busy() again, whose count the pool
    // threads have raised since. It runs only while there is a note to show.
    m_progress.setInterval(200);
    connect(&m_progress, &QTimer::timeout, this, &TRecordSource::BusyChanged);
}

TFolderRecordSource::~TFolderRecordSource()
{
    cancelReading();
}

// ---- Reading ----------------------------------------------------------------

TFolderRecordSource::Store TFolderRecordSource::ReadStore(const QByteArray &dir, const QList<QByteArray> &names,
                                                          const std::atomic<bool> *cancelled, std::atomic<int> *done)
{
    // Row i belongs to names[i]. All rows exist before the threads start, so each chunk writes its
    // own elements without a lock and the vector never moves under them.
    Store store;
    const int n = static_cast<int>(names.size());
    store.rows.resize(static_cast<size_t>(n));
    // Chunks of files over the pool's threads: reading is mostly waiting
    // for the file system, parsing mostly work; both overlap this way.
    constexpr int kChunk = 128;
    // 300 names give the starts 0, 128 and 256; the last chunk ends at 300, not 384, by the min
    // below.
    std::vector<int> starts;
    for (int start = 0; start < n; start += kChunk)
        starts.push_back(start);
    QtConcurrent::blockingMap(starts, [&](int start) {
        for (int i = start; i < std::min(start + kChunk, n); ++i) {
            // Asked before each file, so a cancelled reading ends once the files in hand are done.
            // Relaxed order is enough, as the flag hands over no data.
            if (cancelled && cancelled->load(std::memory_order_relaxed))
                return;
            store.rows[static_cast<size_t>(i)] = ReadRecordRow(dir, names[i]);
            if (done)
                done->fetch_add(1, std::memory_order_relaxed);
        }
    });
    // A cancelled reading may have left null rows between the read ones, so an empty store is
    // returned instead of a partial one.
    if (cancelled && cancelled->load())
        return {};
    // The lookup and the order are filled here, after the parallel part, because neither container
    // could take inserts from several threads.
    store.slotOf.reserve(n);
    store.byName.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        store.slotOf.insert(names[i], i);
        store.byName[static_cast<size_t>(i)] = i;
    }
    // The list hands its names in this order; this only makes sure.
    const auto nameBefore = [&store](int a, int b) {
        return CompareFileNames(store.rows[static_cast<size_t>(a)].KeyView(),
                                store.rows[static_cast<size_t>(b)].KeyView()) < 0;
    };
    if (!std::is_sorted(store.byName.begin(), store.byName.end(), nameBefore))
        std::sort(store.byName.begin(), store.byName.end(), nameBefore);
    return store;
}

void TFolderRecordSource::LoadDirectory(const QString &dir)
{
    cancelReading();
    m_waiting.clear();
    // Read before m_dir and the store are touched: when the folder cannot be entered this throws,
    // and the rows shown stay as they were.
    const QList<QByteArray> names = TFileList::ReadDirectory(dir);
    m_dir = dir;
    m_store = ReadStore(DirBytes(dir), names, nullptr, nullptr);
    m_viewValid = false;
    m_summaries.clear();
    emit Changed();
}

// Drops the connection to an earlier list, then reads whole from the names the new list already
// holds. A list that has no directory yet starts no reading; its first OnChange will.
void TFolderRecordSource::Follow(TFileList *list)
{
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    connect(list, &TFileList::OnChange, this, [this] { listChanged(); });
    startLoading(list->Directory(), list->Items());
}

void TFolderRecordSource::listChanged()
{
    if (!m_list)
        return;
    const QString dir = m_list->Directory();
    const std::optional<QList<QByteArray>> &changed = m_list->LastChangedNames();
    // Single names can be applied only to rows of the same folder. Without them, or after a move
    // to another folder, everything is read.
    if (!changed || dir != m_dir) {
        startLoading(dir, m_list->Items());
        return;
    }
    if (m_job) {
        // Until the reading's rows are in, a change has nothing to apply to:
        // the rows there now are about to be replaced.
        m_waiting += *changed;
        return;
    }
    lookAgain(*changed, !m_list->LastReadingFollowed());
}

void TFolderRecordSource::startLoading(const QString &dir, const QList<QByteArray> &names)
{
    cancelReading();
    m_waiting.clear(); // the whole reading looks at them too
    // For the same folder the old rows stay and keep answering until the whole reading replaces
    // them in one step.
    if (dir != m_dir) {
        // Another folder: its rows are not these; show none until they are in.
        m_dir = dir;
        m_store = Store();
        m_viewValid = false;
        m_summaries.clear();
        emit Changed();
    }
    if (!dir.isEmpty())
        startReading(true, {}, names);
}

// Names still listed are read; the others lose their rows, which needs no file. Only the listed
// ones count against the limit: 300 files deleted by the program are handled at once, 300 saved
// ones go to the background. Changes made by others (made is false) always go there.
void TFolderRecordSource::lookAgain(QList<QByteArray> names, bool made)
{
    names = EachOnce(names);
    if (names.isEmpty() || !m_list)
        return;
    QList<QByteArray> listed;
    for (const QByteArray &name : std::as_const(names))
        if (m_list->Contains(name))
            listed.append(name);
    if (!made || listed.size() > kReadOnTheSpot) {
        startReading(false, names, listed);
        return;
    }
    const QByteArray dir = DirBytes(m_dir);
    setRows(names, [&](const QByteArray &name) {
        return m_list->Contains(name) ? std::optional<TReportRow>(ReadRecordRow(dir, name)) : std::nullopt;
    });
}

// Expects no job under way: startLoading cancels first, listChanged queues names while one runs,
// and finishReading clears m_job before it looks again. For a partial reading, names holds what to
// bring up to date and toRead the part that has files.
void TFolderRecordSource::startReading(bool whole, const QList<QByteArray> &names, const QList<QByteArray> &toRead)
{
    Job job;
    job.whole = whole;
    job.names = names;
    job.cancelled = std::make_shared<std::atomic<bool>>(false);
    job.done = std::make_shared<std::atomic<int>>(0);
    job.total = static_cast<int>(toRead.size());
    job.watcher = new QFutureWatcher<Store>(this);
    connect(job.watcher, &QFutureWatcher<Store>::finished, this, [this, watcher = job.watcher] {
        // The job may have been finished by WaitUntilLoaded or cancelled already; a signal from
        // its watcher must not finish another one.
        if (m_job && m_job->watcher == watcher)
            finishReading();
    });
    // The task gets copies and shared counters, not this object, so m_store can be used and
    // changed here while it runs.
    job.watcher->setFuture(QtConcurrent::run(
        [dir = DirBytes(m_dir), toRead, cancelled = job.cancelled, done = job.done] {
            return ReadStore(dir, toRead, cancelled.get(), done.get());
        }));
    // Set before Busy() is asked, which looks at m_job. The watcher reports through the event
    // loop, so even a reading that ends at once finds the job here.
    m_job = std::move(job);
    if (!Busy().isEmpty()) {
        m_progress.start();
        emit BusyChanged();
    }
}

// Returns only when the pool task has ended; its result is dropped. Rows and waiting names are
// left to the caller.
void TFolderRecordSource::cancelReading()
{
    if (!m_job)
        return;
    m_job->cancelled->store(true);
    m_job->watcher->waitForFinished();
    Discard(m_job->watcher);
    // Asked before the reset, since without a job Busy() is empty.
    const bool wasBusy = !Busy().isEmpty();
    m_job.reset();
    m_progress.stop();
    if (wasBusy)
        emit BusyChanged();
}

void TFolderRecordSource::WaitUntilLoaded()
{
    // A loop, because finishReading may start another reading for names that changed meanwhile.
    while (m_job) {
        m_job->watcher->waitForFinished();
        finishReading();
    }
}

void TFolderRecordSource::finishReading()
{
    const bool wasBusy = !Busy().isEmpty();
    // Taken out of m_job before anything is emitted, so listeners of Changed see this reading as
    // over and lookAgain below may start the next.
    Job job = std::move(*m_job);
    m_job.reset();
    m_progress.stop();
    Store read = job.watcher->future().takeResult(); // moved out: 100,000 rows are not copied
    Discard(job.watcher);
    if (job.whole) {
        m_store = std::move(read);
        m_viewValid = false;
        m_summaries.clear();
        emit Changed();
    } else {
        // A name that was not read was no longer listed when the job began: the empty answer makes
        // setRows remove its row.
        setRows(job.names, [&read](const QByteArray &name) {
            const auto at = read.slotOf.constFind(name);
            return at == read.slotOf.cend() ? std::nullopt
                                            : std::optional<TReportRow>(std::move(read.rows[static_cast<size_t>(*at)]));
        });
    }
    // What changed meanwhile may have changed again since: read afresh.
    if (!m_waiting.isEmpty())
        lookAgain(std::exchange(m_waiting, {}), false);
    // Silent when lookAgain started a reading with a note of its own, as startReading has then
    // told the listeners.
    if (wasBusy && Busy().isEmpty())
        emit BusyChanged();
}

void TFolderRecordSource::setRows(const QList<QByteArray> &names,
                                  const std::function<std::optional<TReportRow>(const QByteArray &)> &rowOf)
{
    if (names.isEmpty())
        return;
    // A few names (a saved record, Del) are each fitted into the order. Many
    // (Clear, a copied folder): the order is made again once, instead of
    // once per name.
    const bool few = names.size() <= 64;
    // With many names, the name order and the view are out of date from here until rebuildOrder;
    // nothing may read them in between.
    for (const QByteArray &name : names)
        setRow(name, rowOf(name), few);
    if (!few)
        rebuildOrder();
    m_summaries.clear();
    emit Changed();
}

// Freed slots hold null rows and are passed over. The view is dropped too, because setRow did not
// keep it up while many names changed.
void TFolderRecordSource::rebuildOrder()
{
    m_store.byName.clear();
    for (size_t slot = 0; slot < m_store.rows.size(); ++slot)
        if (!m_store.rows[slot].IsNull())
            m_store.byName.push_back(static_cast<int>(slot));
    std::sort(m_store.byName.begin(), m_store.byName.end(), [this](int a, int b) {
        return CompareFileNames(m_store.rows[static_cast<size_t>(a)].KeyView(),
                                m_store.rows[static_cast<size_t>(b)].KeyView())
            < 0;
    });
    m_viewValid = false;
}

// A row adds or replaces the name's entry, no row removes it, and an unknown name without a row
// changes nothing. With keepOrder false only rows, slotOf and freeSlots are kept right, and the
// caller must call rebuildOrder.
void TFolderRecordSource::setRow(const QByteArray &name, std::optional<TReportRow> row, bool keepOrder)
{
    const auto known = m_store.slotOf.constFind(name);
    if (known != m_store.slotOf.cend()) {
        const int slot = known.value();
        // The old entry leaves before the row is replaced: its sort key may no longer fit its
        // place, which would upset the search in addToView. The name order needs no change, as the
        // name is the same.
        if (keepOrder)
            removeFromView(slot);
        if (row) {
            m_store.rows[static_cast<size_t>(slot)] = std::move(*row);
            if (keepOrder)
                addToView(slot);
        } else {
            // The slot is emptied, not erased: erasing would shift all later rows and make the
            // stored slot numbers wrong.
            m_store.rows[static_cast<size_t>(slot)] = TReportRow();
            m_store.freeSlots.push_back(slot);
            m_store.slotOf.erase(known);
            // Found by slot number, since the row with its key is gone already.
            if (keepOrder)
                m_store.byName.erase(std::find(m_store.byName.begin(), m_store.byName.end(), slot));
        }
        return;
    }
    if (!row)
        return;
    int slot;
    // With slots 0 to 2 and slot 1 freed, the next new name takes slot 1 and the vector stays at
    // three rows.
    if (!m_store.freeSlots.empty()) {
        slot = m_store.freeSlots.back();
        m_store.freeSlots.pop_back();
        m_store.rows[static_cast<size_t>(slot)] = std::move(*row);
    } else {
        slot = static_cast<int>(m_store.rows.size());
        m_store.rows.push_back(std::move(*row));
    }
    m_store.slotOf.insert(name, slot);
    if (!keepOrder)
        return;
    // Taken from the stored row, as the one passed in has been moved away. Inserting into byName
    // does not move the rows, so the view of the key holds.
    const QByteArrayView key = m_store.rows[static_cast<size_t>(slot)].KeyView();
    m_store.byName.insert(std::lower_bound(m_store.byName.begin(), m_store.byName.end(), key,
                                           [this](int other, QByteArrayView name) {
                                               return CompareFileNames(m_store.rows[static_cast<size_t>(other)].KeyView(),
                                                                       name) < 0;
                                           }),
                          slot);
    addToView(slot);
}

// Empty means nothing worth showing, which the reading methods also use as their test for busy.
// Otherwise, for example, "Reading 1,024 of 100,000 files...".
QString TFolderRecordSource::Busy() const
{
    // A few changed files are read in a moment: no note that would flicker.
    if (!m_job || (!m_job->whole && m_job->total <= kReadOnTheSpot))
        return {};
    const QLocale english(QLocale::English);
    return QStringLiteral("Reading %1 of %2 files...")
        .arg(english.toString(m_job->done->load()), english.toString(m_job->total));
}

QString TFolderRecordSource::Title() const
{
    return QStringLiteral("Folder %1").arg(QDir::toNativeSeparators(m_dir));
}

// ---- The sorted view ----------------------------------------------------------

bool TFolderRecordSource::entryBefore(const Entry &a, const Entry &b) const
{
    // Equal keys fall back on the file name, and a descending sort reverses both. The direction
    // comes from m_viewSort, so this fits only entries of the cached view.
    int order = CompareSortKeys(a.key, b.key);
    if (order == 0)
        order = CompareFileNames(m_store.rows[static_cast<size_t>(a.slot)].KeyView(),
                                 m_store.rows[static_cast<size_t>(b.slot)].KeyView());
    return m_viewSort.order == Qt::AscendingOrder ? order < 0 : order > 0;
}

// Builds the view only when filter or sort differ from the last call or the rows dropped it. The
// reference shows the one cached view, which the next call may rebuild.
const std::vector<TFolderRecordSource::Entry> &TFolderRecordSource::view(const TReportFilter &filter,
                                                                         const TReportSort &sort)
{
    if (m_viewValid && filter == m_viewFilter && sort == m_viewSort)
        return m_view;
    m_viewFilter = filter;
    m_viewSort = sort;
    m_view.clear();
    m_view.reserve(m_store.slotOf.size());
    // One flag per slot, freed ones included, so that forEachMatching can skip testing the filter
    // again.
    m_inView.assign(m_store.rows.size(), 0);
    // In the list's order, or its reverse for a descending sort: ties then
    // stand as entryBefore would order them, and a stable sort by the keys
    // alone keeps them so.
    const bool ascending = sort.order == Qt::AscendingOrder;
    const size_t count = m_store.byName.size();
    for (size_t i = 0; i < count; ++i) {
        // With byName holding slots 2, 0, 1, an ascending view takes them in that order and a
        // descending one as 1, 0, 2.
        const int slot = m_store.byName[ascending ? i : count - 1 - i];
        const TReportRow &row = m_store.rows[static_cast<size_t>(slot)];
        if (MatchesFilter(row, filter)) {
            m_view.push_back({SortKeyOf(row, sort.column), slot});
            m_inView[static_cast<size_t>(slot)] = 1;
        }
    }
    const auto before = [ascending](const Entry &a, const Entry &b) {
        const int order = CompareSortKeys(a.key, b.key);
        return ascending ? order < 0 : order > 0;
    };
    if (!std::is_sorted(m_view.begin(), m_view.end(), before))
        std::stable_sort(m_view.begin(), m_view.end(), before);
    m_viewValid = true;
    return m_view;
}

void TFolderRecordSource::addToView(int slot)
{
    // Without a valid view there is nothing to mend: the next call of view() builds it from the
    // rows.
    if (!m_viewValid)
        return;
    const TReportRow &row = m_store.rows[static_cast<size_t>(slot)];
    if (!MatchesFilter(row, m_viewFilter))
        return;
    Entry entry{SortKeyOf(row, m_viewSort.column), slot};
    // The search needs the exact order view() left, ties included; hence entryBefore and not the
    // keys alone.
    const auto at = std::lower_bound(m_view.begin(), m_view.end(), entry,
                                     [this](const Entry &a, const Entry &b) { return entryBefore(a, b); });
    m_view.insert(at, std::move(entry));
    // A row just appended has a slot beyond the flags made when the view was built.
    if (m_inView.size() <= static_cast<size_t>(slot))
        m_inView.resize(m_store.rows.size(), 0);
    m_inView[static_cast<size_t>(slot)] = 1;
}

void TFolderRecordSource::removeFromView(int slot)
{
    if (!m_viewValid)
        return;
    // Searched by slot, as the key may be stale. A row the filter left out is not found, and
    // nothing changes.
    const auto at = std::find_if(m_view.begin(), m_view.end(), [slot](const Entry &e) { return e.slot == slot; });
    if (at != m_view.end()) {
        m_view.erase(at);
        m_inView[static_cast<size_t>(slot)] = 0;
    }
}

// Visits in slot order, not sorted, which is enough for sums and counts; the sort of the cached
// view therefore does not matter, only its filter.
template <typename Visit>
void TFolderRecordSource::forEachMatching(const TReportFilter &filter, Visit visit)
{
    if (m_viewValid && filter == m_viewFilter) {
        // Bounded by the flags, not the rows: a row appended since that does not match may have no
        // flag yet.
        for (size_t slot = 0; slot < m_inView.size(); ++slot)
            if (m_inView[slot])
                visit(m_store.rows[slot]);
        return;
    }
    for (const TReportRow &row : m_store.rows)
        if (!row.IsNull() && MatchesFilter(row, filter))
            visit(row);
}

// ---- Answers ------------------------------------------------------------------

int TFolderRecordSource::RowCount(const TReportFilter &filter)
{
    // Keeps the current order, so the rows asked for next are ready.
    return static_cast<int>(view(filter, m_viewValid ? m_viewSort : TReportSort()).size());
}

QList<TReportRow> TFolderRecordSource::Rows(const TReportFilter &filter, const TReportSort &sort, int first,
                                            int count)
{
    const std::vector<Entry> &entries = view(filter, sort);
    QList<TReportRow> rows;
    // Limits the page to what exists: of 100 entries, first 90 and count 50 give ten rows; a
    // negative first starts at 0, a negative count gives none. The sum is made in 64 bits so that
    // large arguments cannot overflow.
    const int end = static_cast<int>(std::min<qint64>(entries.size(), qint64(std::max(first, 0)) + std::max(count, 0)));
    for (int i = std::max(first, 0); i < end; ++i)
        rows.append(m_store.rows[static_cast<size_t>(entries[static_cast<size_t>(i)].slot)]);
    return rows;
}

// Remembers the answers for two filters, so that switching between them does not add up all rows
// again. Every change of rows clears them.
TReportSummary TFolderRecordSource::Summary(const TReportFilter &filter)
{
    for (const auto &[known, summary] : m_summaries)
        if (known == filter)
            return summary;
    TSummaryBuilder builder;
    builder.Reserve(m_viewValid && filter == m_viewFilter ? m_view.size() : m_store.slotOf.size());
    forEachMatching(filter, [&](const TReportRow &row) { builder.Add(row); });
    // The one stored first goes, even if it was asked for more recently.
    if (m_summaries.size() >= 2)
        m_summaries.removeFirst();
    m_summaries.append({filter, builder.Result()});
    return m_summaries.last().second;
}

// Rows without a loss value fall in no bin, so the counts may add up to less than RowCount. BinOf
// must give an index below bins.count.
QVector<int> TFolderRecordSource::HistogramCounts(const TReportFilter &filter, const THistogramBins &bins)
{
    QVector<int> counts(bins.count, 0);
    forEachMatching(filter, [&](const TReportRow &row) {
        if (const std::optional<double> loss = row.Loss())
            ++counts[bins.BinOf(*loss)];
    });
    return counts;
}
