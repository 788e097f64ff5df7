#pragma once

#include <string>

struct Options {
    std::string linkPath;   // --link: symlink to the slave device, empty for none
    std::string scriptPath; // --script: answers from this file
    int count = -1;         // --count: generated records; -1 = built-in set
    int chunk = 0;          // --chunk: piece size in bytes; 0 = whole answers
    int pauseMs = 0;        // --pause: between pieces
    bool randomChunks = false;
    unsigned seed = 0;      // --random-chunks
    int delayMs = 0;        // --delay: before each answer
    long baud = 0;          // --baud: pace output; 0 = as fast as the pty takes it
    long vanishAfter = 0;   // --vanish-after: 0 = never
    long silentAt = 0;      // --silent-at: leave this request (1-based) unanswered; 0 = none
    long silentFrom = 0;    // --silent-from: leave this request and every later one unanswered
    int minGapMs = 0;       // --min-gap: ignore a request sooner than this after the last answer
    std::string logPath;    // --log
};

extern const char kUsage[];

// Parses argv into `out`. Returns false with `error` set on a bad command
// line; sets `help` when --help was given.
bool parseOptions(int argc, char **argv, Options &out, bool &help, std::string &error);
