#include "SorChecksum.h"

#include <array>

namespace {

// Eight bytes a step ("slicing by 8"): table k holds what a byte does to
// the register when k zero bytes follow it, so the eight lookups of a step
// do not wait on each other. A byte at a time, a 250 KB trace took a
// millisecond and more to check, the better part of reading it.
constexpr int kSlices = 8;
using Tables = std::array<std::array<quint16, 256>, kSlices>;

constexpr Tables MakeTables()
{
    Tables t{};
    for (int byte = 0; byte < 256; ++byte) {
        quint16 crc = static_cast<quint16>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<quint16>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        t[0][static_cast<size_t>(byte)] = crc;
    }
    for (size_t k = 1; k < kSlices; ++k)
        for (size_t byte = 0; byte < 256; ++byte) {
            const quint16 previous = t[k - 1][byte];
            t[k][byte] = static_cast<quint16>((previous << 8) ^ t[0][previous >> 8]);
        }
    return t;
}

constexpr Tables kTables = MakeTables();

} // namespace

quint16 SorChecksum(const char *data, qint64 size)
{
    const auto *bytes = reinterpret_cast<const quint8 *>(data);
    quint16 crc = 0xFFFF;
    qint64 i = 0;
    for (; i + kSlices <= size; i += kSlices) {
        const quint8 *b = bytes + i;
        crc = static_cast<quint16>(kTables[7][b[0] ^ (crc >> 8)] ^ kTables[6][b[1] ^ (crc & 0xFF)] ^ kTables[5][b[2]]
                                   ^ kTables[4][b[3]] ^ kTables[3][b[4]] ^ kTables[2][b[5]] ^ kTables[1][b[6]]
                                   ^ kTables[0][b[7]]);
    }
    for (; i < size; ++i)
        crc = static_cast<quint16>((crc << 8) ^ kTables[0][(crc >> 8) ^ bytes[i]]);
    return crc;
}
