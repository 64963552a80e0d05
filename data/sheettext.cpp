/*
 * Checks and repairs UTF-8, fits a text to the spreadsheet's per-cell limit, and prints scaled
 * decimals as exact text. validUtf8 scans with validPrefix and copies only when some byte is
 * invalid, so valid input costs one pass and no allocation. cellText expects text that has already
 * been through validUtf8, because it counts characters from lead bytes alone.
 */
#include "data/sheettext.h"

#include <QString>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace zarn {

namespace {

// How many leading bytes of `text` are well-formed UTF-8: no overlong forms,
// no surrogates, nothing above U+10FFFF.
size_t validPrefix(std::string_view text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // When eight bytes remain and none has its high bit set, all eight are ASCII and are
        // skipped together; memcpy avoids an unaligned load.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        // Narrowing the second byte rejects overlong forms (E0 needs A0 or more, F0 needs 90 or
        // more), surrogates (ED stops at 9F) and code points above U+10FFFF (F4 stops at 8F).
        unsigned low = 0x80, high = 0xBF; // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            // C0, C1, F5 to FF and stray continuation bytes cannot start a sequence.
            return i;
        }
        // A sequence cut short by the end of the text counts as invalid, so the valid prefix ends
        // before it.
        if (i + length > n || s[i + 1] < low || s[i + 1] > high)
            return i;
        for (size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return i;
        i += length;
    }
    return n;
}

} // namespace

std::string_view validUtf8(std::string_view text, std::string &scratch)
{
    if (validPrefix(text) == text.size())
        return text;
    // The round trip through QString turns each invalid sequence into U+FFFD; it runs only when
    // the scan found a fault.
    const QByteArray replaced = QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8();
    scratch.assign(replaced.constData(), size_t(replaced.size()));
    return scratch;
}

std::string_view cellText(std::string_view text, bool &cut)
{
    cut = false;
    // A UTF-8 text has at least as many bytes as UTF-16 code units.
    if (text.size() <= size_t(kCellTextLimit))
        return text;
    // Example: 32,766 ASCII bytes followed by a four-byte character bring units to 32,768 at that
    // character's lead byte, so the text is cut there and keeps 32,766 bytes, with no character
    // split.
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte
        units += c >= 0xF0 ? 2 : 1; // four bytes make a surrogate pair
        if (units > size_t(kCellTextLimit)) {
            cut = true;
            return text.substr(0, i);
        }
    }
    return text;
}

void appendDecimalText(std::string &out, long long scaled)
{
    constexpr unsigned long long kScale = 10000;
    const bool negative = scaled < 0;
    // Negating in unsigned arithmetic keeps the most negative long long from overflowing.
    const unsigned long long magnitude = negative ? 0 - static_cast<unsigned long long>(scaled)
                                                  : static_cast<unsigned long long>(scaled);
    if (negative)
        out += '-';
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, magnitude / kScale).ptr);
    unsigned long long fraction = magnitude % kScale;
    if (fraction == 0)
        return;
    // Example: -12345000 gives 1234 and fraction 5000, "5000" is trimmed to "5", and the result is
    // "-1234.5"; a fraction of 50 becomes "0050", then ".005".
    char places[4];
    for (int i = 3; i >= 0; --i) {
        places[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    size_t count = 4;
    while (places[count - 1] == '0')
        --count;
    out += '.';
    out.append(places, count);
}

} // namespace zarn
