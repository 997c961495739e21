#pragma once
// Where vorlix-cli takes its paths from besides its arguments, and which of the gathered
// files one process of several converts.
#include <cstddef>
#include <string>
#include <vector>

namespace vorlix::cli {

// The paths of a list: one a line ("\n" ends each, and a "\r" just before it is dropped, as
// lists made on other systems end their lines with both; a space, or a "\r" elsewhere, is
// part of the name), or, when nulSeparated, one per NUL-terminated entry, byte for byte.
// Empty entries are left out; the last entry needs no terminator.
std::vector<std::string> SplitPathList(const std::string& text, bool nulSeparated);
// The bytes of the file source, or of standard input for "-". Raises EFOpenError or
// EReadError ("Cannot open the list ...", what naming the file) with the system's reason
// when it cannot be read. With stopped, the reading ends, with what came so far, as soon
// as stopped() says so (a list from a pipe may be long in coming).
std::string ReadListFile(const std::string& source, const char* what, bool (*stopped)() = nullptr);
// SplitPathList of the file source, or of standard input for "-". Raises EFOpenError or
// EReadError with the system's reason when it cannot be read.
std::vector<std::string> ReadPathList(const std::string& source, bool nulSeparated, bool (*stopped)() = nullptr);

// --shard K/N: this process converts the files whose position in the gathered list is K
// modulo N, so N processes with K = 0..N-1 convert every file exactly once.
struct Shard {
    size_t index = 0;
    size_t count = 1;
    bool Holds(size_t position) const { return position % count == index; }
};
// "K/N" with 0 <= K < N as decimal numbers; false for anything else.
bool ParseShard(const std::string& text, Shard& shard);

}  // namespace vorlix::cli
