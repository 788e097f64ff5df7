/*
 * Loads the transfer's timing and skip settings from one ini section and writes them back as text.
 * Reading goes through two helpers that replace unusable text with a default, so a damaged entry
 * affects its own setting only.
 */
#include "TransferSettings.h"

#include "UAddrDef.h"

namespace {

// A whole number in lo..hi, or the default.
int ReadBounded(const QString &key, int lo, int hi, int fallback)
{
    bool ok = false;
    const int value = ReadIniStr(TransferKeys::Section, key).trimmed().toInt(&ok);
    // Checking ok matters because a failed toInt returns 0, which is within range for both pauses.
    // A number outside lo..hi gives the default, not the nearest bound.
    return ok && value >= lo && value <= hi ? value : fallback;
}

bool ReadFlag(const QString &key, bool fallback)
{
    const QString text = ReadIniStr(TransferKeys::Section, key).trimmed();
    if (text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Other text, such as "yes" or nothing at all, counts as unset.
    return fallback;
}

} // namespace

TTransferSettings TTransferSettings::Read()
{
    TTransferSettings s;
    s.RequestGapMs = ReadBounded(TransferKeys::RequestGapMs, 0, kMaxRequestGapMs, kDefaultRequestGapMs);
    s.OpenPauseMs = ReadBounded(TransferKeys::OpenPauseMs, 0, kMaxOpenPauseMs, kDefaultOpenPauseMs);
    s.AnswerTimeoutS =
        ReadBounded(TransferKeys::AnswerTimeoutS, kMinAnswerTimeoutS, kMaxAnswerTimeoutS, kDefaultAnswerTimeoutS);
    s.SkipSaved = ReadFlag(TransferKeys::SkipSaved, false);
    return s;
}

void TTransferSettings::Write() const
{
    // Values go out unchecked, since the bounds are applied in Read.
    WriteIniStr(TransferKeys::Section, TransferKeys::RequestGapMs, QString::number(RequestGapMs));
    WriteIniStr(TransferKeys::Section, TransferKeys::OpenPauseMs, QString::number(OpenPauseMs));
    WriteIniStr(TransferKeys::Section, TransferKeys::AnswerTimeoutS, QString::number(AnswerTimeoutS));
    WriteIniStr(TransferKeys::Section, TransferKeys::SkipSaved, SkipSaved ? QStringLiteral("1") : QStringLiteral("0"));
}
