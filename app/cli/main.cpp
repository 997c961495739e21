// vorlix-cli: the conversion run without a window, for scripts and servers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/gather.h"
#include "app/cli/json_line.h"
#include "app/cli/json_report.h"
#include "app/cli/path_lists.h"
#include "app/cli/run_identity.h"
#include "app/cli/status_lines.h"
#include "app/cli/stop_signals.h"
#include "app/cli/version.h"
#include "app/messages/error_kind_names.h"
#include "app/messages/failure_reasons.h"
#include "app/messages/language.h"
#include "app/messages/report_text.h"
#include "app/messages/text_escape.h"
#include "app/picture_list.h"
#include "convert/conversion_run.h"
#include "convert/output_options.h"
#include "convert/routes.h"
#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/limits.h"

using namespace vorlix;
using namespace vorlix::cli;

namespace {

// One item of this process's share of the list, and what became of it.
struct FileRecord {
    const GatheredItem* item = nullptr;
    size_t index = 0;  // its position in the whole gathered list
    bool done = false;
    ConvertResult result = ConvertResult::Failed;
    TFileReason reason;
    double ms = 0;
};

const char* ResultName(ConvertResult result) {
    switch (result) {
        case ConvertResult::Done: return "converted";
        case ConvertResult::Animated: return "animation";
        case ConvertResult::Skipped: return "skipped";
        default: return "failed";
    }
}

// The run's files are the records without a problem, in order; the others (PATHs that
// could not be gathered) are told in their place in the list as the run goes past them.
class CliObserver : public TRunObserver {
public:
    CliObserver(std::vector<FileRecord>& records, const ConversionSettings& settings, StatusLines& status,
                Language language)
        : records_(records), settings_(settings), status_(status), language_(language) {
        for (size_t r = 0; r < records_.size(); ++r)
            if (records_[r].item->problem.empty()) runRecords_.push_back(r);
    }
    void OnRunStarted(const std::vector<std::string>&) override { status_.Begin(static_cast<int>(records_.size())); }
    void OnFileStarted(int index, const std::string&) override { TellProblemsBefore(runRecords_[size_t(index)]); }
    void OnFileTimed(int index, double ms) override { records_[runRecords_[size_t(index)]].ms = ms; }
    void OnFileDone(int index, const std::string& path, ConvertResult result, const TFileReason& reason) override {
        FileRecord& r = records_[runRecords_[size_t(index)]];
        r.done = true;
        r.result = result;
        r.reason = reason;
        Tell(r, RouteName(LowerExtension(path), settings_.TargetFormat));
    }
    // The problems after the last file the run reached.
    void Finish() { TellProblemsBefore(records_.size()); }

private:
    void TellProblemsBefore(size_t end) {
        for (; next_ < end; ++next_) {
            FileRecord& r = records_[next_];
            if (r.item->problem.empty()) continue;
            r.done = true;
            r.result = ConvertResult::Failed;
            r.reason = {r.item->problem, r.item->problemInfo};
            Tell(r, "");
        }
        next_ = std::max(next_, end + 1);
    }
    void Tell(const FileRecord& r, const std::string& route) {
        status_.FileDone(FileLine{r.result, language_, r.item->shown, r.reason.Text, r.ms, route});
    }

    std::vector<FileRecord>& records_;
    const ConversionSettings& settings_;
    StatusLines& status_;
    Language language_;
    std::vector<size_t> runRecords_;
    size_t next_ = 0;
};

// The report of this process's share from its records, in list order: the run's own
// report with the PATHs that could not be gathered failed in their places.
TRunReport ShareReport(const std::vector<FileRecord>& records, const TRunReport& run) {
    TRunReport report;
    report.DateTime = run.DateTime;
    report.Stopped = run.Stopped;
    report.PictureCount = static_cast<int>(records.size());
    for (const FileRecord& r : records)
        if (r.done) report.Add(r.item->path, r.result, r.reason);
    return report;
}

// Descriptors 0, 1 and 2 that the caller left closed are held by /dev/null: a file the run
// opens would otherwise get one of them, and the report or a status line would be written
// into a picture. Says whether standard output was closed.
bool HoldClosedStandardDescriptors() {
    bool outputClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) outputClosed = true;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return outputClosed;
}

// "" when everything written to standard output reached it, else why not.
std::string StandardOutputError(bool closed) {
    if (closed) return "standard output is closed";
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return "";
    return errno ? std::strerror(errno) : "write error";
}

// The text report on standard output, with plain line ends: the report's own pieces, then
// why each file failed.
void PrintTextReport(const TRunReport& report, Language language) {
    const std::string text = ReportText(report, language) + FailureReasonsText(report.FailedList, language);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    std::fputs(out.c_str(), stdout);
}

// One JSON object a line per file that was done, then the summary.
void PrintJsonReport(const std::vector<FileRecord>& records, const TRunReport& report, const CliOptions& options,
                     size_t listed, const std::string& run, double runMs) {
    int counts[4] = {0, 0, 0, 0};  // converted, animation, failed, skipped
    for (const FileRecord& r : records) {
        if (!r.done) continue;
        const std::string target = r.item->problem.empty() ? PictureTarget(r.item->path, options.settings) : "";
        JsonLine line;
        line.Add("index", static_cast<int64_t>(r.index))
            .Add("path", r.item->path)
            .Add("target", target)
            .Add("result", ResultName(r.result))
            .Add("reason", r.reason.Text);
        // What the reason says as values, so that a report read back words it as the run did.
        if (const char* kind = ErrorKindName(r.reason.Error.Kind); *kind != '\0') {
            line.Add("kind", kind).Add("args", r.reason.Error.Args);
            if (r.reason.Error.Errno != 0) line.Add("errno", r.reason.Error.Errno);
        }
        std::fputs(line.AddMs("ms", r.ms).Text().c_str(), stdout);
        ++counts[r.result == ConvertResult::Done       ? 0
                 : r.result == ConvertResult::Animated ? 1
                 : r.result == ConvertResult::Skipped  ? 3
                                                       : 2];
    }
    const std::string shard = std::to_string(options.shard.index) + "/" + std::to_string(options.shard.count);
    JsonLine summary;
    summary.Add("summary", true)
        .Add("shard", shard)
        .Add("run", run)
        .Add("listed", static_cast<int64_t>(listed))
        .Add("files", static_cast<int64_t>(records.size()))
        .Add("converted", counts[0])
        .Add("animation", counts[1])
        .Add("failed", counts[2])
        .Add("skipped", counts[3])
        .Add("stopped", report.Stopped)
        .Add("time", report.DateTime);
    // A plan, not a run: nothing was written.
    if (options.settings.DryRun) summary.Add("dry_run", true);
    std::fputs(summary.AddMs("ms", runMs).Text().c_str(), stdout);
}

// A dry run's plan, one line a file in list order: the files it would write, or why it
// would skip or fail it.
void PrintPlan(const std::vector<FileRecord>& records, const ConversionSettings& settings, Language language) {
    std::string text;
    for (const FileRecord& r : records) {
        if (!r.done) continue;
        text += EscapeForStatus(r.item->shown);
        if (r.result == ConvertResult::Done || r.result == ConvertResult::Animated) {
            text += " -> " + EscapeForStatus(PictureTarget(r.item->path, settings));
            const std::string carried = OutputPath(r.item->path, nullptr, settings);
            if (r.result == ConvertResult::Animated && carried != PictureTarget(r.item->path, settings))
                text += ", " + EscapeForStatus(carried);
            if (r.result == ConvertResult::Animated)
                text += language == Language::English ? " (the animation carried over)" : " (gif动画)";
        } else {
            text += std::string(": ") + StatusWord(r.result, language) + " (" + EscapeForStatus(r.reason.Text) + ")";
        }
        text += "\n";
    }
    text += "\n";
    std::fputs(text.c_str(), stdout);
}

// The PATH arguments, then the entries of --files-from.
std::vector<std::string> AllPaths(const CliOptions& options) {
    std::vector<std::string> paths = options.paths;
    for (const std::string& list : options.filesFrom) {
        std::vector<std::string> listed = ReadPathList(list, options.nulSeparated, [] { return StopSignal() != 0; });
        paths.insert(paths.end(), listed.begin(), listed.end());
    }
    return paths;
}

// --output-dir, --existing, --keep-dates as the run's settings take them.
// Every gathered item has its place below the output folder, also those of other shards:
// this shard's collisions are decided on them all.
void SetOutputOptions(CliOptions& options, const std::vector<GatheredItem>& items) {
    if (options.outputDir.empty() && options.existing == ExistingTarget::Overwrite && !options.keepDates) return;
    auto outputs = std::make_shared<OutputOptions>();
    outputs->Existing = options.existing;
    outputs->KeepDates = options.keepDates;
    if (!options.outputDir.empty()) {
        outputs->Dir = AbsolutePath(options.outputDir);
        for (const GatheredItem& item : items) outputs->Relative.emplace(item.path, item.relative);
    }
    options.settings.Outputs = std::move(outputs);
}

// The run this process is a shard of, for merge-reports.
std::string RunIdentityOf(const std::vector<GatheredItem>& items, const CliOptions& options) {
    std::vector<std::string> list;
    list.reserve(items.size());
    for (const GatheredItem& item : items) list.push_back(item.path);
    return RunIdentity(list, options, options.settings.Outputs ? options.settings.Outputs->Dir : "");
}

// --print-report: the text report a JSON report tells; its exit status is the run's.
int PrintReportOf(const std::string& file, Language language) {
    TRunReport report;
    try {
        report = ReadJsonReport(ReadListFile(file, "the report"));
    } catch (const EBadReport& e) {
        std::fprintf(stderr, "vorlix-cli: --print-report %s: %s\n", file.c_str(), e.what());
        return 2;
    } catch (const Exception& e) {
        std::fprintf(stderr, "vorlix-cli: --print-report: %s\n", e.what());
        return 2;
    }
    PrintTextReport(report, language);
    return report.FailedList.empty() && !report.Stopped ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool outputClosed = HoldClosedStandardDescriptors();
    const Language language = LanguageOfEnvironment([](const char* name) -> const char* { return std::getenv(name); });
    CliOptions options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vorlix-cli: %s\n", e.message.c_str());
        return 2;
    }
    switch (options.action) {
        case CliOptions::Action::Help: std::fputs(HelpText().c_str(), stdout); return 0;
        case CliOptions::Action::Version: std::fputs(VersionText().c_str(), stdout); return 0;
        case CliOptions::Action::PrintReport: return PrintReportOf(options.reportFile, language);
        case CliOptions::Action::Convert: break;
    }
    if (options.maxPixels) options.settings.MaxPixels = *options.maxPixels;

    TConversionRun run;
    run.Jobs = options.jobs;
    run.MaxMemory = options.maxMemory;
    // A signal while the list is gathered stops the run before its first file.
    StopRunOnSignals(run);

    std::vector<GatheredItem> items;
    std::vector<FileRecord> records;
    std::vector<std::string> entries;
    try {
        std::vector<std::string> notes;
        items =
            GatherItems(AllPaths(options), &notes, options.outputDir.empty() ? "" : AbsolutePath(options.outputDir));
        for (const std::string& note : notes) std::fprintf(stderr, "vorlix-cli: %s\n", EscapeForStatus(note).c_str());
        for (size_t i = 0; i < items.size(); ++i) {
            if (!options.shard.Holds(i)) continue;
            FileRecord r;
            r.item = &items[i];
            r.index = i;
            records.push_back(std::move(r));
            if (items[i].problem.empty()) entries.push_back(items[i].path);
        }
        if (options.shard.count > 1)
            for (const GatheredItem& item : items)
                if (item.problem.empty()) run.WholeList.push_back(item.path);
        SetOutputOptions(options, items);
    } catch (const Exception& e) {
        std::fprintf(stderr, "vorlix-cli: %s\n", e.what());
        return 2;
    }

    // A dry run's plan takes the place of the status lines.
    const bool dryRun = options.settings.DryRun;
    StatusLines status(stderr, dryRun ? Verbosity::Quiet : options.verbosity, ::isatty(STDERR_FILENO) == 1,
                       MonotonicSeconds);
    CliObserver observer(records, options.settings, status, language);
    const double started = MonotonicSeconds();
    TRunReport runReport;
    try {
        runReport = run.Run(options.settings, entries, observer);
    } catch (const std::exception& e) {
        status.End();
        std::fprintf(stderr, "vorlix-cli: %s\n", e.what());
        return 2;
    }
    observer.Finish();
    status.End(runReport.Stopped);
    const TRunReport report = ShareReport(records, runReport);
    if (options.jsonReport)
        PrintJsonReport(records, report, options, items.size(), RunIdentityOf(items, options),
                        (MonotonicSeconds() - started) * 1000);
    else {
        if (dryRun) PrintPlan(records, options.settings, language);
        PrintTextReport(report, language);
        if (dryRun)
            std::fputs(
                language == Language::English ? "[Dry run]: nothing was written\n" : "【试运行】：未写入任何文件\n",
                stdout);
    }
    // A report that did not reach its reader is a run whose outcome nobody learnt.
    const std::string reportError = StandardOutputError(outputClosed);
    if (!reportError.empty()) std::fprintf(stderr, "vorlix-cli: cannot write the report: %s\n", reportError.c_str());

    if (const int signal = StopSignal()) return 128 + signal;
    return report.FailedList.empty() && reportError.empty() ? 0 : 1;
}
