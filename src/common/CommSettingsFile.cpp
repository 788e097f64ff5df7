/*
 * Maps the three port settings to keys of one settings section, as text; only Baud() converts.
 */
#include "CommSettingsFile.h"

#include "UAddrDef.h"

namespace {

const QString kSection = QStringLiteral("Comm");
const QString kKeyDev = QStringLiteral("CommDev");
const QString kKeyBaud = QStringLiteral("Baud");
const QString kKeyParity = QStringLiteral("Parity");

} // namespace

int TStoredComm::Baud() const
{
    return baudText.isEmpty() ? kDefaultBaud : StrToInt(baudText);
}

TStoredComm TStoredComm::Read()
{
    // Values follow the field order of TStoredComm; all are strings, so a swap would still
    // compile.
    return {ReadIniStr(kSection, kKeyDev), ReadIniStr(kSection, kKeyBaud), ReadIniStr(kSection, kKeyParity)};
}

void TStoredComm::Write() const
{
    WriteIniStr(kSection, kKeyDev, device);
    WriteIniStr(kSection, kKeyBaud, baudText);
    WriteIniStr(kSection, kKeyParity, parity);
}
