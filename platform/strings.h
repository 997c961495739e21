#pragma once
// Text helpers shared by the run, the lists and the codecs.
#include <cstdarg>
#include <cstdint>
#include <string>

namespace vorlix {

// Lower-cases the ASCII letters A-Z only.
std::string LowerAscii(std::string s);
// The one locale-independent case-insensitive order of paths (ASCII letters folded, then bytes).
int CompareTextCI(const std::string& a, const std::string& b);
// The toolkit's integer syntax: leading spaces, optional sign, decimal digits, or hex after
// "$", "x", "X", "0x", "0X"; nothing after; 32-bit signed range.
bool TryStrToInt(const std::string& text, int32_t& value);
// As TryStrToInt; throws EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(const std::string& text);
// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vorlix
