#pragma once
// Where a run's outputs go and what becomes of a target that is already there. Without
// these options every output goes beside its source (over it for the source's own kind)
// and replaces whatever it finds.
#include <string>
#include <unordered_map>

namespace vorlix {

struct ConversionSettings;

enum class ExistingTarget { Overwrite, Skip, Fail };

struct OutputOptions {
    // When not empty (an absolute folder), every output goes below Dir, at the path that
    // Relative gives its source (its file name when Relative has none), and no source is
    // ever modified.
    std::string Dir;
    std::unordered_map<std::string, std::string> Relative;
    // A target that exists and is not the source itself.
    ExistingTarget Existing = ExistingTarget::Overwrite;
    // Every output gets its source's modification time.
    bool KeepDates = false;
};

// The file an output of source goes to: extension replaced (nullptr keeps the source's
// name), below the output folder when the settings have one.
std::string OutputPath(const std::string& source, const char* extension, const ConversionSettings& settings);
// True when the settings send the outputs to a folder of their own.
bool OutputsElsewhere(const ConversionSettings& settings);

}  // namespace vorlix
