#include "answersender.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <unistd.h>

using std::chrono::milliseconds;

AnswerSender::AnswerSender(const Options &opt)
    : opt_(opt), rng_(opt.seed),
      burst_(opt.baud > 0 ? std::max<std::size_t>(1, std::size_t(opt.baud / 1000)) : 0)
{
}

void AnswerSender::queue(const std::string &bytes, Clock::time_point notBefore)
{
    if (!bytes.empty())
        pending_.push_back({bytes, 0, notBefore});
}

bool AnswerSender::pump(int fd, Wait &wait, std::string &error)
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
            error = std::string("write to pseudo-terminal failed: ") + std::strerror(errno);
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
            lastAnswerEnd_ = opt_.baud > 0 ? lineFreeAt_ : now;
            pieceLeft_ = 0; // every answer starts with a fresh piece
        } else if (pieceLeft_ == 0) {
            pauseUntil_ = now + milliseconds(nextPause());
        }
    }
    return true;
}

std::size_t AnswerSender::nextPieceSize()
{
    if (opt_.chunk <= 0)
        return SIZE_MAX;
    if (!opt_.randomChunks)
        return std::size_t(opt_.chunk);
    // Plain modulo rather than a std distribution: the same seed gives the same
    // pieces whatever the standard library.
    return 1 + std::size_t(rng_() % std::uint32_t(opt_.chunk));
}

int AnswerSender::nextPause()
{
    if (!opt_.randomChunks || opt_.pauseMs == 0)
        return opt_.pauseMs;
    return int(rng_() % std::uint32_t(opt_.pauseMs + 1));
}

// A byte takes 10 bit times on the line (start, 8 data, stop).
AnswerSender::Clock::duration AnswerSender::lineTime(std::size_t bytes) const
{
    const auto ns = std::chrono::nanoseconds(static_cast<long long>(bytes) * 10LL * 1000000000LL
                                             / opt_.baud);
    return std::chrono::duration_cast<Clock::duration>(ns);
}

// Where the next burst starts on the line: right after the previous one while
// the line is busy, so late wake-ups don't lower the average rate; now, if the
// line has been idle.
AnswerSender::Clock::time_point AnswerSender::lineStart(Clock::time_point now) const
{
    return now - lineFreeAt_ > milliseconds(20) ? now : lineFreeAt_;
}
