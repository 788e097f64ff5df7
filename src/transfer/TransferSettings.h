#pragma once
// How a transfer is paced, stored in "Standard.ini", section "Transfer". A
// value that is missing, out of range or not a number stands for its
// default, so a bad file never stops the program.
#include <QString>

struct TTransferSettings
{
    static constexpr int kDefaultRequestGapMs = 400;
    static constexpr int kDefaultOpenPauseMs = 500;
    static constexpr int kDefaultAnswerTimeoutS = 10;
    static constexpr int kMaxRequestGapMs = 5000;
    static constexpr int kMaxOpenPauseMs = 5000;
    static constexpr int kMinAnswerTimeoutS = 1;
    static constexpr int kMaxAnswerTimeoutS = 120;

    int RequestGapMs = kDefaultRequestGapMs;     // from an answer's "END" to the next request
    int OpenPauseMs = kDefaultOpenPauseMs;       // from opening the port to "FN"
    int AnswerTimeoutS = kDefaultAnswerTimeoutS; // silence after a request before it is sent again
    bool SkipSaved = false;                      // records whose complete file is there are not fetched

    // Reads the section; every value that does not read falls back.
    static TTransferSettings Read();
    // Writes the four keys, leaving every other section, key and comment.
    void Write() const;

    bool operator==(const TTransferSettings &other) const
    {
        return RequestGapMs == other.RequestGapMs && OpenPauseMs == other.OpenPauseMs
            && AnswerTimeoutS == other.AnswerTimeoutS && SkipSaved == other.SkipSaved;
    }
};

// The settings file's section and keys.
namespace TransferKeys {
inline const QString Section = QStringLiteral("Transfer");
inline const QString RequestGapMs = QStringLiteral("RequestGapMs");
inline const QString OpenPauseMs = QStringLiteral("OpenPauseMs");
inline const QString AnswerTimeoutS = QStringLiteral("AnswerTimeoutS");
inline const QString SkipSaved = QStringLiteral("SkipSaved");
} // namespace TransferKeys
