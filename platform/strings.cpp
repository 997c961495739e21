/*
 * Folds and compares text by ASCII bytes alone, parses integers with a strict syntax, and formats
 * into strings. No locale takes part in the folding, comparing or parsing, so their results are
 * the same on every machine.
 */
#include "platform/strings.h"

#include <cstdio>
#include <vector>

#include "platform/exceptions.h"

namespace vorlix {

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int CompareTextCI(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Unsigned bytes make those from 0x80 up sort after ASCII, whether or not char is signed.
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common part the shorter text comes first: "scan" before "scan1".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
}

// Leaves value untouched unless the whole text is accepted.
bool TryStrToInt(const std::string& text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digit after it, such as "-" or "$", is refused.
    if (i >= text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        // Stopping here keeps v far from overflowing 64 bits however long the text is. 0x80000000
        // itself passes, as "-2147483648" needs it; without the sign the range check below refuses
        // it.
        if (v > 0x80000000LL) return false;
    }
    if (negative) v = -v;
    // Hexadecimal texts may spell the negative range through the full 32 bits (like $FFFFFFFF).
    if (base == 16 && !negative && v > 0x7FFFFFFF) return false;
    if (v > 0x7FFFFFFF || v < -0x80000000LL) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(const std::string& text) {
    int32_t v;
    if (!TryStrToInt(text, v))
        throw EConvertError("'" + text + "' is not a valid integer value", ErrorKind::NotANumber, {text});
    return v;
}

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // Measures the length first. This uses up a va_list, hence the copy; args stays fresh for the
    // real pass.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra 1 is for the terminator, which lands on the string's own.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

}  // namespace vorlix
