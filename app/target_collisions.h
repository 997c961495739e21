#pragma once
// A run must never write a file that another listed picture still needs or that an
// earlier picture has just written: the routes overwrite whatever lies at their target.
#include <cstdint>
#include <string>
#include <vector>

namespace vorlix {

// The name of the file a path reaches: two paths to one file (a second link, a symbolic
// link) give the same identity, also for a file that does not exist yet.
std::string FileIdentity(const std::string& path);

// For every entry of paths, in list order, why it may not convert ("" when it may): one of
// its targets is another entry's source, or a target of an earlier entry that converts.
// Decided by list order alone, so every number of jobs refuses the same entries.
std::vector<std::string> TargetCollisions(const std::vector<std::string>& paths, int32_t targetFormat);

}  // namespace vorlix
