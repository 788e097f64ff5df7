#include "SorChecksum.h"

#include <array>

namespace {

// A byte at a time: a 250 KB trace is checked in a fraction of a
// millisecond instead of several.
constexpr std::array<quint16, 256> MakeTable()
{
    std::array<quint16, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        quint16 crc = static_cast<quint16>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<quint16>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        table[static_cast<size_t>(byte)] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> kTable = MakeTable();

} // namespace

quint16 SorChecksum(const char *data, qint64 size)
{
    quint16 crc = 0xFFFF;
    for (qint64 i = 0; i < size; ++i) {
        const auto byte = static_cast<quint8>(data[i]);
        crc = static_cast<quint16>((crc << 8) ^ kTable[static_cast<size_t>((crc >> 8) ^ byte)]);
    }
    return crc;
}
