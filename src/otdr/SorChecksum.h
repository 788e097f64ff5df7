#pragma once
// The checksum a SOR file ends with: CRC-16 with the polynomial 0x1021,
// starting from 0xFFFF, over every byte before the stored value.
#include <QtGlobal>

quint16 SorChecksum(const char *data, qint64 size);
