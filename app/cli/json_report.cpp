/*
 * Turns the text of a JSON report, one object a line, back into a TRunReport. LineParser makes a
 * map of members from each line that is not blank, and ReadJsonReport takes the members it knows
 * by name and kind and passes over the rest. A file's line adds one result; the summary line sets
 * the totals and must come last. Bad syntax, a line without its path or result, and a missing
 * summary all throw EBadReport, so no partial report is returned.
 */
#include "app/cli/json_report.h"

#include <map>
#include <string_view>
#include <vector>

#include "app/messages/error_kind_names.h"
#include "platform/strings.h"

namespace vorlix::cli {

namespace {

// A member's value: the report holds strings, numbers, true or false and lists of strings.
struct Value {
    // Tells which of the fields below counts; the others keep their defaults. A list may hold
    // strings only, and a nested object is refused.
    enum Kind : uint8_t { String, Number, Boolean, Null, Strings } kind = Null;
    std::string text;  // a string's bytes, a number's digits
    bool boolean = false;
    std::vector<std::string> strings;
};

// One line's object, read by a parser that takes no more than the line holds.
class LineParser {
public:
    // Holds a view and no copy, so the report's text must outlive the parser. The number serves
    // the error messages only.
    LineParser(std::string_view line, size_t number) : s_(line), number_(number) {}

    std::map<std::string, Value> Object() {
        std::map<std::string, Value> members;
        Space();
        Expect('{');
        Space();
        if (Peek() == '}') {
            ++at_;
        } else {
            for (;;) {
                Space();
                if (Peek() != '"') Fail("a member's name expected");
                std::string key = String();
                Space();
                Expect(':');
                Space();
                // A name that appears twice keeps its last value.
                members[key] = Member();
                Space();
                // After a comma the loop asks for another name, so a comma before the closing
                // brace is an error.
                if (Peek() == ',') {
                    ++at_;
                    continue;
                }
                Expect('}');
                break;
            }
        }
        Space();
        if (at_ != s_.size()) Fail("text after the object");
        return members;
    }

private:
    [[noreturn]] void Fail(const char* what) const {
        throw EBadReport(Format("line %zu: not a report line (%s at byte %zu)", number_, what, at_ + 1));
    }
    // Gives NUL at the end of the line. No expected character equals it, so a cut line fails in
    // the ordinary tests without a check of its own.
    char Peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
    void Expect(char c) {
        if (Peek() != c) Fail(Format("'%c' expected", c).c_str());
        ++at_;
    }
    void Space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
    }
    bool Word(std::string_view word) {
        // Near the end substr gives a shorter view, which simply does not match. at_ moves only on
        // a match.
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    Value Member() {
        Value v;
        const char c = Peek();
        if (c == '"') {
            v.kind = Value::String;
            v.text = String();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = Value::Number;
            const size_t from = at_;
            // Collects the characters a number may hold without checking their order; whoever
            // converts the text decides whether it is a number.
            while (at_ < s_.size() && std::string_view("+-.eE0123456789").find(s_[at_]) != std::string_view::npos)
                ++at_;
            v.text = std::string(s_.substr(from, at_ - from));
        } else if (Word("true")) {
            v.kind = Value::Boolean;
            v.boolean = true;
        } else if (Word("false")) {
            v.kind = Value::Boolean;
        } else if (Word("null")) {
            v.kind = Value::Null;
        } else if (c == '[') {
            v.kind = Value::Strings;
            ++at_;
            Space();
            // The empty list is handled first because the loop below demands a string each time
            // round.
            if (Peek() == ']') {
                ++at_;
                return v;
            }
            for (;;) {
                Space();
                if (Peek() != '"') Fail("a string expected in a list");
                v.strings.push_back(String());
                Space();
                if (Peek() == ',') {
                    ++at_;
                    continue;
                }
                Expect(']');
                break;
            }
        } else {
            Fail("a value expected");
        }
        return v;
    }

    unsigned Hex4() {
        if (s_.size() - at_ < 4) Fail("a cut \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            const int d = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
            if (d < 0) Fail("a bad \\u escape");
            v = v * 16 + static_cast<unsigned>(d);
        }
        return v;
    }

    // Writes a code point as one to four UTF-8 bytes, six bits in each byte after the first: 0xE9
    // becomes C3 A9.
    static void PutUtf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::string String() {
        Expect('"');
        std::string out;
        for (;;) {
            if (at_ >= s_.size()) Fail("a string without its end");
            const char c = s_[at_++];
            if (c == '"') return out;
            // The cast matters where char is signed: the bytes of a UTF-8 character would be
            // negative there and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) Fail("a string without its end");
            switch (const char e = s_[at_++]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    const unsigned u = Hex4();
                    if (u >= 0xDC80 && u <= 0xDCFF) {
                        // A byte of a name that was not UTF-8, as the report writes it.
                        out += static_cast<char>(u - 0xDC00);
                    } else if (u >= 0xD800 && u <= 0xDBFF) {
                        if (!Word("\\u")) Fail("a lone high surrogate");
                        const unsigned low = Hex4();
                        if (low < 0xDC00 || low > 0xDFFF) Fail("a high surrogate without its low one");
                        PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    } else if (u >= 0xDC00 && u <= 0xDFFF) {
                        Fail("a lone low surrogate");
                    } else {
                        PutUtf8(out, u);
                    }
                    break;
                }
                default: (void)e; Fail("an unknown escape");
            }
        }
    }

    std::string_view s_;
    size_t number_;
    size_t at_ = 0;
};

// ReadJsonReport has already refused names other than the four it knows, so only "failed" reaches
// the last return.
ConvertResult ResultOf(const std::string& name) {
    if (name == "converted") return ConvertResult::Done;
    if (name == "animation") return ConvertResult::Animated;
    if (name == "skipped") return ConvertResult::Skipped;
    return ConvertResult::Failed;
}

}  // namespace

TRunReport ReadJsonReport(const std::string& text) {
    TRunReport report;
    bool summary = false;
    size_t number = 0;
    for (size_t from = 0; from < text.size();) {
        size_t end = text.find('\n', from);
        // A last line without its newline is still read; from then passes the end and stops the
        // loop.
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(from, end - from);
        from = end + 1;
        // Blank lines are counted too, so the number in a message matches the line in the text.
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        if (summary) throw EBadReport(Format("line %zu: a line after the summary", number));
        std::map<std::string, Value> m = LineParser(line, number).Object();
        // Gives null for a member that is missing or of another kind, so a wrongly typed optional
        // member counts as absent. The pointer leads into m and is good for this line only.
        const auto string = [&](const char* key) -> const std::string* {
            auto it = m.find(key);
            return it != m.end() && it->second.kind == Value::String ? &it->second.text : nullptr;
        };
        // Only the value true marks the summary; with false the line is read as a file's.
        if (auto it = m.find("summary"); it != m.end() && it->second.kind == Value::Boolean && it->second.boolean) {
            summary = true;
            auto files = m.find("files");
            int32_t count = 0;
            if (files == m.end() || files->second.kind != Value::Number || !TryStrToInt(files->second.text, count) ||
                count < 0)
                throw EBadReport(Format("line %zu: a summary without its count of files", number));
            // Set after the files' lines were added, since the summary comes last, so the
            // summary's own count is the one that stands.
            report.PictureCount = count;
            if (const std::string* time = string("time")) report.DateTime = *time;
            auto stopped = m.find("stopped");
            report.Stopped = stopped != m.end() && stopped->second.kind == Value::Boolean && stopped->second.boolean;
            continue;
        }
        const std::string* path = string("path");
        const std::string* result = string("result");
        if (path == nullptr || result == nullptr ||
            (*result != "converted" && *result != "animation" && *result != "failed" && *result != "skipped"))
            throw EBadReport(Format("line %zu: not a file's line (its path or its result is missing)", number));
        const std::string* reason = string("reason");
        // The reason, kind, arguments and errno are each optional; what is missing keeps its
        // default.
        TFileReason why{reason ? *reason : std::string()};
        if (const std::string* kind = string("kind")) why.Error.Kind = ErrorKindNamed(*kind);
        if (auto args = m.find("args"); args != m.end() && args->second.kind == Value::Strings)
            why.Error.Args = args->second.strings;
        if (auto errnum = m.find("errno"); errnum != m.end() && errnum->second.kind == Value::Number)
            TryStrToInt(errnum->second.text, why.Error.Errno);
        report.Add(*path, ResultOf(*result), why);
    }
    // The summary is the proof that the report is whole; an empty text ends here too.
    if (!summary) throw EBadReport("no summary (the run did not finish)");
    return report;
}

}  // namespace vorlix::cli
