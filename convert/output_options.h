#pragma once
// Where a run's outputs go (the options are in convert/settings.h).
#include <string>

#include "convert/settings.h"

namespace vorlix {

// The file an output of source goes to: extension replaced (nullptr keeps the source's
// name), below the output folder when the settings have one.
std::string OutputPath(const std::string& source, const char* extension, const ConversionSettings& settings);
// True when the settings send the outputs to a folder of their own.
bool OutputsElsewhere(const ConversionSettings& settings);

}  // namespace vorlix
