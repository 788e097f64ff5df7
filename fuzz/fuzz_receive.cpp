// libFuzzer target: arbitrary sequences of what reaches the transfer while
// the program runs (received chunks, ticks of its timers, "Get data" and
// "Stop" clicks) go through the real receive path: TTransfer's receive
// handler, the line assembler, the received-lines log, the line dispatcher
// with the count, record and end handlers, and the real record saving into a
// temporary program folder. A checker aborts as soon as something that must
// always hold does not:
//  - every complete line reaches the log exactly once and in order; a
//    reference splitter models the carry-over of an unfinished line and the
//    dropping of the rest of a chunk after a line's handling failed;
//  - the log holds exactly the lines since its last clearing, and a saved
//    record file holds exactly the log's text;
//  - no file is ever written outside the download folder, nothing is left
//    half-written in it, and a failed save changes no file there;
//  - the record list re-read after each save, as the window's is, looks at
//    the names that changed (its watch's event names, whatever bytes the
//    splicer put in a record's name), among them the saved record, and
//    lists exactly what a whole reading of the folder lists;
//  - the transfer variables stay consistent and requests are only ever sent
//    for records that exist, and only while a transfer runs;
//  - once a transfer has ended (complete, stopped, failed) nothing received
//    is logged and nothing is saved until the next "Get data";
//  - the only errors are the program's own, and an error about a record file
//    names its path.
//
// Input: a sequence of operations, each chosen by one byte modulo 8:
//   0 L b1..bL   a received chunk of L bytes (L is one byte)
//   1            the info timer ticks (when it runs)
//   2            the data timer ticks (when it runs)
//   3            "Get data", and the pause after opening ends
//   4            the answer timer ticks (when it runs): silence after a request
//   5            "Stop"
//   6            "Get data" alone (the pause goes on)
//   7            the pause timer ticks (when it runs)
#include "AppError.h"
#include "ByteFiles.h"
#include "CdtInfo.h"
#include "RecordFiles.h"
#include "TFileList.h"
#include "TRecvLog.h"
#include "TTransfer.h"
#include "TransferClock.h"
#include "TransferHost.h"
#include "UAddrDef.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Violated(const char *what, const QByteArray &detail = {})
{
    std::fprintf(stderr, "INVARIANT VIOLATED: %s\n", what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  detail: %s\n", detail.toPercentEncoding(" =,:/_-.").constData());
    std::abort();
}

#define CHECK(condition, ...)                                                                                     \
    do {                                                                                                          \
        if (!(condition))                                                                                         \
            Violated(#condition, ##__VA_ARGS__);                                                                  \
    } while (0)

// The temporary tree: <root>/exe is the program's folder, <root>/exe/Rec the
// download folder. Nothing else may ever appear under <root>.
QByteArray g_root;
QByteArray g_exe;
QByteArray g_rec;
// The record list over the download folder, as the window keeps it: one for
// the whole run, since closing a folder watch waits for the kernel (about
// 10 ms, which made it most of an input's time).
TFileList *g_list = nullptr;

QList<QByteArray> Entries(const QByteArray &dir)
{
    QList<QByteArray> names;
    DIR *d = ::opendir(dir.constData());
    CHECK(d != nullptr, dir);
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(d);
    return names;
}

bool IsDir(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

bool IsRegular(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void RemoveTree(const QByteArray &path)
{
    if (IsDir(path)) {
        for (const QByteArray &name : Entries(path))
            RemoveTree(path + '/' + name);
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

// The whole tree holds <root>/exe/Rec and regular files directly in it,
// nothing else; the download folder's names are exactly `expected`.
void CheckTree(const std::map<QByteArray, QByteArray> &expected)
{
    CHECK(Entries(g_root) == QList<QByteArray>{"exe"}, Entries(g_root).join('|'));
    CHECK(Entries(g_exe) == QList<QByteArray>{"Rec"}, Entries(g_exe).join('|'));
    QList<QByteArray> names = Entries(g_rec);
    for (const QByteArray &name : names)
        CHECK(IsRegular(g_rec + name), "not a regular file in the download folder: " + name);
    CHECK(static_cast<size_t>(names.size()) == expected.size(), names.join('|'));
    for (const QByteArray &name : names)
        CHECK(expected.count(name) == 1, "unexpected file in the download folder: " + name);
}

// Splits chunks into lines the simple way: CR dropped, LF ends a line, an
// unfinished line waits for the next chunk.
struct ReferenceSplitter
{
    QByteArray pending;

    QList<QByteArray> Split(const QByteArray &chunk, QByteArray &pendingAfter) const
    {
        QList<QByteArray> lines;
        QByteArray line = pending;
        for (const char c : chunk) {
            if (c == '\r')
                continue;
            if (c == '\n') {
                lines.append(line);
                line.clear();
            } else {
                line.append(c);
            }
        }
        pendingAfter = line;
        return lines;
    }
};

enum class Op { None, Click, InfoTick, DataTick, PauseTick, AnswerTick, Stop };

class FuzzHost final : public ITransferHost, public ITransferClock
{
public:
    TTransfer transfer{*this, *this};

    // What the checker expects of the log: the lines since it was last
    // cleared. The transfer clears it on "Get data", when the pause ends,
    // when an info request goes out (right after clearing the fields) and
    // when the count's "END" arrives (right before starting the info timer);
    // a request sent again drops what came after the first one.
    QList<QByteArray> logModel;
    int logMarkModel = 0;
    // Record files that must be in the download folder, with their bytes.
    std::map<QByteArray, QByteArray> files;

    bool active[4] = {};
    Op op = Op::None;
    TTransferProgress progress;
    QByteArray lastRequest;
    int requestsThisOp = 0;
    int saves = 0;
    TFileList &list = *g_list;

    // After every line and every operation: checking the whole log there
    // made an input's cost grow with the square of its lines, and the pace
    // fall as libFuzzer let inputs grow; the whole log is compared at every
    // save and at the end of the input.
    void CheckLogEnd() const
    {
        const QList<QByteArray> &lines = transfer.MemoRecv().Lines();
        CHECK(lines.size() == logModel.size(), "log " + QByteArray::number(lines.size()) + " lines, expected "
                                                   + QByteArray::number(logModel.size()));
        CHECK(lines.isEmpty() || lines.last() == logModel.last(), lines.last());
    }

    void CheckLogMatchesModel() const
    {
        const QList<QByteArray> &lines = transfer.MemoRecv().Lines();
        CHECK(lines.size() == logModel.size(), "log " + QByteArray::number(lines.size()) + " lines, expected "
                                                   + QByteArray::number(logModel.size()));
        CHECK(lines == logModel);
    }

    void CheckVariables() const
    {
        CHECK(CommStep >= 0 && CommStep <= 2, QByteArray::number(CommStep));
        CHECK(progress.position >= 0 && progress.position <= qMax(progress.maximum, 0),
              QByteArray::number(progress.position));
        CHECK(requestsThisOp <= 1);
        // Nothing is scheduled once a transfer has ended.
        if (!transfer.IsRunning())
            for (bool running : active)
                CHECK(!running);
    }

    // ---- ITransferHost ----
    void ClearCdtEdits() override
    {
        CHECK(op == Op::Click || op == Op::InfoTick);
        logModel.clear();
    }
    void ShowCdtValue(int index, const QByteArray &value) override
    {
        CHECK(transfer.IsRunning());
        CHECK(index >= 0 && index < kCdtParamCount, QByteArray::number(index));
        CHECK(CdtInfo.*CdtParams[static_cast<size_t>(index)].member == value);
    }
    void StatusClear() override { CHECK(op == Op::Click); }
    void StatusAppend(const QString &line) override
    {
        if (line == QLatin1String("Get data complete"))
            CHECK(FileIndex >= FileCount);
        else if (line.startsWith(QLatin1String("Record count:")))
            CHECK(progress.maximum == FileCount && FileCount >= 0);
        else if (line == QLatin1String("Get data stopped"))
            CHECK(op == Op::Stop);
        else if (line.startsWith(QLatin1String("No answer to ")))
            CHECK(op == Op::AnswerTick && line.mid(13).toLatin1() == lastRequest, line.toUtf8());
    }
    void ShowProgress(const TTransferProgress &p) override
    {
        // Reset by a click, otherwise one step up or down to a lowered
        // count, never beyond the count.
        if (p.position != progress.position)
            CHECK(p.position == 0 ? op == Op::Click || p.maximum == 0 || p.position < progress.position
                                  : (p.position == progress.position + 1 || p.position == p.maximum),
                  QByteArray::number(p.position));
        CHECK(p.position <= qMax(p.maximum, 0));
        progress = p;
    }
    bool OpenComm() override
    {
        CHECK(op == Op::Click);
        return true;
    }
    void WriteComm(const QByteArray &bytes) override
    {
        CHECK(transfer.IsRunning());
        ++requestsThisOp;
        CHECK(bytes.endsWith("\r\n"), bytes);
        const QByteArray request = bytes.chopped(2);
        if (op == Op::AnswerTick) {
            // The request left unanswered, sent once more; what came of the
            // first is dropped.
            CHECK(request == lastRequest, request);
            logModel = logModel.mid(0, logMarkModel);
            return;
        }
        lastRequest = request;
        logMarkModel = static_cast<int>(logModel.size());
        if (request == "FN") {
            CHECK(op == Op::PauseTick);
            logModel.clear();
            logMarkModel = 0;
            return;
        }
        CHECK(request.startsWith("FI,") || request.startsWith("FD,"), request);
        CHECK(op == (request.startsWith("FI,") ? Op::InfoTick : Op::DataTick), request);
        bool ok = false;
        const int n = request.mid(3).toInt(&ok);
        // Only records that exist are asked for, the one being fetched, with
        // no leading zeros or blanks.
        CHECK(ok && n == FileIndex && n >= 1 && n <= FileCount && request.mid(3) == QByteArray::number(n), request);
    }
    QString DownloadDir() const override { return QFile::decodeName(g_rec); }
    void SaveRecord(const TRecvLog &log) override
    {
        CHECK(transfer.IsRunning());
        CHECK(CommStep == 2);
        CHECK(&log == &transfer.MemoRecv());
        CheckLogMatchesModel();
        ++saves;
        const QByteArray fileName = RecFileName + ".txt";
        const QByteArray text = log.Text();
        try {
            SaveRecFile(DownloadDir(), log);
        } catch (const EAppError &e) {
            // Nothing changed, nothing left behind, and the message names
            // the record file.
            CheckTree(files);
            if (files.count(fileName))
                CHECK(ReadWholeFile(g_rec + fileName) == files[fileName], fileName);
            CHECK(e.message().contains(QFile::decodeName(g_rec)), e.message().toUtf8());
            throw;
        }
        files[fileName] = text;
        CHECK(IsRegular(g_rec + fileName) && ReadWholeFile(g_rec + fileName) == text, fileName);
        // The list's re-read that follows a save, as the window's. Where the
        // folder is watched it looks at the changed names only: the record
        // among them, and none of them left behind but the records. (The
        // whole tree on every save made an input's cost grow with the square
        // of its records.)
        list.Update();
        if (const std::optional<QList<QByteArray>> &changed = list.LastChangedNames()) {
            CHECK(changed->contains(fileName), fileName);
            for (const QByteArray &name : *changed)
                CHECK(files.count(name) == 1 || !Exists(g_rec + name), "left in the download folder: " + name);
        } else {
            CheckTree(files);
        }
        RecRowFor(fileName);
        // Listed unless its name makes it a hidden file.
        CHECK(list.Contains(fileName) == !fileName.startsWith('.'), fileName);
    }

    // ---- ITransferClock ----
    void Start(Timer timer, int) override
    {
        CHECK(transfer.IsRunning());
        switch (timer) {
        case Info:
            // After the count's END the index starts at 1 (and the log was
            // cleared); after a saved or skipped record it moved on to a
            // record that exists.
            if (CommStep == 0) {
                CHECK(FileIndex == 1);
                logModel.clear();
            } else {
                CHECK(CommStep >= 1 && FileIndex >= 2 && FileIndex <= FileCount, QByteArray::number(FileIndex));
            }
            break;
        case Data:
            CHECK(CommStep == 1);
            break;
        case Pause:
            CHECK(op == Op::Click);
            break;
        case Answer:
            break;
        }
        active[timer] = true;
    }
    void Stop(Timer timer) override { active[timer] = false; }
    bool IsActive(Timer timer) const override { return active[timer]; }
};

} // namespace

// ASan's fast unwinder, run at every malloc and free, follows frame
// pointers through Debian's Qt libraries, which are built without them: the
// stacks it kept were partly garbage, nearly each one new (about 14 an
// input, 120 MB of them after two minutes), and the run slowed as they
// piled up. Two frames keep them few. For whole allocation stacks, replay
// an input with ASAN_OPTIONS=fast_unwind_on_malloc=0:malloc_context_size=30.
extern "C" __attribute__((used)) const char *__asan_default_options()
{
    return "malloc_context_size=2";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The record list's watch needs an event dispatcher, though no event
    // loop ever runs here.
    static int argc = 1;
    static char name[] = "fuzz_receive";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);

    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = IsDir("/dev/shm") ? "/dev/shm" : "/tmp";
    QByteArray pattern = base + "/splicer-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    g_root = pattern;
    g_exe = g_root + "/exe";
    g_rec = g_exe + "/Rec/";
    ::mkdir(g_exe.constData(), 0700);
    ::mkdir(g_rec.constData(), 0700);
    g_list = new TFileList;
    g_list->PointAt(QFile::decodeName(g_rec));
    std::atexit([] { RemoveTree(g_root); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A fresh start for every input: empty download folder, variables as at
    // program start.
    for (const QByteArray &name : Entries(g_rec))
        RemoveTree(g_rec + name);
    CommStep = FileCount = FileIndex = 0;
    RecFileName.clear();
    CdtInfo = TCdtInfo{};

    FuzzHost host;
    ReferenceSplitter reference;
    QList<QByteArray> seenThisChunk;
    host.transfer.OnLineLogged = [&](const QByteArray &line) {
        seenThisChunk.append(line);
        host.logModel.append(line);
        host.CheckLogEnd();
    };
    host.list.Update(); // the last input's records are gone
    CHECK(host.list.Items().isEmpty(), host.list.Items().join('|'));

    // A tick of one timer, when it runs: the timer is one-shot, so it stops
    // before its handler runs.
    const auto tick = [&](ITransferClock::Timer timer, Op tickOp, void (TTransfer::*handler)()) {
        if (!host.active[timer])
            return;
        host.active[timer] = false;
        host.op = tickOp;
        try {
            (host.transfer.*handler)();
        } catch (const EAppError &e) {
            Violated("a timer tick failed", e.message().toUtf8());
        }
    };
    const auto click = [&] {
        host.op = Op::Click;
        try {
            host.transfer.BitBtnUploadClick();
        } catch (const EAppError &e) {
            Violated("\"Get data\" failed", e.message().toUtf8());
        }
        CHECK(CommStep == 0 && host.progress.position == 0 && host.transfer.IsRunning());
        CHECK(host.active[ITransferClock::Pause] && !host.active[ITransferClock::Info]
              && !host.active[ITransferClock::Data] && !host.active[ITransferClock::Answer]);
        CHECK(host.transfer.Assembler().Pending().isEmpty());
        CHECK(host.requestsThisOp == 0);
        reference.pending.clear();
    };

    size_t i = 0;
    while (i < size) {
        const uint8_t code = data[i++] % 8;
        host.requestsThisOp = 0;
        if (code == 0) {
            const size_t want = i < size ? data[i++] : 0;
            const size_t take = std::min(want, size - i);
            const QByteArray chunk(reinterpret_cast<const char *>(data + i), static_cast<qsizetype>(take));
            i += take;

            const bool wasRunning = host.transfer.IsRunning() && !host.active[ITransferClock::Pause];
            const QByteArray pendingBefore = host.transfer.Assembler().Pending();
            QByteArray pendingAfter;
            const QList<QByteArray> expected = reference.Split(chunk, pendingAfter);
            seenThisChunk.clear();
            host.op = Op::None;
            bool failed = false;
            try {
                host.transfer.SPComm1ReceiveData(chunk);
            } catch (const EAppError &) {
                failed = true;
            }
            if (!wasRunning) {
                // Nothing is taken outside a running transfer.
                CHECK(!failed && seenThisChunk.isEmpty());
                CHECK(host.transfer.Assembler().Pending() == pendingBefore);
            } else if (failed) {
                // The line whose handling failed is the last one logged; the
                // rest of the chunk, and any unfinished line, is gone.
                CHECK(!seenThisChunk.isEmpty() && seenThisChunk.size() <= expected.size());
                CHECK(seenThisChunk == expected.mid(0, seenThisChunk.size()));
                CHECK(host.transfer.Assembler().Pending().isEmpty());
                CHECK(!host.transfer.IsRunning());
                reference.pending.clear();
            } else if (host.transfer.IsRunning()) {
                CHECK(seenThisChunk == expected);
                CHECK(host.transfer.Assembler().Pending() == pendingAfter);
                reference.pending = pendingAfter;
            } else {
                // The transfer ended at a line of this chunk: the lines up
                // to it were taken, none after it.
                CHECK(!seenThisChunk.isEmpty() && seenThisChunk == expected.mid(0, seenThisChunk.size()));
                reference.pending = host.transfer.Assembler().Pending();
            }
        } else if (code == 1) {
            tick(ITransferClock::Info, Op::InfoTick, &TTransfer::TmrInfoTimer);
            if (host.op == Op::InfoTick)
                CHECK(CommStep == 1 || !host.transfer.IsRunning());
        } else if (code == 2) {
            tick(ITransferClock::Data, Op::DataTick, &TTransfer::TmrDataTimer);
            if (host.op == Op::DataTick)
                CHECK(CommStep == 2 || !host.transfer.IsRunning());
        } else if (code == 3 || code == 6) {
            click();
            if (code == 3) {
                tick(ITransferClock::Pause, Op::PauseTick, &TTransfer::TmrPauseTimer);
                CHECK(host.requestsThisOp == 1 && host.lastRequest == "FN");
            }
        } else if (code == 4) {
            tick(ITransferClock::Answer, Op::AnswerTick, &TTransfer::TmrAnswerTimer);
            if (host.op == Op::AnswerTick)
                reference.pending.clear();
        } else if (code == 5) {
            host.op = Op::Stop;
            host.transfer.Stop();
            CHECK(!host.transfer.IsRunning());
        } else {
            tick(ITransferClock::Pause, Op::PauseTick, &TTransfer::TmrPauseTimer);
            if (host.op == Op::PauseTick)
                reference.pending.clear();
        }
        host.op = Op::None;
        host.CheckVariables();
        host.CheckLogEnd();
    }

    // Every saved record is still there, byte for byte, and the list, kept
    // up to date name by name, lists what a whole reading does.
    host.CheckLogMatchesModel();
    CheckTree(host.files);
    for (const auto &[name, bytes] : host.files)
        CHECK(ReadWholeFile(g_rec + name) == bytes, name);
    host.list.Update();
    CHECK(host.list.Items() == TFileList::ReadDirectory(QFile::decodeName(g_rec)), host.list.Items().join('|'));
    return 0;
}
