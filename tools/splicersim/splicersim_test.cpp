// Drives a real splicersim process through a real pseudo-terminal, the way
// the desktop tool does: open the printed device, write requests, read what
// comes back.
//
// Usage: splicersim_test <path to splicersim>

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
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::string_literals;

// Set once in main before the first test runs. Every Simulator passes it to execv, which does not
// search PATH, so it must be a real path to the binary.
std::string gSimulator;
int gFailures = 0;

// Counts and prints a failure but does not stop the test, so code that depends on a checked
// condition must test it again itself. `what` is pasted after <<, which lets callers chain values
// into the message, and it is evaluated only on failure. `cond` runs once, so it may contain a
// call with side effects such as receive().
#define CHECK(cond, what)                                                                     \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            ++gFailures;                                                                      \
            std::cerr << "FAIL " << __LINE__ << ": " << what << "  [" #cond "]" << std::endl; \
        }                                                                                     \
    } while (0)

// Makes raw answers readable in failure messages: CR LF prints as \x0d\x0a. The backslash is
// escaped too, so a literal one cannot be mistaken for the start of an escape.
std::string shown(const std::string &bytes)
{
    std::string out;
    // The loop variable must be unsigned: as a signed char, 0xb2 would be negative and print as
    // \xffffffb2.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return "\"" + out + "\"";
}

long msSince(Clock::time_point t)
{
    return long(std::chrono::duration_cast<milliseconds>(Clock::now() - t).count());
}

// The pid keeps two test runs at the same time off each other's files. Within one run the same
// name gives the same path, so each test removes its own files.
std::string tempPath(const std::string &name)
{
    return "/tmp/splicersim_test." + std::to_string(getpid()) + "." + name;
}

// True if `path` exists, a dangling symlink included.
bool exists(const std::string &path)
{
    struct stat st {};
    // lstat looks at the link itself. After the simulator has gone, a leftover link would dangle,
    // and stat would report it as missing.
    return lstat(path.c_str(), &st) == 0;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    // Binary mode and writing a std::string keep NUL and CR bytes as given. The temporary stream
    // is destroyed at the end of the statement, so the file is flushed and closed before a
    // simulator is started on it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Strips only the LF from each line. A file that cannot be opened gives an empty vector, which the
// callers' line count check then reports.
std::vector<std::string> readLines(const std::string &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A running simulator.
class Simulator {
public:
    // Starts the simulator with its stdout on a pipe and blocks until the first line is read. If
    // the program fails to start, exits early or prints something else, device_ stays empty, which
    // is how testBadScriptRefused recognises a refusal.
    explicit Simulator(const std::vector<std::string> &args)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            // execv wants non-const pointers but does not modify the strings. They stay valid
            // because the child has its own copy of gSimulator and args.
            std::vector<char *> argv{const_cast<char *>(gSimulator.c_str())};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv failed. _exit skips the atexit handlers and stream flushing
            // that the child copied from the test process.
            _exit(127);
        }
        // The parent must drop its write end: otherwise read would never see end of file when the
        // child exits without printing, and each such start would wait out the poll timeout.
        close(out[1]);
        // The first stdout line names the device.
        std::string line;
        char c;
        pollfd pfd{out[0], POLLIN, 0};
        // Reads byte by byte so it stops right at the line end. The 5 seconds apply to each byte,
        // not to the whole line.
        while (poll(&pfd, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        // "DEVICE " is 7 characters long, so "DEVICE /dev/pts/3" leaves "/dev/pts/3".
        if (line.rfind("DEVICE ", 0) == 0)
            device_ = line.substr(7);
    }

    ~Simulator()
    {
        // Once waitExit has reaped the child its pid may be reused, so it must not be signalled
        // again. SIGKILL gives the simulator no chance to tidy up, so tests that check for cleanup
        // wait for a normal exit first.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    const std::string &device() const { return device_; }
    pid_t pid() const { return pid_; }

    // Exit status, or -1 if it has not ended within `ms`.
    int waitExit(int ms)
    {
        const auto start = Clock::now();
        int status = 0;
        while (msSince(start) < ms) {
            // WNOHANG makes this a poll every 10 ms, so a simulator that hangs costs the test at
            // most about `ms`.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // Death by a signal is reported the way a shell does it, for instance 137 for
                // SIGKILL (128 + 9), so a crash cannot pass for exit 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

    // CPU time used so far, in clock ticks.
    long cpuTicks() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The second field is the program name in parentheses and may itself contain spaces or
        // parentheses. Splitting starts after the last ')' and its space, which is at field 3,
        // hence the loop starting at 3.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            // Fields 14 and 15 of /proc/<pid>/stat are the user and system time.
            if (i == 14)
                utime = std::stol(field);
            if (i == 15)
                stime = std::stol(field);
        }
        return utime + stime;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string device_;
};

// The tool's side of the line: the slave device, raw.
class Port {
public:
    explicit Port(const std::string &path)
    {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK lets
        // receive() treat a read without data as EAGAIN instead of getting stuck past its
        // deadline.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~Port()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    // The result of write is dropped; the ! is there because GCC still warns about an unused
    // result after a plain cast to void.
    void send(const std::string &bytes) { (void)!write(fd_, bytes.data(), bytes.size()); }

    // Reads until `want` bytes came or `ms` passed, then for `quietMs` more to
    // catch anything sent beyond what was expected. Records every read size.
    std::string receive(std::size_t want, int ms = 3000, int quietMs = 100)
    {
        std::string got;
        reads.clear();
        lastError = 0;
        const auto start = Clock::now();
        auto deadline = ms;
        for (;;) {
            // Deadlines count from `start`. When the wanted bytes are in, the deadline becomes now
            // plus quietMs: with the defaults, an answer complete after 40 ms ends the wait at
            // about 140 ms instead of 3000. A `want` of 0 goes straight to the quiet period, and a
            // `want` larger than the answer collects for the full `ms`.
            if (got.size() >= want && deadline == ms)
                deadline = msSince(start) + quietMs;
            const long left = deadline - msSince(start);
            if (left <= 0)
                break;
            pollfd pfd{fd_, POLLIN, 0};
            // A timeout or an interrupted poll just goes round again; the time left, recomputed
            // above, ends the loop.
            if (poll(&pfd, 1, int(left)) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EAGAIN)
                continue;
            if (n <= 0) { // hung up
                lastError = n < 0 ? errno : -1;
                break;
            }
            got.append(buf, std::size_t(n));
            // testWireTiming counts these entries to see that an answer arrived in pieces.
            reads.push_back(std::size_t(n));
        }
        return got;
    }

    std::vector<std::size_t> reads;
    int lastError = 0; // -1 for end of file, errno for a failed read

private:
    int fd_ = -1;
};

// Odd answers as a splicer with unusual firmware or a damaged memory might
// send them. Mixed LF and CR LF line ends, GBK text, a NUL byte.
const std::string kOddScript = "# comment before the first header\n"
                               "stray text before the first header is ignored too\n"
                               "[FN]\r\n"
                               "FileNum=2\r\n"
                               "END\r\n"
                               "[FI,1]\n"
                               "Name=\xb2\xe2\xca\xd4\n"s           // GBK, not UTF-8
                               + "DateTime=2014/03/07\0 10:22:31\n"s // NUL inside a line
                               + "\n"                                // blank inside: sent
                                 "  \n"                              // spaces: not blank
                                 "END\n"
                                 "\n"
                                 "\r\n" // blank lines ending a section: dropped
                                 "[FI,2]\n"
                                 "[FD,1]\n"
                                 "Arc1Strength=20\n"
                                 "[weird request]\n"
                                 "yes\n"
                                 "[FD,2]\n"
                                 "no line end at end of file";

void testScriptAnswersAndRequestFraming()
{
    const std::string script = tempPath("odd.script");
    writeFile(script, kOddScript);
    Simulator sim({"--script", script});
    Port port(sim.device());
    CHECK(port.isOpen(), "device " << sim.device() << " opens");

    struct Case {
        const char *name;
        std::vector<std::string> writes; // what the tool writes, piece by piece
        std::string expected;            // exactly what must come back
    };
    // One simulator and one port serve all cases in turn, so surplus bytes from one case would
    // spoil the next. Strings with an embedded NUL need the s suffix, since conversion from a
    // plain literal would stop at the NUL.
    const std::vector<Case> cases = {
        {"CR LF script lines", {"FN\r\n"}, "FileNum=2\r\nEND\r\n"},
        {"non-UTF-8, NUL, inner blank, spaces kept; trailing blanks dropped",
         {"FI,1\r\n"},
         "Name=\xb2\xe2\xca\xd4\r\nDateTime=2014/03/07\0 10:22:31\r\n\r\n  \r\nEND\r\n"s},
        {"empty section sends nothing", {"FI,2\r\n"}, ""},
        {"nothing added, not even END", {"FD,1\r\n"}, "Arc1Strength=20\r\n"},
        {"any request text", {"weird request\r\n"}, "yes\r\n"},
        {"last line without line end", {"FD,2\r\n"}, "no line end at end of file\r\n"},
        {"unknown request unanswered", {"FI,3\r\n"}, ""},
        {"comment is not a section", {"# comment before the first header\r\n"}, ""},
        {"request split across writes", {"F", "N\r", "\n"}, "FileNum=2\r\nEND\r\n"},
        {"bare LF ends a request", {"FN\n"}, "FileNum=2\r\nEND\r\n"},
        {"every CR dropped", {"F\rN\r\r\n"}, "FileNum=2\r\nEND\r\n"},
        {"two requests in one write, answered in order",
         {"FD,1\r\nFN\r\n"},
         "Arc1Strength=20\r\nFileNum=2\r\nEND\r\n"},
        {"blank lines are not requests", {"\r\n\r\nFD,1\r\n"}, "Arc1Strength=20\r\n"},
    };
    for (const Case &c : cases) {
        for (const std::string &piece : c.writes) {
            port.send(piece);
            // Gives the simulator time to read each piece on its own; without the pause, "F",
            // "N\r" and "\n" could arrive as one read and the split would go untested.
            usleep(20000);
        }
        // When silence is expected `want` is 0, so the quiet time is the whole listening time and
        // is made longer.
        const std::string got = port.receive(c.expected.size(), 3000, c.expected.empty() ? 200 : 100);
        CHECK(got == c.expected, c.name << ": got " << shown(got) << ", want " << shown(c.expected));
    }
    unlink(script.c_str());
}

void testBadScriptRefused()
{
    const std::string script = tempPath("bad.script");
    // Two reasons to refuse a script: it has no section at all, or the same header appears twice.
    for (const std::string &content : {std::string("only a comment\n"),
                                       std::string("[FN]\nFileNum=1\n[FN]\nFileNum=2\n")}) {
        writeFile(script, content);
        Simulator sim({"--script", script});
        CHECK(sim.device().empty(), "no device for script " << shown(content));
        CHECK(sim.waitExit(3000) == 1, "exit 1 for script " << shown(content));
    }
    unlink(script.c_str());
}

void testGeneratedRecords()
{
    Simulator sim({"--count", "2000"});
    Port port(sim.device());
    struct Case {
        std::string request, expectedStart;
    };
    const std::vector<Case> cases = {
        {"FN\r\n", "FileNum=2000\r\nEND\r\n"},
        {"FI,1\r\n", "Name=R0001\r\nDateTime="},
        {"FI,2000\r\n", "Name=R2000\r\nDateTime="},
        {"FI,2001\r\n", ""},
    };
    for (const Case &c : cases) {
        port.send(c.request);
        // 10000 is far more than one answer holds, so receive() collects for the full 500 ms and
        // returns the whole answer. When silence is expected, a single byte is enough to cut the
        // wait short.
        const std::string got = port.receive(c.expectedStart.empty() ? 1 : 10000, 500);
        // rfind at position 0 is a prefix test. An empty prefix matches everything, so expected
        // silence needs its own check.
        const bool ok = c.expectedStart.empty() ? got.empty() : got.rfind(c.expectedStart, 0) == 0;
        CHECK(ok,
              c.request << "-> " << shown(got));
    }
    // Records must differ, or the tool's record list is not exercised.
    port.send("FI,1\r\nFI,2\r\nFD,1\r\nFD,2\r\n");
    const std::string all = port.receive(100000, 500);
    std::vector<std::string> answers;
    // Cuts the stream at each END line. The 5 skips "END\r\n", so the pieces hold only the lines
    // before it.
    for (std::size_t pos = 0, end; (end = all.find("END\r\n", pos)) != std::string::npos; pos = end + 5)
        answers.push_back(all.substr(pos, end - pos));
    CHECK(answers.size() == 4, "four answers, got " << answers.size());
    if (answers.size() == 4) {
        // The names differ anyway, so the comparison starts at DateTime.
        CHECK(answers[0].substr(answers[0].find("DateTime"))
                  != answers[1].substr(answers[1].find("DateTime")),
              "distinct date-times");
        CHECK(answers[2] != answers[3], "distinct parameters");
        // END was cut off by the split above, so the number of LFs is the number of parameter
        // lines.
        CHECK(std::count(answers[2].begin(), answers[2].end(), '\n') == 24, "24 parameters");
    }
}

void testWireTiming()
{
    // A 100-byte answer keeps the arithmetic below readable.
    const std::string answer = std::string(98, 'x') + "\r\n";
    const std::string script = tempPath("wire.script");
    // The script gets the 98 x's with a bare LF; the simulator ends lines with CR LF, which makes
    // the 100 bytes in `answer`.
    writeFile(script, "[FN]\n" + answer.substr(0, 98) + "\n");

    struct Case {
        const char *name;
        std::vector<std::string> args;
        long minMs;           // the answer cannot be complete sooner
        std::size_t minReads; // it must come in at least this many pieces
    };
    // 100 bytes in chunks of 8 make 13 pieces with 12 pauses, so at least 240 ms. Only 7 reads are
    // demanded because neighbouring pieces may be read together. At 4800 baud with 10 bits on the
    // line per byte, 100 bytes take 208 ms. Random chunk sizes give no fixed minimum time, hence
    // 0.
    const std::vector<Case> cases = {
        {"chunk 8 with 20 ms pauses", {"--chunk", "8", "--pause", "20"}, 12 * 20, 7},
        {"random chunks up to 8", {"--random-chunks", "42", "--chunk", "8", "--pause", "20"}, 0, 2},
        {"delay before answering", {"--delay", "300"}, 300, 1},
        {"4800 baud", {"--baud", "4800"}, 100 * 10 * 1000 / 4800, 2},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"--script", script};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Simulator sim(args);
        Port port(sim.device());
        const auto start = Clock::now();
        port.send("FN\r\n");
        // A quiet time of 0 returns as soon as the last byte is in, so the measured time is not
        // padded by listening for more.
        const std::string got = port.receive(answer.size(), 5000, 0);
        const long took = msSince(start);
        CHECK(got == answer, c.name << ": bytes intact, got " << shown(got));
        // Allows 10 percent below the computed minimum, so 240 ms passes from 216 ms.
        CHECK(took >= c.minMs * 9 / 10, c.name << ": took " << took << " ms, at least " << c.minMs);
        CHECK(port.reads.size() >= c.minReads,
              c.name << ": came in " << port.reads.size() << " reads, want " << c.minReads);
    }
    unlink(script.c_str());
}

void testReopenAndIdle()
{
    Simulator sim({});
    {
        // The enclosing block closes this port before the CPU time is sampled.
        Port first(sim.device());
        first.send("FN\r\n");
        CHECK(!first.receive(1000, 500).empty(), "answer before reopen");
    }
    // The tool closed its port. Nothing must spin while nobody listens.
    const long ticksBefore = sim.cpuTicks();
    usleep(1000000);
    const long idleTicks = sim.cpuTicks() - ticksBefore;
    // Linux commonly counts 100 ticks a second, so a busy loop would use nearly 100 here, while 5
    // leaves room for normal wakeups.
    CHECK(idleTicks <= 5, "idle for 1 s used " << idleTicks << " ticks of CPU");

    Port second(sim.device());
    second.send("FN\r\n");
    // Without options the built-in set has three records. Comparing the whole answer also shows
    // that nothing from the first session is left in the line.
    CHECK(second.receive(1000, 500) == "FileNum=3\r\nEND\r\n", "answer after reopen");
}

void testVanishLogAndLink()
{
    const std::string log = tempPath("requests.log");
    const std::string link = tempPath("ttySPLICER");
    // Lines from an earlier file at this path would upset the count of three below.
    unlink(log.c_str());
    symlink("/nonexistent", link.c_str()); // a stale link from an earlier run

    Simulator sim({"--vanish-after", "3", "--log", log, "--link", link});
    char target[256] = {};
    // readlink adds no terminator; the zeroed array and the byte held back supply it. The link has
    // to be in place by the time the DEVICE line is printed, because nothing waits for it here.
    CHECK(readlink(link.c_str(), target, sizeof target - 1) > 0 && sim.device() == target,
          "link points at " << target << ", device is " << sim.device());

    Port port(link);
    port.send("FN\r\n");
    CHECK(!port.receive(1000, 500).empty(), "first request answered");
    // Guarantees the gap of at least 150 ms that the log times are checked for below.
    usleep(150000);
    // Gets no answer, yet it must be logged and counts towards the 3 of --vanish-after, so the
    // next request is the one that vanishes.
    port.send("NONSENSE\r\n");
    port.receive(1, 100);
    port.send("FI,1\r\n");
    const std::string last = port.receive(1, 2000);
    CHECK(last.empty(), "vanishing request unanswered, got " << shown(last));
    // lastError is set only when read reports end of file or an error, so a mere timeout without
    // an answer does not pass.
    CHECK(port.lastError != 0, "the tool sees the line drop");
    CHECK(sim.waitExit(3000) == 0, "exit 0 after vanishing");
    CHECK(!exists(link), "link removed");

    const std::vector<std::string> lines = readLines(log);
    CHECK(lines.size() == 3, "three requests logged, got " << lines.size());
    if (lines.size() == 3) {
        long ms[3];
        std::string text[3];
        for (int i = 0; i < 3; ++i) {
            // Each log line is a time in milliseconds, a space and the request. stol stops at the
            // space, and the text is taken from just after it.
            ms[i] = std::stol(lines[std::size_t(i)]);
            text[i] = lines[std::size_t(i)].substr(lines[std::size_t(i)].find(' ') + 1);
        }
        CHECK(text[0] == "FN" && text[1] == "NONSENSE" && text[2] == "FI,1",
              "logged in order: " << lines[0] << " | " << lines[1] << " | " << lines[2]);
        CHECK(ms[1] - ms[0] >= 150 && ms[2] >= ms[1], "gaps logged: " << ms[0] << " " << ms[1]);
    }
    unlink(log.c_str());
}

// A splicer that misses a request, one that hangs, and one too slow for a
// short gap after its last answer.
void testSilenceAndMinimumGap()
{
    {
        Simulator sim({"--silent-at", "2"});
        Port port(sim.device());
        port.send("FN\r\n");
        CHECK(!port.receive(1, 1000).empty(), "request 1 answered");
        port.send("FN\r\n");
        // Silence cannot be waited for, so 400 ms without a byte counts as unanswered.
        CHECK(port.receive(1, 400).empty(), "request 2 left unanswered");
        port.send("FN\r\n");
        CHECK(!port.receive(1, 1000).empty(), "request 3 answered again");
    }
    {
        Simulator sim({"--silent-from", "2"});
        Port port(sim.device());
        port.send("FN\r\n");
        CHECK(!port.receive(1, 1000).empty(), "request 1 answered");
        for (int i = 0; i < 2; ++i) {
            port.send("FN\r\n");
            CHECK(port.receive(1, 400).empty(), "request " << i + 2 << " left unanswered");
        }
    }
    {
        Simulator sim({"--min-gap", "300"});
        Port port(sim.device());
        port.send("FN\r\n");
        // The shorter quiet time sends the next request about 50 ms after the answer, well inside
        // the 300 ms gap.
        CHECK(!port.receive(1, 1000, 50).empty(), "first request answered");
        port.send("FN\r\n"); // at once after the answer: too soon
        CHECK(port.receive(1, 200).empty(), "request right after an answer ignored");
        // 350 ms exceeds the gap on its own, so the next request is late enough even when counted
        // from the ignored one.
        usleep(350000);
        port.send("FN\r\n");
        CHECK(!port.receive(1, 1000).empty(), "request after the gap answered");
    }
}

void testTerminate()
{
    const std::string link = tempPath("ttyTERM");
    // Both signals must end in an orderly exit that removes the link. The second round reuses the
    // same path.
    for (int sig : {SIGTERM, SIGINT}) {
        Simulator sim({"--link", link});
        CHECK(!sim.device().empty(), "started");
        kill(sim.pid(), sig);
        CHECK(sim.waitExit(3000) == 0, "signal " << sig << ": exit 0");
        CHECK(!exists(link), "signal " << sig << ": link removed");
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Exit status 2 means wrong usage, 1 means at least one failed check and 0 means all passed.
    if (argc != 2) {
        std::cerr << "usage: splicersim_test <path to splicersim>" << std::endl;
        return 2;
    }
    gSimulator = argv[1];
    // Keeps a write to a closed pipe from killing the test run. Ignored signals stay ignored
    // across execv, so the simulators inherit this.
    signal(SIGPIPE, SIG_IGN);

    testScriptAnswersAndRequestFraming();
    testBadScriptRefused();
    testGeneratedRecords();
    testWireTiming();
    testReopenAndIdle();
    testVanishLogAndLink();
    testSilenceAndMinimumGap();
    testTerminate();

    std::cout << (gFailures ? "FAILED: " : "passed") << (gFailures ? std::to_string(gFailures) : "")
              << std::endl;
    return gFailures ? 1 : 0;
}
