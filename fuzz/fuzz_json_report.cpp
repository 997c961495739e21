// vorlix-cli --print-report's reader of JSON reports, on arbitrary bytes: a report read
// back has no more failed, animated and skipped files than it has lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/cli/json_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const TRunReport report = cli::ReadJsonReport(text);
        size_t lines = 1;
        for (char c : text) lines += c == '\n';
        if (report.FailedList.size() + report.AnimatedList.size() + report.SkippedList.size() >= lines)
            __builtin_trap();
    } catch (const cli::EBadReport&) {
    }
    return 0;
}
