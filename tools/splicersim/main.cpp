// splicersim: a fusion splicer on a pseudo-terminal.
//
// The desktop tool opens the slave side as if it were the splicer's serial
// port; this program sits on the master side, reads the tool's requests and
// answers them from an AnswerSet, optionally cutting, delaying and pacing the
// answers the way a real serial line and a slow splicer would.

#include "answerset.h"
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

volatile std::sig_atomic_t gStopSignal = 0;

void onStopSignal(int sig)
{
    gStopSignal = sig;
}

void warn(const std::string &message)
{
    std::cerr << "splicersim: " << message << std::endl;
}

std::string errnoText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// Request text made safe for a one-line log entry.
std::string printable(const std::string &text)
{
    std::string out;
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

// The pseudo-terminal pair plus the optional symlink to its slave side.
class PtyDevice {
public:
    ~PtyDevice() { close(); }

    bool open(std::string &error)
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            error = errnoText("cannot allocate a pseudo-terminal");
            return false;
        }
        char name[256];
        if (::ptsname_r(master_, name, sizeof name) != 0) {
            error = errnoText("ptsname");
            return false;
        }
        slavePath_ = name;

        // Keep one slave descriptor open for our whole life: while it is
        // open the master never reads EIO or polls POLLHUP when the tool
        // closes the port, and the raw settings below stay in force across
        // the tool closing and reopening the device.
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        if (slave_ < 0) {
            error = errnoText("cannot open " + slavePath_);
            return false;
        }
        termios tio{};
        if (::tcgetattr(slave_, &tio) != 0) {
            error = errnoText("tcgetattr");
            return false;
        }
        ::cfmakeraw(&tio); // no echo, no CR/LF mangling, byte-at-a-time reads
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
            error = errnoText("tcsetattr");
            return false;
        }
        for (int fd : {master_, slave_})
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    bool link(const std::string &path, std::string &error)
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            error = path + " exists and is not a symlink; not replacing it";
            return false;
        }
        // Make the link beside its final place, then rename it over any old
        // link, so the path never points nowhere in between.
        const std::string temp = path + ".splicersim-" + std::to_string(::getpid());
        ::unlink(temp.c_str());
        if (::symlink(slavePath_.c_str(), temp.c_str()) != 0) {
            error = errnoText("cannot create symlink " + temp);
            return false;
        }
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            error = errnoText("cannot create symlink " + path);
            ::unlink(temp.c_str());
            return false;
        }
        linkPath_ = path;
        return true;
    }

    // Closes both sides and removes the link if it still leads to our slave.
    void close()
    {
        if (!linkPath_.empty()) {
            char target[256];
            const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
            if (n >= 0 && std::string(target, std::size_t(n)) == slavePath_)
                ::unlink(linkPath_.c_str());
            linkPath_.clear();
        }
        for (int *fd : {&slave_, &master_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    int master() const { return master_; }
    const std::string &slavePath() const { return slavePath_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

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
    std::vector<std::string> feed(const char *data, std::size_t size)
    {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                if (!partial_.empty())
                    lines.push_back(partial_);
                partial_.clear();
                overlong_ = false;
            } else if (c != '\r' && !overlong_) {
                partial_ += c;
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

// Puts answers on the master in order, cut into pieces, with pauses and
// line-rate pacing as configured.
class AnswerSender {
public:
    explicit AnswerSender(const Options &opt)
        : opt_(opt), rng_(opt.seed),
          burst_(opt.baud > 0 ? std::max<std::size_t>(1, std::size_t(opt.baud / 1000)) : 0)
    {
    }

    void queue(const std::string &bytes, Clock::time_point notBefore)
    {
        if (!bytes.empty())
            pending_.push_back({bytes, 0, notBefore});
    }

    struct Wait {
        bool writable = false;                 // blocked until the master takes more
        std::optional<Clock::time_point> until; // or until this moment
    };

    // Writes as much as may be written now; tells what to wait for next.
    // Returns false with `error` set if the master refuses data for good.
    bool pump(int fd, Wait &wait, std::string &error)
    {
        wait = {};
        while (!pending_.empty()) {
            Pending &p = pending_.front();
            const Clock::time_point now = Clock::now();
            const Clock::time_point gate = std::max(p.notBefore, pauseUntil_);
            if (now < gate) {
                wait.until = gate;
                return true;
            }
            if (pieceLeft_ == 0)
                pieceLeft_ = nextPieceSize();
            std::size_t n = std::min(pieceLeft_, p.bytes.size() - p.sent);
            if (opt_.baud > 0) {
                // Hand the reader a burst only once its last byte would have
                // come off the line.
                if (!burstDue_) {
                    burstBytes_ = std::min(n, burst_);
                    burstDue_ = lineStart(now) + lineTime(burstBytes_);
                }
                if (now < *burstDue_) {
                    wait.until = *burstDue_;
                    return true;
                }
                n = std::min(n, burstBytes_);
            }

            const ssize_t written = ::write(fd, p.bytes.data() + p.sent, n);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    wait.writable = true;
                    return true;
                }
                error = errnoText("write to pseudo-terminal failed");
                return false;
            }
            p.sent += std::size_t(written);
            pieceLeft_ -= std::size_t(written);
            if (burstDue_) {
                lineFreeAt_ = *burstDue_;
                burstDue_.reset();
            }

            if (p.sent == p.bytes.size()) {
                pending_.pop_front();
                pieceLeft_ = 0; // every answer starts with a fresh piece
            } else if (pieceLeft_ == 0) {
                pauseUntil_ = now + milliseconds(nextPause());
            }
        }
        return true;
    }

private:
    struct Pending {
        std::string bytes;
        std::size_t sent;
        Clock::time_point notBefore;
    };

    std::size_t nextPieceSize()
    {
        if (opt_.chunk <= 0)
            return SIZE_MAX;
        if (!opt_.randomChunks)
            return std::size_t(opt_.chunk);
        return std::uniform_int_distribution<std::size_t>(1, std::size_t(opt_.chunk))(rng_);
    }

    int nextPause()
    {
        if (!opt_.randomChunks || opt_.pauseMs == 0)
            return opt_.pauseMs;
        return std::uniform_int_distribution<int>(0, opt_.pauseMs)(rng_);
    }

    // A byte takes 10 bit times on the line (start, 8 data, stop).
    Clock::duration lineTime(std::size_t bytes) const
    {
        const auto ns = std::chrono::nanoseconds(static_cast<long long>(bytes) * 10LL
                                                 * 1000000000LL / opt_.baud);
        return std::chrono::duration_cast<Clock::duration>(ns);
    }

    // Where the next burst starts on the line: right after the previous one
    // while the line is busy, so late wake-ups don't lower the average rate;
    // now, if the line has been idle.
    Clock::time_point lineStart(Clock::time_point now) const
    {
        return now - lineFreeAt_ > milliseconds(20) ? now : lineFreeAt_;
    }

    const Options &opt_;
    std::mt19937 rng_;
    const std::size_t burst_; // most bytes per write when pacing: about 10 ms of line time
    std::deque<Pending> pending_;
    std::size_t pieceLeft_ = 0;
    Clock::time_point lineFreeAt_{};
    std::optional<Clock::time_point> burstDue_; // burst being clocked out
    std::size_t burstBytes_ = 0;
    Clock::time_point pauseUntil_{};
};

bool loadAnswers(const Options &opt, AnswerSet &set, std::string &error)
{
    try {
        if (!opt.scriptPath.empty()) {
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
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::cout << "DEVICE " << device.slavePath() << std::endl;

    const Clock::time_point start = Clock::now();
    LineAssembler assembler;
    AnswerSender sender(opt);
    long long requests = 0;

    while (!gStopSignal) {
        AnswerSender::Wait wait;
        if (!sender.pump(device.master(), wait, error)) {
            warn(error);
            return 1;
        }

        pollfd pfd{device.master(), short(POLLIN | (wait.writable ? POLLOUT : 0)), 0};
        timespec timeout{};
        timespec *timeoutPtr = nullptr; // nothing scheduled: sleep until input or a signal
        if (wait.until && !wait.writable) {
            const auto left = std::max(Clock::duration::zero(), *wait.until - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = ns / 1000000000;
            timeout.tv_nsec = ns % 1000000000;
            timeoutPtr = &timeout;
        }
        if (::ppoll(&pfd, 1, timeoutPtr, &waitMask) < 0) {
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
                const Clock::time_point now = Clock::now();
                ++requests;
                log.write(std::chrono::duration_cast<milliseconds>(now - start).count(), request);
                if (opt.vanishAfter > 0 && requests == opt.vanishAfter) {
                    warn("request " + std::to_string(requests) + " '" + printable(request)
                         + "': vanishing");
                    device.close();
                    return 0;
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
    Options opt;
    bool help = false;
    std::string error;
    if (!parseOptions(argc, argv, opt, help, error)) {
        warn(error);
        std::cerr << "Try 'splicersim --help'." << std::endl;
        return 2;
    }
    if (help) {
        std::cout << kUsage;
        return 0;
    }
    return run(opt);
}
