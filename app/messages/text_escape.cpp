/*
 * Turns arbitrary name bytes into text for a status line or a JSON report. Both writers pass their
 * string to one walker, which decodes a UTF-8 sequence at a time and hands each character or stray
 * byte to the writer's own callbacks. What counts as valid UTF-8 is therefore decided in one
 * place, and no state outlives a call.
 */
#include "app/messages/text_escape.h"

#include <string_view>

#include "platform/strings.h"

namespace vorlix {

// at must lie below s.size(), and *codePoint is written only on success. E2 80 A8 builds 0x2,
// 0x80, then 0x2028, and returns 3.
int Utf8SequenceAt(const std::string& s, size_t at, char32_t* codePoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(at);
    int length;
    char32_t cp, lowest;
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, cp = b0 & 0x1F, lowest = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, cp = b0 & 0x0F, lowest = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, cp = b0 & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read beyond a sequence cut short by the end
    // of s.
    if (s.size() - at < static_cast<size_t>(length)) return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char b = byte(at + i);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 passes the loop but yields 0, below the
    // 0x800 that three bytes must reach.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *codePoint = cp;
    return length;
}

namespace {

// U+2028 and U+2029 end a line for many readers (editors, JavaScript, some terminals), so a
// name holding one would break its line there.
bool IsLineOrParagraphSeparator(char32_t cp) { return cp == 0x2028 || cp == 0x2029; }

// Walks s by UTF-8 sequences: invalid(byte) for a byte that starts none, valid(codePoint,
// sequence) for each character; their texts joined.
template <class Invalid, class Valid>
std::string Escaped(const std::string& s, Invalid invalid, Valid valid) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const int n = Utf8SequenceAt(s, i, &cp);
        if (n == 0) {
            out += invalid(static_cast<unsigned char>(s[i]));
            // Steps one byte only, so a good character after a bad byte is still found: E2 41
            // gives an escape, then a plain A.
            ++i;
            continue;
        }
        valid(cp, std::string_view(s).substr(i, static_cast<size_t>(n)), out);
        i += static_cast<size_t>(n);
    }
    return out;
}

}  // namespace

std::string EscapeForStatus(const std::string& name) {
    return Escaped(
        name, [](unsigned char b) { return Format("\\x%02x", b); },
        [](char32_t cp, std::string_view sequence, std::string& out) {
            switch (cp) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\\': out += "\\\\"; break;
                default:
                    if (cp < 0x20 || cp == 0x7F) out += Format("\\x%02x", static_cast<unsigned>(cp));
                    else if ((cp >= 0x80 && cp <= 0x9F) || IsLineOrParagraphSeparator(cp))
                        out += Format("\\u%04x", static_cast<unsigned>(cp));
                    else out += sequence;
            }
        });
}

std::string JsonString(const std::string& value) {
    // Appended rather than "\"" + ...: GCC 12 warns falsely on that form.
    std::string quoted = "\"";
    quoted += Escaped(
        value, [](unsigned char b) { return Format("\\udc%02x", b); },
        [](char32_t cp, std::string_view sequence, std::string& out) {
            switch (cp) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (cp < 0x20 || IsLineOrParagraphSeparator(cp))
                        out += Format("\\u%04x", static_cast<unsigned>(cp));
                    else out += sequence;
            }
        });
    quoted += '"';
    return quoted;
}

}  // namespace vorlix
