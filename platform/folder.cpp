#include "platform/folder.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

std::vector<FolderEntry> ListFolder(const std::string& path) {
    std::vector<FolderEntry> out;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return out;
    std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        EntryKind kind = EntryKind::Other;
        struct stat st;
        if (::lstat((prefix + name).c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) kind = EntryKind::Link;
            else if (S_ISDIR(st.st_mode)) kind = EntryKind::Folder;
            else if (S_ISREG(st.st_mode)) kind = EntryKind::File;
        }
        out.push_back({std::move(name), kind});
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

std::string AbsolutePath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[PATH_MAX];
        std::string base = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
        full = base + "/" + full;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

}  // namespace vorlix
