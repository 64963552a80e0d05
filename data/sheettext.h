#pragma once

#include <string>
#include <string_view>

// Cell texts as both sheet formats write them.
namespace zarn {

// `text` as valid UTF-8: itself when it is, otherwise a copy in `scratch`
// with each invalid sequence replaced by U+FFFD, as the rest of the program
// reads such bytes.
std::string_view validUtf8(std::string_view text, std::string &scratch);

// The most a spreadsheet cell holds: 32,767 characters, counted as Excel
// counts them (UTF-16 code units).
inline constexpr int kCellTextLimit = 32767;

// The longest start of valid UTF-8 `text` that a cell holds, never cutting
// a character in two; `cut` tells whether anything was left off.
std::string_view cellText(std::string_view text, bool &cut);

// A scaled decimal (value × 10,000) as exact text with "." and only the
// places it needs: "-1234.5".
void appendDecimalText(std::string &out, long long scaled);

} // namespace zarn
