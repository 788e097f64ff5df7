/*
 * Builds the table that maps a request text to the exact bytes of its answer, and looks requests
 * up in it. Records come from a fixed trio or from a seeded generator, and both go through
 * fromRecords, which adds the CR LF line ends and a closing END. A script skips the record stage:
 * fromScript cuts its text into sections and stores their lines without adding END. Lookup is by
 * exact text, so a request that differs by a space or in case finds nothing.
 */
#include "answerset.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

const char kLineEnd[] = "\r\n";

// Ends the last item with CR LF too: {"FileNum=3", "END"} becomes "FileNum=3\r\nEND\r\n".
std::string lines(std::initializer_list<std::string> items)
{
    std::string out;
    for (const std::string &item : items)
        out += item + kLineEnd;
    return out;
}

std::string fixed(double value, int decimals)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// The parameter list of a record; every value is given as text.
struct Params {
    // The first built-in record sends these defaults unchanged; the others override only the
    // fields they vary, so a change here shows up in their answers as well.
    std::string fiberType = "SM";
    std::string estimationLoss = "0.02";
    std::string leftCleave = "0.3";
    std::string rightCleave = "0.4";
    std::string coreOffset = "0.1";
    std::string cladOffset = "0.2";
    std::string cleaveThreshold = "1.5";
    std::string lossThreshold = "0.10";
    std::string arc1Strength = "20";
    std::string arc1Time = "300";
    std::string arc2Strength = "120";
    std::string arc2Time = "2000";
    std::string stretchFus = "ON";
    std::string stretchArcStrength = "30";
    std::string stretchArcTime = "500";
    std::string stretchNum = "1";
    std::string stretchWaitTime = "300";
    std::string pushNum = "10";
    std::string arcCompensationMode = "AUTO";
    std::string arcCompensationValue = "0";
    std::string fiberIntervalSet = "15";
    std::string preFusStrength = "20";
    std::string preFusTime = "180";
    std::string stretchTest = "ON";

    // fromRecords writes the pairs in this sequence, so reordering them reorders the lines of an
    // "FD,n" answer. A field without an entry here is not sent.
    std::vector<std::pair<std::string, std::string>> list() const
    {
        return {
            {"FiberType", fiberType},
            {"EstimationLoss", estimationLoss},
            {"LeftFiberCleaveAngle", leftCleave},
            {"RightFiberCleaveAngle", rightCleave},
            {"CoreOffset", coreOffset},
            {"CladOffset", cladOffset},
            {"CleaveAngleThreshold", cleaveThreshold},
            {"LossThreshold", lossThreshold},
            {"Arc1Strength", arc1Strength},
            {"Arc1Time", arc1Time},
            {"Arc2Strength", arc2Strength},
            {"Arc2Time", arc2Time},
            {"StretchFus", stretchFus},
            {"StretchArcStrength", stretchArcStrength},
            {"StretchArcTime", stretchArcTime},
            {"StretchNum", stretchNum},
            {"StretchWaitTime", stretchWaitTime},
            {"PushNum", pushNum},
            {"ArcCompensationMode", arcCompensationMode},
            {"ArcCompensationValue", arcCompensationValue},
            {"FiberIntervalSet", fiberIntervalSet},
            {"FiberPreFusStrength", preFusStrength},
            {"FiberPreFusTime", preFusTime},
            {"StretchTest", stretchTest},
        };
    }
};

// Small deterministic generator so that a given record count always yields
// the same records, run after run.
class Lcg {
public:
    // The multiplication spreads neighbouring seeds such as 1, 2 and 3 far apart; unsigned
    // overflow wraps and is well defined.
    explicit Lcg(unsigned seed) : state_(seed * 2654435761u + 1u) {}
    unsigned next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        // The low bits repeat after very short periods (the lowest just alternates), and between()
        // takes a remainder, so the bottom 8 are dropped.
        return state_ >> 8;
    }
    // Both ends are included: between(-5, 5) takes a remainder by 11, 0 to 10, and shifts it to -5
    // to 5. hi must not be below lo.
    int between(int lo, int hi) { return lo + int(next() % unsigned(hi - lo + 1)); }

private:
    unsigned state_;
};

bool isHeader(const std::string &line)
{
    // The length test comes first because front() and back() are undefined on an empty string. A
    // trailing space keeps a line from being a header.
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

} // namespace

AnswerSet AnswerSet::builtIn()
{
    std::vector<SpliceRecord> records(3);

    records[0].name = "7";
    records[0].dateTime = "2014/03/07 10:22:31";
    records[0].parameters = Params().list();

    Params p2;
    p2.estimationLoss = "0.05";
    p2.leftCleave = "0.8";
    p2.rightCleave = "1.1";
    p2.coreOffset = "0.3";
    p2.cladOffset = "0.4";
    p2.arc2Strength = "115";
    p2.arc2Time = "1800";
    p2.arcCompensationMode = "MANUAL";
    p2.arcCompensationValue = "-3";
    records[1].name = "A1";
    records[1].dateTime = "2014/03/07 11:05:02";
    records[1].parameters = p2.list();

    Params p3;
    p3.fiberType = "MM";
    p3.estimationLoss = "0.01";
    p3.leftCleave = "0.1";
    p3.rightCleave = "0.2";
    p3.coreOffset = "0.0";
    p3.cladOffset = "0.1";
    p3.arc1Strength = "15";
    p3.arc2Strength = "100";
    p3.arc2Time = "1500";
    p3.stretchFus = "OFF";
    p3.stretchTest = "OFF";
    p3.pushNum = "12";
    records[2].name = "Splice-03";
    records[2].dateTime = "2014/03/09 08:47:15";
    records[2].parameters = p3.list();

    return fromRecords(records);
}

AnswerSet AnswerSet::generated(int count)
{
    static const char *const fiberTypes[] = {"SM", "SM", "SM", "MM", "DS", "NZ"};
    // 2014-03-07 08:00:00 UTC; each record comes 3 to 12 minutes after the last.
    std::time_t when = 1394179200;

    // A negative count would turn into a huge size here, so callers must pass 0 or more; 0 leaves
    // a single "FN" answer with FileNum=0.
    std::vector<SpliceRecord> records(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Seeded from the index alone, so the first 5 records are the same for a count of 5 or
        // 100. Each draw takes the next number, so adding or reordering draws changes the values
        // after it.
        Lcg rng(unsigned(i) + 1u);
        when += rng.between(180, 720);

        std::tm tm{};
        // UTC keeps the stamps independent of the machine's time zone.
        gmtime_r(&when, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
        char name[16];
        std::snprintf(name, sizeof name, "R%04d", i + 1);

        Params p;
        p.fiberType = fiberTypes[rng.between(0, 5)];
        // Drawn as a whole number and then scaled, giving 0.00 to 0.08 in steps of 0.01.
        p.estimationLoss = fixed(rng.between(0, 8) / 100.0, 2);
        p.leftCleave = fixed(rng.between(0, 15) / 10.0, 1);
        p.rightCleave = fixed(rng.between(0, 15) / 10.0, 1);
        p.coreOffset = fixed(rng.between(0, 5) / 10.0, 1);
        p.cladOffset = fixed(rng.between(0, 6) / 10.0, 1);
        p.cleaveThreshold = rng.between(0, 1) ? "1.5" : "2.0";
        p.arc1Strength = std::to_string(rng.between(15, 25));
        p.arc2Strength = std::to_string(rng.between(100, 130));
        p.arc2Time = std::to_string(rng.between(15, 25) * 100);
        // Only a draw of 0 out of 0 to 3 gives OFF, so about one record in four has it.
        p.stretchFus = rng.between(0, 3) ? "ON" : "OFF";
        p.pushNum = std::to_string(rng.between(8, 14));
        const bool manual = rng.between(0, 4) == 0;
        p.arcCompensationMode = manual ? "MANUAL" : "AUTO";
        // Manual mode uses up one more draw, which shifts the later ones in this record; the
        // result still depends on the seed alone.
        p.arcCompensationValue = manual ? std::to_string(rng.between(-5, 5)) : "0";
        p.preFusTime = std::to_string(rng.between(15, 20) * 10);
        p.stretchTest = rng.between(0, 3) ? "ON" : "OFF";

        records[std::size_t(i)] = {name, stamp, p.list()};
    }
    return fromRecords(records);
}

AnswerSet AnswerSet::fromRecords(const std::vector<SpliceRecord> &records)
{
    AnswerSet set;
    set.answers_["FN"] = lines({"FileNum=" + std::to_string(records.size()), "END"});
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SpliceRecord &r = records[i];
        // Requests go by position from 1, not by record name: the built-in record named "A1"
        // answers to "FI,2" and "FD,2".
        const std::string n = std::to_string(i + 1);
        set.answers_["FI," + n] = lines({"Name=" + r.name, "DateTime=" + r.dateTime, "END"});
        std::string detail;
        for (const auto &[key, value] : r.parameters)
            detail += key + "=" + value + kLineEnd;
        detail += std::string("END") + kLineEnd;
        set.answers_["FD," + n] = detail;
    }
    return set;
}

AnswerSet AnswerSet::fromScript(const std::string &content)
{
    AnswerSet set;
    std::string *section = nullptr; // answer being filled, none before the first header
    std::size_t pendingBlank = 0;    // blank lines held back until a non-blank one follows
    std::size_t lineNo = 0;

    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(pos, end - pos);
        // Without a final LF, end is the content size and this steps past it, so the last line is
        // still handled and the loop then stops.
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        if (isHeader(line)) {
            const std::string request = line.substr(1, line.size() - 2);
            if (set.answers_.count(request))
                throw std::runtime_error("line " + std::to_string(lineNo) + ": second section for ["
                                         + request + "]");
            // A header with no lines under it leaves an empty answer: find() returns a non-null
            // pointer, and AnswerSender::queue() drops the empty text.
            section = &set.answers_[request];
            pendingBlank = 0;
            continue;
        }
        if (!section)
            continue; // comments and anything else before the first header
        if (line.empty()) {
            ++pendingBlank;
            continue;
        }
        // Lines "A", blank, "B", blank give "A\r\n\r\nB\r\n": the inner blank is released by "B",
        // the last one is not.
        for (; pendingBlank > 0; --pendingBlank)
            *section += kLineEnd;
        *section += line + kLineEnd;
    }
    if (set.answers_.empty())
        throw std::runtime_error("no [REQUEST] section in the script");
    return set;
}

// The pointer leads into the map, so it holds only while the set lives and that entry stays in
// place.
const std::string *AnswerSet::find(const std::string &request) const
{
    const auto it = answers_.find(request);
    return it == answers_.end() ? nullptr : &it->second;
}
