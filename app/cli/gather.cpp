#include "app/cli/gather.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "app/picture_list.h"
#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vorlix::cli {

namespace {

// path below root, or its file name when it is not below it.
std::string RelativeTo(const std::string& path, const std::string& root) {
    const std::string prefix = !root.empty() && root.back() == '/' ? root : root + "/";
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    return FileNamePart(path);
}

// "12 .heic, 3 .txt": the extensions of a folder's files that are not pictures Vorlix
// reads, the most common first.
std::string OtherKinds(const std::vector<std::string>& others) {
    std::map<std::string, int> counts;
    for (const std::string& p : others) ++counts[LowerExtension(p)];
    std::vector<std::pair<int, std::string>> byCount;
    for (const auto& [extension, count] : counts) byCount.emplace_back(-count, extension);
    std::sort(byCount.begin(), byCount.end());
    std::string text;
    for (size_t i = 0; i < byCount.size() && i < 4; ++i)
        text += Format("%s%d %s", i ? ", " : "", -byCount[i].first, byCount[i].second.c_str());
    if (byCount.size() > 4) text += ", ...";
    return text;
}

void GatherOne(const std::string& given, const std::string& leftOut, std::vector<GatheredItem>& items,
               std::vector<std::string>* notes) {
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
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder) {
        // Named on purpose, a file of a kind Vorlix does not read is a failure, not a silence.
        if (!IsPictureExtension(full)) {
            const std::string extension = LowerExtension(full);
            const std::string reason = "not a picture kind Vorlix reads (" +
                                       (extension.empty() ? std::string("no extension") : extension) + ")";
            items.push_back({full,
                             given,
                             FileNamePart(full),
                             reason,
                             {ErrorKind::NotAPictureName,
                              extension.empty() ? std::vector<std::string>{} : std::vector<std::string>{extension}}});
            return;
        }
        items.push_back({full, given, FileNamePart(full), ""});
        return;
    }
    // A folder: every file with an extension, the pictures of them converted.
    TPictureList found;
    std::vector<GatherProblem> problems;
    CollectFolder(full, "*.*", true, found, &problems, leftOut);
    std::vector<std::string> others;
    int pictures = 0;
    for (const std::string& p : found.Entries()) {
        if (!IsPictureExtension(p)) {
            others.push_back(p);
            continue;
        }
        ++pictures;
        const std::string relative = RelativeTo(p, full);
        items.push_back({p, relative, relative, ""});
    }
    if (pictures == 0 && problems.empty() && notes)
        notes->push_back(others.empty() ? "no picture in " + given
                                        : "no picture of a kind Vorlix reads in " + given + " (it holds " +
                                              OtherKinds(others) + ")");
    // A folder that could not be read or searched, an entry that could not be looked at:
    // failed by its path, in its place in the list.
    for (const GatherProblem& problem : problems) {
        const std::string relative = RelativeTo(problem.path, full);
        items.push_back(
            {problem.path, problem.path != full ? relative : given, relative, problem.reason, problem.info});
    }
}

}  // namespace

std::vector<GatheredItem> GatherItems(const std::vector<std::string>& paths, std::vector<std::string>* notes,
                                      const std::string& outputDir) {
    std::vector<GatheredItem> items;
    for (const std::string& p : paths)
        if (!p.empty()) GatherOne(p, outputDir, items, notes);
    std::stable_sort(items.begin(), items.end(),
                     [](const GatheredItem& a, const GatheredItem& b) { return PictureOrderLess(a.path, b.path); });
    std::vector<GatheredItem> unique;
    unique.reserve(items.size());
    for (GatheredItem& item : items)
        if (unique.empty() || unique.back().path != item.path) unique.push_back(std::move(item));
    return unique;
}

}  // namespace vorlix::cli
