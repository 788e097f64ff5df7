#pragma once

#include "options.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <random>
#include <string>

// Puts answers on the pseudo-terminal master in order, cut into pieces, with
// pauses and line-rate pacing as the options say.
class AnswerSender {
public:
    using Clock = std::chrono::steady_clock;

    explicit AnswerSender(const Options &opt);

    // Sends `bytes` after everything queued before, not before `notBefore`.
    void queue(const std::string &bytes, Clock::time_point notBefore);

    struct Wait {
        bool writable = false;                  // blocked until the master takes more
        std::optional<Clock::time_point> until; // or until this moment
    };

    // Writes as much as may be written now and tells what to wait for next
    // (nothing, if all is sent). Returns false with `error` set if the master
    // refuses data for good.
    bool pump(int fd, Wait &wait, std::string &error);

    // Whether an answer is still (partly) waiting to be sent.
    bool busy() const { return !pending_.empty(); }
    // When the last answer's last byte was handed to the line, if any was.
    std::optional<Clock::time_point> lastAnswerEnd() const { return lastAnswerEnd_; }

private:
    struct Pending {
        std::string bytes;
        std::size_t sent;
        Clock::time_point notBefore;
    };

    std::size_t nextPieceSize();
    int nextPause();
    Clock::duration lineTime(std::size_t bytes) const;
    Clock::time_point lineStart(Clock::time_point now) const;

    const Options &opt_;
    std::mt19937 rng_;
    const std::size_t burst_; // most bytes per write when pacing: about 10 ms of line time
    std::deque<Pending> pending_;
    std::size_t pieceLeft_ = 0; // bytes left in the current piece
    Clock::time_point pauseUntil_{};
    Clock::time_point lineFreeAt_{};            // when the last paced burst left the line
    std::optional<Clock::time_point> burstDue_; // burst being clocked out
    std::size_t burstBytes_ = 0;
    std::optional<Clock::time_point> lastAnswerEnd_;
};
