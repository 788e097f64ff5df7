#pragma once
// The transfer's one-shot timers. The program and the command-line tool use
// real timers (TTransferTimers); the fuzzer ticks them itself.
class ITransferClock
{
public:
    enum Timer {
        Info,   // the next "FI," request, a gap after an answer's "END"
        Data,   // the next "FD," request, a gap after an info answer's "END"
        Pause,  // "FN", a pause after the port was opened
        Answer, // silence after a request: send it again, or give up
    };

    virtual ~ITransferClock() = default;
    // Starting a timer that runs already changes nothing: its time is not
    // restarted.
    virtual void Start(Timer timer, int milliseconds) = 0;
    virtual void Stop(Timer timer) = 0;
    virtual bool IsActive(Timer timer) const = 0;
};
