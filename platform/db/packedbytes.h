#pragma once

#include <QtGlobal>

namespace zarn::packed {

// Variable-length unsigned integers, seven bits a byte, low bits first.
inline char *putVarint(char *p, quint64 value)
{
    while (value >= 0x80) {
        *p++ = char(value | 0x80);
        value >>= 7;
    }
    *p++ = char(value);
    return p;
}

inline quint64 getVarint(const char *&p)
{
    quint64 value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = quint8(*p++);
        value |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
    }
}

inline constexpr int kMaxVarintBytes = 10;

// Signed to unsigned so that small magnitudes of either sign stay short.
inline quint64 zigzag(qint64 value)
{
    return (quint64(value) << 1) ^ quint64(value >> 63);
}

inline qint64 unzigzag(quint64 value)
{
    return qint64(value >> 1) ^ -qint64(value & 1);
}

} // namespace zarn::packed
