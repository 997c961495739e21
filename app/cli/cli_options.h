#pragma once
// What the command line of vorlix-cli asks for, read from its arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/path_lists.h"
#include "app/cli/status_lines.h"
#include "convert/conversion_run.h"
#include "convert/output_options.h"

namespace vorlix::cli {

// A command line that cannot be run; the message is shown after "vorlix-cli: ".
struct UsageError {
    std::string message;
};

struct CliOptions {
    enum class Action { Convert, Help, Version, PrintReport } action = Action::Convert;
    ConversionSettings settings;
    std::vector<std::string> paths;
    int jobs = 1;                      // the number of processors unless --jobs says
    std::optional<int64_t> maxPixels;  // --max-pixels
    std::string outputDir;             // --output-dir, as given
    ExistingTarget existing = ExistingTarget::Overwrite;
    bool keepDates = false;
    std::vector<std::string> filesFrom;    // each --files-from FILE, "-" for standard input
    bool nulSeparated = false;             // -0
    Shard shard;                           // --shard K/N
    bool jsonReport = false;               // --report json
    Verbosity verbosity = Verbosity::Normal;
    uint64_t maxMemory = 0;  // --max-memory; 0: half of the memory
    std::string reportFile;  // --print-report FILE, "-" for standard input
};

// Reads argv[1..argc-1]; raises UsageError for anything it cannot take.
CliOptions ParseArguments(int argc, char** argv);

// The text of --help.
std::string HelpText();

}  // namespace vorlix::cli
