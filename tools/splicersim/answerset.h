#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One splice record as the splicer keeps it: name, date-time and the
// parameters it reports for "FD,n", in the order it sends them.
struct SpliceRecord {
    std::string name;
    std::string dateTime;
    std::vector<std::pair<std::string, std::string>> parameters;
};

// What the simulator answers to each request text ("FN", "FI,3", ...).
// Answers are kept as the exact bytes put on the wire.
class AnswerSet {
public:
    // Three hand-written records, as a splicer fresh from the field would hold.
    static AnswerSet builtIn();
    // `count` records named R0001, R0002, ... with distinct date-times and
    // parameters that vary from record to record.
    static AnswerSet generated(int count);
    // Answers for a record list: "FN", then "FI,n" and "FD,n" for n = 1..size.
    static AnswerSet fromRecords(const std::vector<SpliceRecord> &records);
    // Answers taken byte for byte from a script (see --help for the format).
    // Throws std::runtime_error naming the line on a malformed script.
    static AnswerSet fromScript(const std::string &content);

    // The bytes to send for `request`, or nullptr if the set has no answer.
    const std::string *find(const std::string &request) const;
    std::size_t size() const { return answers_.size(); }

private:
    std::map<std::string, std::string> answers_;
};
