#pragma once
// The gathered list of pictures and the gathering itself.
#include <string>
#include <vector>

#include "convert/conversion_run.h"
#include "platform/paths.h"

namespace vorlix {

// Sorted case-insensitively (CompareTextCI, ties by bytes); a path already present is not
// added again. Paths are compared as given: two paths are the same entry only when equal,
// so a.JPG and a.jpg are two pictures (callers make paths absolute when gathering).
class TPictureList {
public:
    // Returns false when the path was already present.
    bool Add(const std::string& path);
    // Adds every path (those already present once), sorting once for all of them.
    void AddAll(std::vector<std::string> paths);
    // Removes every entry for which drop is true, in one pass.
    template <typename Predicate>
    void RemoveIf(Predicate drop) {
        std::erase_if(items_, drop);
    }
    void Delete(int index);
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int index) const;  // throws EInvalidOperation past the end
    const std::vector<std::string>& Entries() const { return items_; }

private:
    std::vector<std::string> items_;
};

// The extensions of every kind this build reads, lower-cased, with their dot, kind by kind
// (".jpg", ".jpeg", ".jpe", ".gif", ".png", ".bmp", ".webp", ".tif", ...).
const std::vector<std::string>& PictureExtensions();
// True for one of PictureExtensions() in any letter case.
bool IsPictureExtension(const std::string& path);
// What gathering could not look at, and why: a PATH that cannot be made absolute, a folder
// that cannot be read, an entry that cannot be looked at (an entry named like a picture is
// gathered all the same, and fails when converted, so it is not one of these).
struct GatherProblem {
    std::string path;
    std::string reason;
    TErrorInfo info = {};  // what reason says, as values
};

// Adds every entry under folder whose name has an extension; recurses into subfolders that
// are not hidden, not symbolic links and not leftOutFolder (an absolute path, "": none; a
// run's output folder, whose files are not pictures for the next run). problems, when
// given, receives what the search could not read; what is gathered is the same either way.
void CollectFolder(const std::string& folder, const std::string& mask, bool recurse, TPictureList& list,
                   std::vector<GatherProblem>* problems = nullptr, const std::string& leftOutFolder = "");
// Removes every entry without a picture extension.
void FilterPictureList(TPictureList& list);
// What a drop or an import does with its paths: the list is emptied, each path is made
// absolute, a folder is searched, anything else is added; then the list is filtered.
// A path that cannot be made absolute is left out (and is one of the problems). The search
// of a folder never enters leftOutFolder (an absolute path; "": none), where a run writes
// its outputs: they are not pictures for the next run.
void GatherPaths(const std::vector<std::string>& paths, TPictureList& list,
                 std::vector<GatherProblem>* problems = nullptr, const std::string& leftOutFolder = "");

// The report with the entries that gathering could not read among its failures, in the
// picture list's order as if the run had failed them, each one of the pictures to convert.
TRunReport WithGatherProblems(TRunReport report, const std::vector<GatherProblem>& problems);

}  // namespace vorlix
