// libFuzzer target: arbitrary sequences of what reaches the transfer while
// the program runs (received chunks, ticks of the two request timers, "Get
// data" clicks) go through the real receive path: TTransfer's receive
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
//  - the transfer variables stay consistent and requests are only ever sent
//    for records that exist;
//  - the only errors are the program's own, and an error about a record file
//    names its path.
//
// Input: a sequence of operations, each chosen by one byte modulo 4:
//   0 L b1..bL   a received chunk of L bytes (L is one byte)
//   1            the info timer ticks (when it runs)
//   2            the data timer ticks (when it runs)
//   3            "Get data"
#include "AppError.h"
#include "ByteFiles.h"
#include "CdtInfo.h"
#include "RecordFiles.h"
#include "TFileList.h"
#include "TRecvLog.h"
#include "TTransfer.h"
#include "TransferHost.h"
#include "UAddrDef.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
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

enum class Op { None, Click, InfoTick, DataTick };

class FuzzHost final : public ITransferHost
{
public:
    TTransfer transfer{*this};

    // What the checker expects of the log: the lines since it was last
    // cleared. The transfer clears it on "Get data", when an info request
    // goes out (right after clearing the fields) and when the count's "END"
    // arrives (right before starting the info timer).
    QList<QByteArray> logModel;
    // Record files that must be in the download folder, with their bytes.
    std::map<QByteArray, QByteArray> files;

    bool infoRunning = false;
    bool dataRunning = false;
    Op op = Op::None;
    int position = 0;
    int maximum = 100;
    int requestsThisOp = 0;
    int saves = 0;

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
        CHECK(position >= 0, QByteArray::number(position));
        CHECK(requestsThisOp <= 1);
    }

    // ---- ITransferHost ----
    void ClearCdtEdits() override
    {
        CHECK(op == Op::Click || op == Op::InfoTick);
        logModel.clear();
    }
    void ShowCdtValue(int index, const QByteArray &value) override
    {
        CHECK(index >= 0 && index < kCdtParamCount, QByteArray::number(index));
        CHECK(CdtInfo.*CdtParams[static_cast<size_t>(index)].member == value);
    }
    void StatusClear() override { CHECK(op == Op::Click); }
    void StatusAppend(const QString &line) override
    {
        if (line == QLatin1String("Get data complete"))
            CHECK(FileIndex >= FileCount);
        else if (line.startsWith(QLatin1String("Record count:")))
            CHECK(maximum == FileCount && FileCount >= 0);
    }
    int ProgressPosition() const override { return position; }
    void SetProgressPosition(int p) override
    {
        // Reset by a click, otherwise one step up, never beyond the count.
        CHECK(p == 0 ? op == Op::Click : (p == position + 1 && p <= maximum), QByteArray::number(p));
        position = p;
    }
    int ProgressMaximum() const override { return maximum; }
    void SetProgressMaximum(int m) override
    {
        CHECK(m == FileCount);
        if (m < 0)
            throw EAppError(QStringLiteral("Record count %1 is out of range").arg(m));
        maximum = m;
    }
    void OpenComm() override { CHECK(op == Op::Click); }
    void WriteComm(const QByteArray &bytes) override
    {
        ++requestsThisOp;
        CHECK(bytes.endsWith("\r\n"), bytes);
        const QByteArray request = bytes.chopped(2);
        if (request == "FN") {
            CHECK(op == Op::Click);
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
    void Pause(int milliseconds) override { CHECK(op == Op::Click && milliseconds == 500); }
    void StartInfoTimer() override
    {
        // After the count's END the index starts at 1 (and the log was
        // cleared); after a saved record it moved on to a record that exists.
        if (CommStep == 0) {
            CHECK(FileIndex == 1);
            logModel.clear();
        } else {
            CHECK(CommStep == 2 && FileIndex >= 2 && FileIndex <= FileCount, QByteArray::number(FileIndex));
        }
        infoRunning = true;
    }
    void StartDataTimer() override
    {
        CHECK(CommStep == 1);
        dataRunning = true;
    }
    void StopTimers() override
    {
        CHECK(op == Op::Click);
        infoRunning = dataRunning = false;
    }
    void SaveRecord(const TRecvLog &log) override
    {
        CHECK(CommStep == 2);
        CHECK(&log == &transfer.MemoRecv());
        CheckLogMatchesModel();
        ++saves;
        const QByteArray fileName = RecFileName + ".txt";
        const QByteArray text = log.Text();
        try {
            SaveRecFile(log);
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
        CheckTree(files);
        CHECK(ReadWholeFile(g_rec + fileName) == text, fileName);
        // The list re-read that follows a save: the new record is listed
        // unless its name makes it a hidden file.
        const QList<QByteArray> listed = TFileList::ReadDirectory(QFile::decodeName(g_rec));
        for (const QByteArray &name : listed)
            RecRowFor(name);
        CHECK(listed.contains(fileName) == !fileName.startsWith('.'), fileName);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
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
    ExeDirOverride = QFile::decodeName(g_exe);
    CHECK(NativePath(DownloadDir()) == g_rec, NativePath(DownloadDir()));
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
        host.CheckLogMatchesModel();
    };

    size_t i = 0;
    while (i < size) {
        const uint8_t code = data[i++] % 4;
        host.requestsThisOp = 0;
        if (code == 0) {
            const size_t want = i < size ? data[i++] : 0;
            const size_t take = std::min(want, size - i);
            const QByteArray chunk(reinterpret_cast<const char *>(data + i), static_cast<qsizetype>(take));
            i += take;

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
            if (!failed) {
                CHECK(seenThisChunk == expected);
                CHECK(host.transfer.Assembler().Pending() == pendingAfter);
                reference.pending = pendingAfter;
            } else {
                // The line whose handling failed is the last one logged; the
                // rest of the chunk, and any unfinished line, is gone.
                CHECK(!seenThisChunk.isEmpty() && seenThisChunk.size() <= expected.size());
                CHECK(seenThisChunk == expected.mid(0, seenThisChunk.size()));
                CHECK(host.transfer.Assembler().Pending().isEmpty());
                reference.pending.clear();
            }
        } else if (code == 1 || code == 2) {
            bool &running = code == 1 ? host.infoRunning : host.dataRunning;
            if (!running)
                continue;
            running = false;
            host.op = code == 1 ? Op::InfoTick : Op::DataTick;
            try {
                if (code == 1)
                    host.transfer.TmrInfoTimer();
                else
                    host.transfer.TmrDataTimer();
            } catch (const EAppError &e) {
                Violated("a timer tick failed", e.message().toUtf8());
            }
            CHECK(CommStep == code, QByteArray::number(CommStep));
        } else {
            host.op = Op::Click;
            try {
                host.transfer.BitBtnUploadClick();
            } catch (const EAppError &e) {
                Violated("\"Get data\" failed", e.message().toUtf8());
            }
            CHECK(CommStep == 0 && host.position == 0 && !host.infoRunning && !host.dataRunning);
            CHECK(host.transfer.Assembler().Pending().isEmpty());
            CHECK(host.requestsThisOp == 1);
            reference.pending.clear();
        }
        host.op = Op::None;
        host.CheckVariables();
        host.CheckLogMatchesModel();
    }

    // Every saved record is still there, byte for byte.
    CheckTree(host.files);
    for (const auto &[name, bytes] : host.files)
        CHECK(ReadWholeFile(g_rec + name) == bytes, name);
    return 0;
}
