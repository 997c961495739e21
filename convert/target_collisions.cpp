/*
 * Finds, before a run writes anything, the list entries whose outputs would clash. Paths are first
 * resolved into the files each entry touches, and those files are then compared by identity rather
 * than by spelling, so links to one file count as one. Claims go in two passes: outputs keeping
 * their source's name come first, the rest follow in list order. An entry that no route takes has
 * no targets and is never refused here.
 */
#include "convert/target_collisions.h"

#include <map>
#include <unordered_map>

#include "convert/output_options.h"
#include "convert/routes.h"
#include "platform/folder.h"

namespace vorlix {

std::vector<TouchedFiles> TouchedFilesOf(const std::vector<std::string>& paths, PictureKind targetFormat) {
    ConversionSettings settings;
    settings.TargetFormat = targetFormat;
    return TouchedFilesOf(paths, settings);
}

std::vector<TouchedFiles> TouchedFilesOf(const std::vector<std::string>& paths, const ConversionSettings& settings) {
    std::vector<TouchedFiles> touched(paths.size());
    std::unordered_map<std::string, std::string> seen;
    // The returned reference outlives later insertions, since an unordered_map keeps its elements
    // in place when it rehashes.
    auto identity = [&seen](const std::string& path) -> const std::string& {
        auto it = seen.find(path);
        if (it == seen.end()) it = seen.emplace(path, FileIdentity(path)).first;
        return it->second;
    };
    for (size_t i = 0; i < paths.size(); ++i) {
        TouchedFiles& t = touched[i];
        t.sourceId = identity(paths[i]);
        t.targets = RouteOutputs(paths[i], settings);
        // Matched as text against the targets; with no match ownTarget stays -1.
        const std::string own = OutputPath(paths[i], nullptr, settings);
        for (size_t k = 0; k < t.targets.size(); ++k) {
            t.targetIds.push_back(identity(t.targets[k]));
            if (t.targets[k] == own) t.ownTarget = static_cast<int>(k);
        }
    }
    return touched;
}

std::vector<TRefusal> TargetCollisions(const std::vector<std::string>& paths, PictureKind targetFormat) {
    return TargetCollisions(paths, TouchedFilesOf(paths, targetFormat));
}

// Both vectors run in parallel: touched needs an element for each path, in the same order.
std::vector<TRefusal> TargetCollisions(const std::vector<std::string>& paths,
                                       const std::vector<TouchedFiles>& touched) {
    std::vector<TRefusal> refusals(paths.size());
    std::map<std::string, size_t> sources;
    // emplace keeps the first index for a repeated identity, so messages name the earliest entry.
    for (size_t i = 0; i < paths.size(); ++i) sources.emplace(touched[i].sourceId, i);
    // Written by an entry that converts; an output keeping its source's name is that
    // source's before any other entry's (the first such entry's, for two links to one file).
    std::map<std::string, size_t> claimed;
    // Has to finish before any entry is judged: with PNG as target and an output folder, rose.jpg
    // at 0 and rose.png at 1, entry 1 already holds the output rose.png, so entry 0 is refused
    // despite coming first.
    for (size_t i = 0; i < paths.size(); ++i)
        if (touched[i].ownTarget >= 0) claimed.emplace(touched[i].targetIds[size_t(touched[i].ownTarget)], i);
    for (size_t i = 0; i < paths.size(); ++i) {
        const TouchedFiles& files = touched[i];
        for (size_t t = 0; t < files.targets.size(); ++t) {
            const std::string& id = files.targetIds[t];
            // Writing over its own source is no collision with a listed picture.
            if (id != files.sourceId) {
                auto s = sources.find(id);
                if (s != sources.end()) {
                    refusals[i] = {
                        "Not converted: it would overwrite \"" + paths[s->second] + "\", which is also in the list",
                        {ErrorKind::WouldOverwriteListed, {paths[s->second]}}};
                    break;
                }
            }
            auto c = claimed.find(id);
            // Tested before the general case below, which would also match but give a less exact
            // reason.
            if (c != claimed.end() && c->second != i && id == files.sourceId &&
                touched[c->second].sourceId == files.sourceId) {
                // Another name (a link) of a file listed before: it is converted once, under that name.
                refusals[i] = {"Not converted: it is the same file as \"" + paths[c->second] +
                                   "\", which is also in the list and converted once, under that name",
                               {ErrorKind::SameFileListed, {paths[c->second]}}};
                break;
            }
            if (c != claimed.end() && c->second != i) {
                refusals[i] = {
                    "Not converted: \"" + files.targets[t] + "\" is already written for \"" + paths[c->second] + "\"",
                    {ErrorKind::AlreadyWritten, {files.targets[t], paths[c->second]}}};
                break;
            }
        }
        // A refused entry adds no claims here, leaving its other targets free for later entries.
        if (refusals[i].Text.empty())
            for (const std::string& id : files.targetIds) claimed.emplace(id, i);
    }
    return refusals;
}

}  // namespace vorlix
