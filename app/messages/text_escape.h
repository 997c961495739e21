#pragma once
// How names the system did not choose are written: a file name may hold any byte but "/"
// and NUL, and it must neither break a status line in two nor reach a terminal as a
// control sequence, nor make a JSON report invalid.
#include <string>

namespace vorlix {

// name with every control character (C0, DEL and C1) and the line and paragraph
// separators U+2028 and U+2029 written as an escape ("\n", "\t", "\x1b", "\u009b",
// "\u2028"), a backslash as "\\", and a byte that is not part of valid UTF-8 as "\xHH";
// everything else as it is. Distinct names stay distinct. The status lines, the text
// reports and the window's report all write names so.
std::string EscapeForStatus(const std::string& name);

// value as a JSON string, quotes included. Characters are written as Python's json module
// writes them without ensure_ascii (so a report merged there keeps its bytes), but for
// U+2028 and U+2029, escaped (as JavaScript needs them, and a line reader); a byte that
// is not part of valid UTF-8 becomes the lone surrogate escape "\udcHH" that a decoder with
// surrogateescape turns back into that byte, so the file's true name survives.
std::string JsonString(const std::string& value);

// The length of the valid UTF-8 sequence at s[at] (1 to 4), or 0 when the byte there does
// not start one (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF,
// or cut short); *codePoint receives its value.
int Utf8SequenceAt(const std::string& s, size_t at, char32_t* codePoint);

}  // namespace vorlix
