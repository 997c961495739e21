#include "app/cli/gather.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "app/picture_list.h"
#include "platform/exceptions.h"
#include "platform/folder.h"

namespace vorlix::cli {

namespace {

// path below root, or its file name when it is not below it.
std::string RelativeTo(const std::string& path, const std::string& root) {
    const std::string prefix = !root.empty() && root.back() == '/' ? root : root + "/";
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    return FileNamePart(path);
}

void GatherOne(const std::string& given, const std::string& leftOut, std::vector<GatheredItem>& items) {
    std::string full;
    try {
        full = AbsolutePath(given);
    } catch (const Exception& e) {
        // Made absolute against anything but the working folder, it would name another file.
        items.push_back({given, given, FileNamePart(given), e.what(), e.Info()});
        return;
    }
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) {
        const int e = errno;
        items.push_back({full, given, FileNamePart(full), std::strerror(e), {ErrorKind::CannotLookAt, {full}, e}});
        return;
    }
    TPictureList list;
    std::vector<GatherProblem> problems;
    GatherPaths({given}, list, &problems, leftOut);
    const bool folder = S_ISDIR(st.st_mode);
    for (const std::string& p : list.Entries()) {
        const std::string relative = folder ? RelativeTo(p, full) : FileNamePart(p);
        items.push_back({p, folder ? relative : given, relative, ""});
    }
    // A folder that could not be read or searched, an entry that could not be looked at:
    // failed by its path, in its place in the list.
    for (const GatherProblem& problem : problems) {
        const std::string relative = folder ? RelativeTo(problem.path, full) : FileNamePart(problem.path);
        items.push_back(
            {problem.path, folder && problem.path != full ? relative : given, relative, problem.reason, problem.info});
    }
}

}  // namespace

std::vector<GatheredItem> GatherItems(const std::vector<std::string>& paths, const std::string& outputDir) {
    std::vector<GatheredItem> items;
    for (const std::string& p : paths)
        if (!p.empty()) GatherOne(p, outputDir, items);
    std::stable_sort(items.begin(), items.end(),
                     [](const GatheredItem& a, const GatheredItem& b) { return PictureOrderLess(a.path, b.path); });
    std::vector<GatheredItem> unique;
    unique.reserve(items.size());
    for (GatheredItem& item : items)
        if (unique.empty() || unique.back().path != item.path) unique.push_back(std::move(item));
    return unique;
}

}  // namespace vorlix::cli
