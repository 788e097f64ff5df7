// splicersim: a fusion splicer on a pseudo-terminal.
//
// The desktop tool opens the slave side as if it were the splicer's serial
// port; this program sits on the master side, reads the tool's requests and
// answers them from an AnswerSet, optionally cutting, delaying and pacing the
// answers the way a real serial line and a slow splicer would.

#include "answersender.h"
#include "answerset.h"
#include "options.h"
#include "ptydevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A handler may portably write only such a flag; any non-zero signal number ends the loop in
// run().
volatile std::sig_atomic_t gStopSignal = 0;

// Once run() has blocked the stop signals, this executes only during ppoll.
void onStopSignal(int sig)
{
    gStopSignal = sig;
}

void warn(const std::string &message)
{
    std::cerr << "splicersim: " << message << std::endl;
}

// Call it right after the failing call, before something else can change errno.
std::string errnoText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// Request text made safe for a one-line log entry.
std::string printable(const std::string &text)
{
    std::string out;
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative and get
    // escaped as control bytes. Here they pass unchanged, while a tab becomes \x09.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Appends "<ms since start> <request>" lines, each written at once.
class RequestLog {
public:
    bool open(const std::string &path, std::string &error)
    {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0)
            error = errnoText("cannot open log " + path);
        return fd_ >= 0;
    }
    ~RequestLog()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void write(long long ms, const std::string &request)
    {
        // Without --log, open() is not called and fd_ stays -1, so callers can log
        // unconditionally.
        if (fd_ < 0)
            return;
        const std::string line = std::to_string(ms) + " " + printable(request) + "\n";
        // One write per line: with O_APPEND the line lands whole.
        if (::write(fd_, line.data(), line.size()) < 0)
            warn(errnoText("log write failed"));
    }

private:
    int fd_ = -1;
};

// Splits the incoming byte stream into request lines at LF, dropping CR.
class LineAssembler {
public:
    // Keeps an unfinished line between calls: feeding "F" and then "N\r\nFI,1\r\n" returns nothing
    // first, then "FN" and "FI,1".
    std::vector<std::string> feed(const char *data, std::size_t size)
    {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                // Empty lines are not returned, so they don't count as requests. This also hides
                // the LF that ends a dropped overlong line.
                if (!partial_.empty())
                    lines.push_back(partial_);
                partial_.clear();
                overlong_ = false;
            } else if (c != '\r' && !overlong_) {
                partial_ += c;
                // Checked after the append, so 4096 bytes still pass and the next one drops the
                // line. overlong_ then discards the rest up to the LF, where assembly starts
                // afresh.
                if (partial_.size() > kMaxLine) {
                    warn("request longer than " + std::to_string(kMaxLine)
                         + " bytes without LF; dropped");
                    partial_.clear();
                    overlong_ = true;
                }
            }
        }
        return lines;
    }

private:
    static constexpr std::size_t kMaxLine = 4096;
    std::string partial_;
    bool overlong_ = false;
};

bool loadAnswers(const Options &opt, AnswerSet &set, std::string &error)
{
    try {
        if (!opt.scriptPath.empty()) {
            // Binary mode keeps the bytes as they are; fromScript deals with CR LF itself.
            std::ifstream in(opt.scriptPath, std::ios::binary);
            if (!in) {
                error = errnoText("cannot read " + opt.scriptPath);
                return false;
            }
            std::ostringstream content;
            content << in.rdbuf();
            set = AnswerSet::fromScript(content.str());
        } else if (opt.count >= 0) {
            set = AnswerSet::generated(opt.count);
        } else {
            set = AnswerSet::builtIn();
        }
    } catch (const std::exception &e) {
        // Errors from fromScript don't mention the file, so the path goes in front.
        error = opt.scriptPath + ": " + e.what();
        return false;
    }
    return true;
}

int run(const Options &opt)
{
    AnswerSet answers;
    RequestLog log;
    PtyDevice device;
    std::string error;
    // The order matters: a bad script or log path fails before the device is opened, and the link
    // needs the slave path to exist.
    if (!loadAnswers(opt, answers, error) || (!opt.logPath.empty() && !log.open(opt.logPath, error))
        || !device.open(error) || (!opt.linkPath.empty() && !device.link(opt.linkPath, error))) {
        warn(error);
        return 1;
    }

    // Stop signals stay blocked except inside ppoll, so one arriving between
    // the flag check and the wait cannot be missed.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stopSignals, sig);
    // Saves the previous mask in waitMask, which ppoll swaps in for the length of the wait.
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed stdout or stderr pipe fails with an error instead
    // of killing the simulator.
    std::signal(SIGPIPE, SIG_IGN);

    // Printed after the handlers are in place, so a parent process may send a stop signal as soon
    // as it reads this. endl flushes, which a piped stdout needs.
    std::cout << "DEVICE " << device.slavePath() << std::endl;

    const Clock::time_point start = Clock::now();
    LineAssembler assembler;
    AnswerSender sender(opt);
    long long requests = 0;

    while (!gStopSignal) {
        AnswerSender::Wait wait;
        // Runs before each wait, because it sends what is due and sets what to wait for. Answers
        // queued at the end of one turn go out from here on the next.
        if (!sender.pump(device.master(), wait, error)) {
            warn(error);
            return 1;
        }

        // POLLOUT is asked for only when a write was blocked; a writable master would otherwise
        // wake ppoll at once, again and again.
        pollfd pfd{device.master(), short(POLLIN | (wait.writable ? POLLOUT : 0)), 0};
        timespec timeout{};
        timespec *timeoutPtr = nullptr; // nothing scheduled: sleep until input or a signal
        if (wait.until && !wait.writable) {
            // The moment may have passed since pump() returned, and ppoll rejects a negative
            // timeout, so it is cut to zero. 1,500,000,000 ns then splits into 1 s and 500,000,000
            // ns.
            const auto left = std::max(Clock::duration::zero(), *wait.until - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = ns / 1000000000;
            timeout.tv_nsec = ns % 1000000000;
            timeoutPtr = &timeout;
        }
        if (::ppoll(&pfd, 1, timeoutPtr, &waitMask) < 0) {
            // A stop signal ends the wait this way, and the loop condition then sees the flag.
            if (errno == EINTR)
                continue;
            warn(errnoText("poll"));
            return 1;
        }
        if (!(pfd.revents & POLLIN)) {
            if (pfd.revents & (POLLHUP | POLLERR)) {
                // Cannot happen while we hold the slave open; bail out rather
                // than spin on a hung-up master.
                warn("pseudo-terminal hung up");
                return 1;
            }
            continue;
        }

        char buf[4096];
        // Drains the input until EAGAIN, so the master has to be non-blocking; otherwise a read
        // without data would hold up pending answers.
        for (;;) {
            const ssize_t got = ::read(device.master(), buf, sizeof buf);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (got <= 0) {
                warn(got < 0 ? errnoText("read from pseudo-terminal failed")
                             : std::string("pseudo-terminal closed"));
                return 1;
            }
            for (const std::string &request : assembler.feed(buf, std::size_t(got))) {
                // One time per request serves the log, the gap check and the start of the delay.
                const Clock::time_point now = Clock::now();
                // Counts each non-empty line, including those left silent, ignored or without an
                // answer.
                ++requests;
                log.write(std::chrono::duration_cast<milliseconds>(now - start).count(), request);
                // The request is already logged here. Answers still queued and requests still in
                // the buffer are abandoned.
                if (opt.vanishAfter > 0 && requests == opt.vanishAfter) {
                    warn("request " + std::to_string(requests) + " '" + printable(request)
                         + "': vanishing");
                    device.close();
                    return 0;
                }
                // With K = 2, silentAt skips request 2 and answers 3, while silentFrom skips both.
                if ((opt.silentAt > 0 && requests == opt.silentAt)
                    || (opt.silentFrom > 0 && requests >= opt.silentFrom)) {
                    warn("request " + std::to_string(requests) + " '" + printable(request) + "': silent");
                    continue;
                }
                // busy() also covers an answer still held back by the delay. With a gap of 50 ms
                // and an answer that ended at 1000 ms, a request at 1030 is ignored and one at
                // 1050 is answered.
                if (opt.minGapMs > 0
                    && (sender.busy()
                        || (sender.lastAnswerEnd() && now - *sender.lastAnswerEnd() < milliseconds(opt.minGapMs)))) {
                    warn("request " + std::to_string(requests) + " '" + printable(request) + "': too soon, ignored");
                    continue;
                }
                if (const std::string *answer = answers.find(request))
                    sender.queue(*answer, now + milliseconds(opt.delayMs));
                else
                    warn("no answer for '" + printable(request) + "'");
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // AnswerSender keeps a reference to these options, so they must outlive run().
    Options opt;
    bool help = false;
    std::string error;
    if (!parseOptions(argc, argv, opt, help, error)) {
        warn(error);
        std::cerr << "Try 'splicersim --help'." << std::endl;
        return 2;
    }
    // Errors are handled first: a bad option before --help gives exit status 2, one after it is
    // not looked at.
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    return run(opt);
}
