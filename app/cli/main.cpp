// vorlix-cli: the conversion run without a window, for scripts and servers.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/conversion_run.h"
#include "app/picture_list.h"
#include "app/picture_registry.h"
#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/limits.h"
#include "platform/strings.h"

using namespace vorlix;
using namespace vorlix::cli;

namespace {

// One status line per file on standard error.
class CliObserver : public TRunObserver {
public:
    void OnRunStarted(const std::vector<std::string>& entries) override { total_ = entries.size(); }
    void OnFileDone(int index, const std::string& path, ConvertResult result, const std::string& reason) override {
        std::string line = Format("[%d/%zu] ", index + 1, total_) + FileStatusText(path, result);
        if (!reason.empty()) line += " (" + reason + ")";
        line += "\n";
        std::fputs(line.c_str(), stderr);
    }

private:
    size_t total_ = 0;
};

// The pictures the paths name, as the window's import gathers them; a path that names
// nothing and is no picture name is worth a warning; what could not be read is told.
std::vector<std::string> GatherEntries(const std::vector<std::string>& paths, std::vector<GatherProblem>& problems) {
    TPictureList gathered;
    GatherPaths(paths, gathered, &problems);
    for (const GatherProblem& problem : problems)
        std::fprintf(stderr, "vorlix-cli: '%s': %s\n", problem.path.c_str(), problem.reason.c_str());
    for (const std::string& p : paths) {
        std::string full;
        try {
            full = AbsolutePath(p);
        } catch (const Exception&) {
            continue;  // among the problems
        }
        if (!FolderExists(full) && !RegularFileExists(full) && !IsPictureExtension(full))
            std::fprintf(stderr, "vorlix-cli: warning: '%s' names no file or folder\n", p.c_str());
    }
    return gathered.Entries();
}

TRunReport RunConversion(const CliOptions& options, const std::vector<std::string>& entries) {
    TConversionRun run;
    run.Jobs = options.jobs;
    run.MaxMemory = options.maxMemory;
    CliObserver observer;
    return run.Run(options.settings, entries, observer);
}

// The report on standard output, with plain line ends.
void PrintReport(const TRunReport& report) {
    const std::string text = report.Text();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const TCodecRegistration codecs;
    CliOptions options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vorlix-cli: %s\n", e.message.c_str());
        return 2;
    }
    switch (options.action) {
        case CliOptions::Action::Help: std::fputs(HelpText().c_str(), stdout); return 0;
        case CliOptions::Action::Version: std::puts("vorlix-cli 1.0"); return 0;
        case CliOptions::Action::Convert: break;
    }
    if (options.maxPixels) SetMaxPixels(*options.maxPixels);

    std::vector<GatherProblem> problems;
    const std::vector<std::string> entries = GatherEntries(options.paths, problems);
    TRunReport report;
    try {
        report = RunConversion(options, entries);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorlix-cli: %s\n", e.what());
        return 2;
    }
    PrintReport(report);
    return report.FailedList.empty() && problems.empty() ? 0 : 1;
}
