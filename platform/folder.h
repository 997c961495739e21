#pragma once
// Folder search for gathering pictures.
#include <string>
#include <vector>

namespace vorlix {

enum class EntryKind { File, Folder, Link, Other };

struct FolderEntry {
    std::string name;
    EntryKind kind;
    // Why the entry could not be looked at, the system's error number (0 when it could);
    // its kind is then Other.
    int problem = 0;
};

// The entries of a folder (without "." and ".."), in no particular order; empty when it
// cannot be read. Symbolic links are reported as Link and never followed. error, when
// given, receives the system's error number of why the folder could not be read or read to
// its end (0 when it could).
std::vector<FolderEntry> ListFolder(const std::string& path, int* error = nullptr);
// True for an existing folder (a link to a folder counts).
bool FolderExists(const std::string& path);
// True for an existing regular file (through links).
bool RegularFileExists(const std::string& path);
// The absolute form of path, naming the file the system opens for it: the folder part is
// resolved through the file system (links and ".." as the system follows them), the last
// name is kept, so a link to a file stays that link. A folder part that does not exist is
// only made absolute ("." dropped, ".." kept, as nothing on the disk says where it leads).
// Raises EFOpenError for a relative path when the working folder cannot be named.
std::string AbsolutePath(const std::string& path);

// The name of the file a path reaches: two paths to one file (a second link, a symbolic
// link) give the same identity, also for a file that does not exist yet.
std::string FileIdentity(const std::string& path);

}  // namespace vorlix
