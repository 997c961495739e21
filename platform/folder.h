#pragma once
// Folder search for gathering pictures.
#include <string>
#include <vector>

namespace vorlix {

enum class EntryKind { File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    EntryKind kind;
};

// The entries of a folder (without "." and ".."), in no particular order; empty when it
// cannot be read. Symbolic links are reported as Link and never followed.
std::vector<FolderEntry> ListFolder(const std::string& path);
// True for an existing folder (a link to a folder counts).
bool FolderExists(const std::string& path);
// True for an existing regular file (through links).
bool RegularFileExists(const std::string& path);
// The absolute, normalised form of path ("." and ".." folded, no trailing "/"); the
// links in it are kept as they are.
std::string AbsolutePath(const std::string& path);

}  // namespace vorlix
