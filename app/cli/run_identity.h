#pragma once
// Which run a shard's report belongs to. Shards of one run read one list with one set of
// options; reports of other lists or other options must not be merged into one report as
// if they were its shards.
#include <string>
#include <vector>

#include "app/cli/cli_options.h"

namespace vorlix::cli {

// A hash (16 hexadecimal digits) of the whole gathered list, in list order, and of every
// option that changes what a run writes or refuses: the same for every shard of one run,
// whatever its K, its --jobs, its --max-memory or its report's form.
std::string RunIdentity(const std::vector<std::string>& list, const CliOptions& options,
                        const std::string& absoluteOutputDir);

}  // namespace vorlix::cli
