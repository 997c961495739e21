#pragma once
// A run must never write a file that another listed picture still needs or that an
// earlier picture has just written: the routes overwrite whatever lies at their target.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/settings.h"

namespace vorlix {

// The files one list entry touches: its source and every file its route may write
// (RouteOutputs, none when no route takes it), each with its identity.
struct TouchedFiles {
    std::string sourceId;
    std::vector<std::string> targets;
    std::vector<std::string> targetIds;
};
// For every entry of paths, in list order.
std::vector<TouchedFiles> TouchedFilesOf(const std::vector<std::string>& paths, PictureKind targetFormat);
// The same with the settings' output options (the outputs below the output folder).
std::vector<TouchedFiles> TouchedFilesOf(const std::vector<std::string>& paths, const ConversionSettings& settings);

// For every entry of paths, in list order, why it may not convert ("" when it may): one of
// its targets is another entry's source, or a target of an earlier entry that converts.
// Decided by list order alone, so every number of jobs refuses the same entries.
std::vector<std::string> TargetCollisions(const std::vector<std::string>& paths, PictureKind targetFormat);
// The same from the files the entries touch, TouchedFilesOf(paths, targetFormat).
std::vector<std::string> TargetCollisions(const std::vector<std::string>& paths,
                                          const std::vector<TouchedFiles>& touched);

}  // namespace vorlix
