#include "convert/target_collisions.h"

#include <map>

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
    for (size_t i = 0; i < paths.size(); ++i) {
        touched[i].sourceId = FileIdentity(paths[i]);
        touched[i].targets = RouteOutputs(paths[i], settings);
        for (const std::string& target : touched[i].targets) touched[i].targetIds.push_back(FileIdentity(target));
    }
    return touched;
}

std::vector<std::string> TargetCollisions(const std::vector<std::string>& paths, PictureKind targetFormat) {
    return TargetCollisions(paths, TouchedFilesOf(paths, targetFormat));
}

std::vector<std::string> TargetCollisions(const std::vector<std::string>& paths,
                                          const std::vector<TouchedFiles>& touched) {
    std::vector<std::string> refusals(paths.size());
    std::map<std::string, size_t> sources;
    for (size_t i = 0; i < paths.size(); ++i) sources.emplace(touched[i].sourceId, i);
    std::map<std::string, size_t> claimed;  // written by an entry that converts
    for (size_t i = 0; i < paths.size(); ++i) {
        const TouchedFiles& files = touched[i];
        for (size_t t = 0; t < files.targets.size(); ++t) {
            const std::string& id = files.targetIds[t];
            if (id != files.sourceId) {
                auto s = sources.find(id);
                if (s != sources.end()) {
                    refusals[i] =
                        "Not converted: it would overwrite \"" + paths[s->second] + "\", which is also in the list";
                    break;
                }
            }
            auto c = claimed.find(id);
            if (c != claimed.end()) {
                refusals[i] =
                    "Not converted: \"" + files.targets[t] + "\" is already written for \"" + paths[c->second] + "\"";
                break;
            }
        }
        if (refusals[i].empty())
            for (const std::string& id : files.targetIds) claimed.emplace(id, i);
    }
    return refusals;
}

}  // namespace vorlix
