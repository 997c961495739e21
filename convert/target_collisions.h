#pragma once
// A run must never write a file that another listed picture still needs or that another
// picture writes: the routes overwrite whatever lies at their target.
//
// The rule, the same with and without an output folder: an output that keeps its source's
// name (the picture converted to its own kind, an animation carried over) belongs to that
// source; any other output belongs to the first entry in list order that reaches it; and
// nothing is written over another listed picture. An entry that would break this fails
// without writing anything. Under --to png, rose.png converts and rose.jpg fails, whether
// they are written beside themselves or into an output folder.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/settings.h"
#include "platform/exceptions.h"

namespace vorlix {

// The files one list entry touches: its source and every file its route may write
// (RouteOutputs, none when no route takes it), each with its identity.
struct TouchedFiles {
    std::string sourceId;
    std::vector<std::string> targets;
    std::vector<std::string> targetIds;
    // The target that keeps the source's name (in place, the source itself); -1: none.
    int ownTarget = -1;
};
// For every entry of paths, in list order. Each path's identity is looked at once, so a
// file or folder that another process (another shard) makes meanwhile changes no answer.
std::vector<TouchedFiles> TouchedFilesOf(const std::vector<std::string>& paths, PictureKind targetFormat);
// The same with the settings' output options (the outputs below the output folder).
std::vector<TouchedFiles> TouchedFilesOf(const std::vector<std::string>& paths, const ConversionSettings& settings);

// Why an entry may not convert: its message ("" when it may) and what that says as values.
struct TRefusal {
    std::string Text;
    TErrorInfo Info = {};
};

// For every entry of paths, in list order, why it may not convert, by the rule above: one
// of its targets is another entry's source, another entry's own name, or a target of an
// earlier entry that converts. Decided by the list alone, so every number of jobs, and
// every split of the list into shards, refuses the same entries.
std::vector<TRefusal> TargetCollisions(const std::vector<std::string>& paths, PictureKind targetFormat);
// The same from the files the entries touch, TouchedFilesOf(paths, targetFormat).
std::vector<TRefusal> TargetCollisions(const std::vector<std::string>& paths, const std::vector<TouchedFiles>& touched);

}  // namespace vorlix
