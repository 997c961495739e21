/*
 * Builds the sorted, duplicate-free list of pictures from files and folders, and merges what could
 * not be read into a run's report. A search appends raw paths to a plain vector, and the list
 * sorts them once at the end. GatherPaths then drops names no codec knows, while CollectFolder
 * leaves that filtering to its caller. Problems travel beside the list in an optional vector,
 * which WithGatherProblems later turns into failures. The list's order, PictureOrderLess, is also
 * the order that merge relies on.
 */
#include "app/picture_list.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sys/stat.h>

#include "codecs/registry.h"
#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vorlix {

// The binary search needs items_ sorted, as every method here leaves it. An equal path can only
// sit at the position found, so one comparison detects a duplicate.
bool TPictureList::Add(const std::string& path) {
    auto it = std::lower_bound(items_.begin(), items_.end(), path, PictureOrderLess);
    if (it != items_.end() && *it == path) return false;
    items_.insert(it, path);
    return true;
}

// Meant for bulk adding: Add shifts the tail of the vector for each path, whereas this appends
// everything and sorts once.
void TPictureList::AddAll(std::vector<std::string> paths) {
    if (items_.empty()) {
        items_ = std::move(paths);
    } else {
        items_.reserve(items_.size() + paths.size());
        std::move(paths.begin(), paths.end(), std::back_inserter(items_));
    }
    // The order is total (ties by bytes), so equal paths end up side by side.
    std::sort(items_.begin(), items_.end(), PictureOrderLess);
    // unique drops only neighbouring duplicates, so it has to follow the sort.
    items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
}

void TPictureList::Delete(int index) {
    if (index < 0 || index >= Count()) throw EInvalidOperation(Format("List index out of bounds (%d)", index));
    items_.erase(items_.begin() + index);
}

const std::string& TPictureList::operator[](int index) const {
    if (index < 0 || index >= Count()) throw EInvalidOperation(Format("List index out of bounds (%d)", index));
    return items_[static_cast<size_t>(index)];
}

const std::vector<std::string>& PictureExtensions() {
    // Built on the first call and kept for the process, so the returned reference stays valid;
    // later calls do not ask the codecs again.
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> all;
        for (const TCodec* codec : AllCodecs())
            for (const std::string& e : codec->Extensions()) all.push_back(e);
        return all;
    }();
    return extensions;
}

// Every extension a codec of this build knows.
bool IsPictureExtension(const std::string& path) { return CodecForExtension(LowerExtension(path)) != nullptr; }

namespace {

// A folder the search does not enter: by its absolute path, and by its identity where it
// exists, so that a second name for it is left out too.
struct LeftOutFolder {
    std::string path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;

    // Trailing slashes go, so that "/out//" compares equal to the "/out" a search builds, but a
    // lone "/" stays. The identity is read once, here: a folder created later is recognised by its
    // path only.
    explicit LeftOutFolder(const std::string& folder) : path(folder) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        struct stat st;
        if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            exists = true;
            device = st.st_dev;
            inode = st.st_ino;
        }
    }
    // The text comparison comes first because it costs no system call. An inode number is unique
    // only within its device, so both must match; stat follows links, so a left-out folder given
    // as a link is known by its target.
    bool Holds(const std::string& folder) const {
        if (path.empty()) return false;
        if (folder == path) return true;
        struct stat st;
        return exists && ::stat(folder.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
    }
};

void CollectInto(const std::string& folder, const std::string& mask, bool recurse, std::vector<std::string>& found,
                 std::vector<GatherProblem>* problems, const LeftOutFolder* leftOut = nullptr) {
    // Exactly one slash is added when needed, so the root stays "/" and the joined paths remain
    // comparable as text.
    const std::string dir = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    int error = 0;
    std::vector<FolderEntry> entries = ListFolder(dir, &error);
    if (problems && error)
        problems->push_back({folder, std::strerror(error), {ErrorKind::CannotReadFolder, {folder}, error}});
    // The folder's own entries first, then its subfolders; the sorted list makes the
    // order of a search matter nowhere else.
    for (const FolderEntry& e : entries) {
        if (MatchesMask(e.name, mask) && HasExtension(e.name)) found.push_back(dir + e.name);
        // A picture's name is not reported here: once listed it fails in the run itself, and a
        // problem as well would count it twice in WithGatherProblems.
        if (problems && e.problem && !IsPictureExtension(e.name))
            problems->push_back(
                {dir + e.name, std::strerror(e.problem), {ErrorKind::CannotLookAt, {dir + e.name}, e.problem}});
    }
    if (!recurse) return;
    for (const FolderEntry& e : entries) {
        // Hidden folders are left out; a link is never followed, so a loop cannot hang a run.
        if (e.kind != EntryKind::Folder || e.name.empty() || e.name[0] == '.') continue;
        // The mask applies to folder names too: a subfolder that does not match is skipped with
        // all it holds.
        if (!MatchesMask(e.name, mask)) continue;
        if (leftOut && leftOut->Holds(dir + e.name)) continue;
        CollectInto(dir + e.name, mask, recurse, found, problems, leftOut);
    }
}
}  // namespace

// Adds to what the list already holds, unlike GatherPaths, which empties it first.
void CollectFolder(const std::string& folder, const std::string& mask, bool recurse, TPictureList& list,
                   std::vector<GatherProblem>* problems, const std::string& leftOutFolder) {
    const LeftOutFolder leftOut(leftOutFolder);
    std::vector<std::string> found;
    CollectInto(folder, mask, recurse, found, problems, &leftOut);
    list.AddAll(std::move(found));
}

void FilterPictureList(TPictureList& list) {
    list.RemoveIf([](const std::string& p) { return !IsPictureExtension(p); });
}

void GatherPaths(const std::vector<std::string>& paths, TPictureList& list, std::vector<GatherProblem>* problems,
                 const std::string& leftOutFolder) {
    const LeftOutFolder leftOut(leftOutFolder);
    list.Clear();
    std::vector<std::string> found;
    for (const std::string& p : paths) {
        if (p.empty()) continue;
        std::string full;
        try {
            full = AbsolutePath(p);
        } catch (const EFOpenError& e) {
            // Resolved against anything but the working folder, it would name another file.
            if (problems) problems->push_back({p, e.what(), e.Info()});
            continue;
        }
        // Anything that is not a folder is taken by name alone, without a look at its content. A
        // file both named and found in a named folder appears twice in found, and AddAll keeps
        // one.
        if (FolderExists(full)) CollectInto(full, "*.*", true, found, problems, &leftOut);
        else found.push_back(full);
    }
    list.AddAll(std::move(found));
    FilterPictureList(list);
}

// report.FailedList must already be in picture order, since merge needs both inputs sorted.
// Failures /a.jpg and /c.jpg with a problem at /b give /a.jpg, /b, /c.jpg. For equal paths the
// run's own failure comes first.
TRunReport WithGatherProblems(TRunReport report, const std::vector<GatherProblem>& problems) {
    std::vector<TFailedFile> unread;
    unread.reserve(problems.size());
    for (const GatherProblem& p : problems)
        unread.push_back({p.path, p.reason, p.info.Kind, p.info.Args, p.info.Errno});
    const auto less = [](const TFailedFile& a, const TFailedFile& b) { return PictureOrderLess(a.Path, b.Path); };
    std::stable_sort(unread.begin(), unread.end(), less);
    std::vector<TFailedFile> failed;
    failed.reserve(report.FailedList.size() + unread.size());
    std::merge(report.FailedList.begin(), report.FailedList.end(), unread.begin(), unread.end(),
               std::back_inserter(failed), less);
    report.FailedList = std::move(failed);
    // Each problem counts as one more picture, so that the failures stay part of the total: 10
    // pictures and 2 problems make 12.
    report.PictureCount += static_cast<int>(unread.size());
    return report;
}

}  // namespace vorlix
