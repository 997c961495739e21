/*
 * Lists folders, tests what a path names, and turns paths into absolute forms and comparable
 * identities. Listing looks at entries with lstat, so links show as themselves, while the
 * existence tests and identities use stat and follow them. AbsolutePath asks the file system first
 * and falls back to joining text when that fails; only this fallback can throw.
 */
#include "platform/folder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/paths.h"

namespace vorlix {

std::vector<FolderEntry> ListFolder(const std::string& path, int* error) {
    std::vector<FolderEntry> out;
    if (error) *error = 0;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        if (error) *error = errno;
        return out;
    }
    std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (;;) {
        // readdir returns null both at the end and on failure, and sets errno only on failure.
        // Without this reset, a value left by the previous entry's lstat would pass for a read
        // error.
        errno = 0;
        dirent* e = ::readdir(dir);
        if (!e) {
            // Entries read before the failure are still returned, so a caller that needs the whole
            // folder must check error as well.
            if (errno != 0 && error) *error = errno;
            break;
        }
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry entry{std::move(name), EntryKind::Other};
        struct stat st;
        if (::lstat((prefix + entry.name).c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) entry.kind = EntryKind::Link;
            else if (S_ISDIR(st.st_mode)) entry.kind = EntryKind::Folder;
            else if (S_ISREG(st.st_mode)) entry.kind = EntryKind::File;
        } else if (errno != ENOENT) {  // gone meanwhile is no problem of the search
            // An entry that vanished since readdir is still listed, as Other with problem 0.
            entry.problem = errno;
        }
        out.push_back(std::move(entry));
    }
    ::closedir(dir);
    return out;
}

bool FolderExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RegularFileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

[[noreturn]] void CannotMakeAbsolute(const std::string& path, int error) {
    throw EFOpenError(
        "Cannot make \"" + path + "\" absolute: the working folder cannot be named. " + std::strerror(error),
        ErrorKind::CannotMakeAbsolute, {path}, error);
}

// The folder a relative path starts from.
std::string WorkingFolder(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) CannotMakeAbsolute(path, errno);
    return cwd.get();
}

// path made absolute by text alone: "." and empty names dropped, ".." kept.
std::string JoinedAbsolute(const std::string& path) {
    // With working folder "/w", "a/./b//c" becomes "/w/a/b/c". Dropping ".." together with the
    // name before it would be wrong where that name is a link to a folder elsewhere.
    const std::string full = !path.empty() && path[0] == '/' ? path : WorkingFolder(path) + "/" + path;
    std::string out;
    size_t i = 0;
    while (i <= full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        const std::string part = full.substr(i, j - i);
        if (!part.empty() && part != ".") out += "/" + part;
        i = j + 1;
    }
    // Past what the system opens, the path would only name a file by chance.
    if (out.size() >= PATH_MAX) CannotMakeAbsolute(path, ENAMETOOLONG);
    return out.empty() ? "/" : out;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    std::string folder = FolderPart(trimmed);
    std::string name = FileNamePart(trimmed);
    // These names have no last part worth keeping: "a/.." must be resolved whole, or the result
    // would still end in "..".
    if (name.empty() || name == "." || name == ".." || trimmed == "/") {
        // The path names a folder that is there or nowhere: all of it is resolved.
        folder = trimmed.empty() ? "." : trimmed;
        name.clear();
    }
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    // Any failure of realpath ends here, not only a missing folder. The untrimmed path will do,
    // since empty names are dropped in the joining.
    if (!real) return JoinedAbsolute(path);
    std::string out = real.get();
    if (name.empty()) return out;
    // The root already ends in a slash, so a second one would give "//name".
    return out == "/" ? "/" + name : out + "/" + name;
}

namespace {
// Built by appending: GCC 12 at -O3 warns falsely on "x" + std::string.
std::string Identity(char kind, const struct stat& st, const std::string& name) {
    std::string id(1, kind);
    id.append(std::to_string(st.st_dev)).append(":").append(std::to_string(st.st_ino));
    if (!name.empty()) id.append("/").append(name);
    return id;
}
}  // namespace

// Device and inode name an existing file, giving for example "f5:12"; a file still to be made is
// named by its folder and last name, "d5:7/new.bmp"; failing both, the path itself serves. The
// leading letter keeps the three forms apart. Creating the file changes its form from d to f, so
// compare identities taken in the same state.
std::string FileIdentity(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return Identity('f', st, "");
    if (::stat(FolderPart(path).c_str(), &st) == 0) return Identity('d', st, FileNamePart(path));
    std::string id(1, 'p');
    return id.append(path);
}

}  // namespace vorlix
