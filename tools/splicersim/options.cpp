/*
 * Turns the command line into an Options object and holds the help text. Two tables drive the
 * parsing: one gives numeric options a range and a setter, the other points path options at the
 * string to fill. The loop splits off the value, looks the name up and stores the result at once,
 * so on failure the output may be partly filled and only the error text is of use. Rules that
 * involve two options are applied after the loop, which lets them come in any order.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

// The ranges and defaults quoted here are written out again in parseOptions, such as 100000 for
// --count and 64 for --random-chunks, so change both together.
const char kUsage[] =
    "Usage: splicersim [OPTIONS]\n"
    "Simulates a fusion splicer on a pseudo-terminal. Prints 'DEVICE <slave path>'\n"
    "on stdout once the device is ready, then answers FN, FI,n and FD,n requests\n"
    "(CR LF terminated) until SIGTERM or SIGINT.\n"
    "\n"
    "Answers (default: three built-in records):\n"
    "  --count N            N generated records R0001.. (0..100000)\n"
    "  --script FILE        answers read from FILE, byte for byte; see below\n"
    "\n"
    "Wire:\n"
    "  --link PATH          also make symlink PATH -> slave device (replaced if it\n"
    "                       is a symlink already); removed at exit\n"
    "  --chunk N            send answers in pieces of N bytes, cut anywhere\n"
    "  --pause MS           wait MS between the pieces of an answer (default 0)\n"
    "  --random-chunks SEED piece sizes random in 1..N (N from --chunk, default 64),\n"
    "                       pauses random in 0..MS; same SEED, same pieces\n"
    "  --delay MS           wait MS after a request before answering it\n"
    "  --baud B             pace output to a B baud line (10 bits per byte)\n"
    "  --vanish-after K     on the K-th request line (1-based, every request\n"
    "                       counts) close the device and exit 0 without answering,\n"
    "                       like a pulled cable\n"
    "  --silent-at K        leave the K-th request unanswered (later ones are\n"
    "                       answered), like a splicer that missed it\n"
    "  --silent-from K      leave the K-th request and every later one\n"
    "                       unanswered, like a splicer that hung\n"
    "  --min-gap MS         ignore a request that comes while an answer is being\n"
    "                       sent or sooner than MS after the last answer ended,\n"
    "                       like a splicer too slow for a short request gap\n"
    "  --log FILE           append '<ms since start> <request>' per request, at\n"
    "                       once (control bytes in the request as \\xNN)\n"
    "  --help               show this text\n"
    "\n"
    "Script format: a line [REQUEST] (e.g. [FN], [FI,1], [FD,2]) starts the answer\n"
    "to that exact request text. Each following line up to the next [..] header or\n"
    "end of file is sent as one line: its LF or CR LF is stripped and CR LF sent.\n"
    "Nothing is added, not even END. Lines may hold any bytes. Blank lines inside\n"
    "a section are sent as empty lines; blank lines ending a section are dropped.\n"
    "Lines before the first header are ignored ('#' comments, typically).\n"
    "\n"
    "Requests are split at LF with every CR dropped; empty lines are ignored.\n"
    "A request without an answer is logged and left unanswered.\n"
    "Exit status: 0 on SIGTERM/SIGINT or after vanishing, 1 on a runtime error,\n"
    "2 on a bad command line.\n";

namespace {

// Writes out only on success. The whole text must be used up: "5ms" fails, while "+5" passes
// because strtol takes a sign.
bool toLong(const std::string &text, long lo, long hi, long &out)
{
    // strtol would read an empty text as 0 and stop at its end, which would look like a valid
    // number.
    if (text.empty())
        return false;
    // strtol sets errno on overflow but doesn't clear it on success, so an old value would pass
    // for a failure.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < lo || value > hi)
        return false;
    out = value;
    return true;
}

} // namespace

bool parseOptions(int argc, char **argv, Options &out, bool &help, std::string &error)
{
    help = false;
    // One hour, 3,600,000 ms, which fits the int fields it is stored in.
    constexpr long kMaxMs = 3600L * 1000;

    // Numeric options: name -> (range, setter).
    struct Numeric {
        // Both bounds are allowed values.
        long lo, hi;
        std::function<void(long)> set;
    };
    // The setters narrow without checking; they rely on toLong having tested the range before set
    // is called.
    const std::map<std::string, Numeric> numeric = {
        {"--count", {0, 100000, [&](long v) { out.count = int(v); }}},
        {"--chunk", {1, 1 << 20, [&](long v) { out.chunk = int(v); }}},
        {"--pause", {0, kMaxMs, [&](long v) { out.pauseMs = int(v); }}},
        {"--random-chunks", {0, 0xffffffffL, [&](long v) {
                                 // A separate flag is needed because 0 is a valid seed.
                                 out.randomChunks = true;
                                 out.seed = unsigned(v);
                             }}},
        {"--delay", {0, kMaxMs, [&](long v) { out.delayMs = int(v); }}},
        {"--baud", {1, 100000000, [&](long v) { out.baud = v; }}},
        {"--vanish-after", {1, 1L << 40, [&](long v) { out.vanishAfter = v; }}},
        {"--silent-at", {1, 1L << 40, [&](long v) { out.silentAt = v; }}},
        {"--silent-from", {1, 1L << 40, [&](long v) { out.silentFrom = v; }}},
        {"--min-gap", {0, kMaxMs, [&](long v) { out.minGapMs = int(v); }}},
    };
    const std::map<std::string, std::string *> text = {
        {"--link", &out.linkPath},
        {"--script", &out.scriptPath},
        {"--log", &out.logPath},
    };

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Returns at once, so later arguments and the checks after the loop are skipped.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return true;
        }
        std::string value;
        bool haveValue = false;
        // Splits at the first '=', so "--script=a=b" means the path "a=b".
        const std::size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            haveValue = true;
        }
        // Tested before a value is fetched, so an unknown option at the end is reported as unknown
        // and not as lacking a value.
        const bool known = numeric.count(arg) || text.count(arg);
        if (!known) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (!haveValue) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            // Takes the next argument whatever it looks like: "--pause --delay" tries "--delay" as
            // the number and fails. The increment keeps the loop from reading the value as an
            // option.
            value = argv[++i];
        }
        if (const auto t = text.find(arg); t != text.end()) {
            // An empty path stands for "not given" in main.cpp, so "--log=" would otherwise be
            // silently ignored.
            if (value.empty()) {
                error = arg + " needs a non-empty value";
                return false;
            }
            *t->second = value;
            continue;
        }
        // at() cannot throw here: the name is known and was not among the text options.
        const Numeric &n = numeric.at(arg);
        long v = 0;
        if (!toLong(value, n.lo, n.hi, v)) {
            error = arg + " wants a whole number from " + std::to_string(n.lo) + " to "
                    + std::to_string(n.hi) + ", not '" + value + "'";
            return false;
        }
        // A repeated option overwrites the earlier value, so the last one counts.
        n.set(v);
    }

    // A count of 0 is a real choice, so --count 0 together with --script is refused as well.
    if (!out.scriptPath.empty() && out.count >= 0) {
        error = "--script and --count exclude each other";
        return false;
    }
    // --chunk accepts nothing below 1, so 0 here means it was not given. An explicit size is kept,
    // whichever option came first.
    if (out.randomChunks && out.chunk == 0)
        out.chunk = 64;
    return true;
}
