#pragma once
// The conversion run, free of any window toolkit: it takes typed settings and the list of
// entries, tells an observer what happens, and hands back what it did as a TRunReport.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/settings.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "platform/warnings.h"

namespace vorlix {

// Why a file failed or was skipped, or, for a converted file, what its status line adds
// about the source; with what the text says as values, for a translation to word it from.
struct TFileReason {
    std::string Text;
    TErrorInfo Error = {};    // a failed or skipped file's
    TWarnings Warnings = {};  // a converted file's: what Text tells, and what it does not, each with its kind
};

struct TFailedFile {
    std::string Path;
    std::string Reason;  // the message of the error that failed it
    // What Reason says, as values (TErrorInfo's).
    ErrorKind Kind = ErrorKind::None;
    std::vector<std::string> Args = {};
    int Errno = 0;

    TErrorInfo Info() const { return {Kind, Args, Errno}; }
    bool operator==(const TFailedFile&) const = default;
};

// What a run did, in list order.
struct TRunReport {
    std::string DateTime;  // "yyyy-mm-dd hh:nn:ss", when the run ended
    int PictureCount = 0;  // entries of the list the run converted
    int Converted = 0;     // results ConvertResult::Done and ConvertResult::Animated
    std::vector<TFailedFile> FailedList;
    std::vector<std::string> AnimatedList;
    std::vector<std::string> SkippedList;  // targets there already, left as they were
    // A stop was asked for during the run: files not started yet were left, and files under
    // way may have been given up (vorlix-cli's signals) or finished (the window's 停止).
    bool Stopped = false;

    // Entry path ended with result (reason: why it failed): counted and listed in its place.
    void Add(const std::string& path, ConvertResult result, const TFileReason& reason);
    std::vector<std::string> FailedPaths() const;
};

// What a run tells its caller, always on the thread that called Run. Every call may raise;
// the error then ends the run and reaches Run's caller.
class TRunObserver {
public:
    virtual ~TRunObserver() = default;
    // The list the run converts, sorted and without repeats, before the first file.
    virtual void OnRunStarted(const std::vector<std::string>& entries) {}
    // Entry index is next: one by one it is about to convert; with several jobs a worker
    // has converted it already, and the stop request no longer concerns it.
    virtual void OnFileStarted(int index, const std::string& path) {}
    // How long entry index took to convert (on whichever thread converted it), just before
    // its OnFileDone.
    virtual void OnFileTimed(int index, double ms) {}
    // reason: why the file failed or was skipped; for a converted file, what its status
    // line adds about the source (what it really is, that its data ended early, metadata it
    // lost on the way), usually empty.
    virtual void OnFileDone(int index, const std::string& path, ConvertResult result, const TFileReason& reason) {}
    virtual void OnRunDone(const TRunReport& report) {}
    // After the 1st, 6th, 11th ... file, once this thread's work queue has been served.
    virtual void ProcessPendingMessages() {}
};

// The entries as the picture list holds them (and a run converts them): sorted, each once.
std::vector<std::string> PictureListOrder(const std::vector<std::string>& entries);

class TConversionRun {
public:
    // Files converted at once (1: one after the other on the calling thread). With more,
    // files convert on worker threads while this thread reports them in list order; files
    // that share a source or a target stay in one worker, in list order, so every file
    // written, every list and the report are those of a sequential run.
    int Jobs = 1;
    // With several jobs, the memory the files in progress may hold together, by their
    // estimates (EstimateWorkingMemory); a file waits until its estimate fits, and one above
    // the whole budget converts alone. 0: DefaultMemoryBudget(), half of the memory.
    uint64_t MaxMemory = 0;
    // When the entries are one share of a longer list (vorlix-cli --shard), that list:
    // collisions are decided on the whole of it, so that the shards together refuse exactly
    // what one run of the whole list refuses. Empty: the entries are the whole list.
    std::vector<std::string> WholeList;
    // The report's clock, "yyyy-mm-dd hh:nn:ss" (tests fix it).
    std::string (*DateTimeText)() = LocalDateTimeText;

    // Converts every entry (repeats collapse to the first, the rest sorted as the picture
    // list sorts) with the settings.
    TRunReport Run(const ConversionSettings& settings, const std::vector<std::string>& entries, TRunObserver& observer);

    // No file starts after this; files under way finish and the run ends with its report,
    // marked Stopped. Callable from any thread and from a signal handler (it only sets a
    // lock-free flag). The request stays until ClearStop(), so one made before Run (a
    // signal during gathering) stops it before its first file.
    void RequestStop() noexcept { stop_ = true; }
    void ClearStop() noexcept { stop_ = false; }
    bool StopRequested() const noexcept { return stop_; }

private:
    std::atomic<bool> stop_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace vorlix
