#include "convert/conversion_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "convert/memory_budget.h"
#include "convert/routes.h"
#include "convert/target_collisions.h"
#include "platform/paths.h"
#include "platform/strings.h"
#include "platform/work_queue.h"

namespace vorlix {

void TRunReport::Add(const std::string& path, ConvertResult result, const TFileReason& reason) {
    if (result == ConvertResult::Failed) {
        FailedList.push_back({path, reason.Text, reason.Error.Kind, reason.Error.Args, reason.Error.Errno});
    } else if (result == ConvertResult::Skipped) {
        SkippedList.push_back(path);
    } else {
        ++Converted;
        if (result == ConvertResult::Animated) AnimatedList.push_back(path);
    }
}

std::vector<std::string> TRunReport::FailedPaths() const {
    std::vector<std::string> paths;
    paths.reserve(FailedList.size());
    for (const TFailedFile& f : FailedList) paths.push_back(f.Path);
    return paths;
}

// Sorted at once rather than added one by one, which moves the tail of the list for every
// entry out of order.
std::vector<std::string> PictureListOrder(const std::vector<std::string>& entries) {
    std::vector<std::string> paths = entries;
    std::stable_sort(paths.begin(), paths.end(), PictureOrderLess);
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

namespace {

// The outcome of one file, computed ahead on a worker when the run converts in parallel.
struct FileOutcome : FileConversion {
    double ms = 0;         // the time the conversion took, wherever it ran
    bool started = false;  // false: a stop came first, the file was left as it is
    bool ready = false;
};

// Groups of list indexes, each in list order, such that no two groups touch the same file.
std::vector<std::vector<int>> IndependentGroups(const std::vector<TouchedFiles>& touched) {
    const int n = static_cast<int>(touched.size());
    std::vector<int> parent(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) parent[i] = i;
    auto find = [&](int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    std::map<std::string, int> owner;
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> ids = touched[i].targetIds;
        if (ids.empty()) ids.push_back(touched[i].sourceId);
        for (const std::string& id : ids) {
            auto [it, fresh] = owner.emplace(id, i);
            if (!fresh) parent[find(i)] = find(it->second);
        }
    }
    std::map<int, std::vector<int>> byRoot;
    for (int i = 0; i < n; ++i) byRoot[find(i)].push_back(i);
    std::vector<std::vector<int>> groups;
    for (auto& [root, members] : byRoot) groups.push_back(std::move(members));
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return groups;
}

// One file, unless the run refused it beforehand (its outputs would overwrite another
// listed picture or an earlier one's output): then it fails without writing anything.
FileOutcome Convert(const std::string& path, const TRefusal& refusal, const ConversionSettings& settings) {
    FileOutcome o;
    if (!refusal.Text.empty()) {
        o.error = refusal.Text;
        o.errorInfo = refusal.Info;
        return o;
    }
    const auto start = std::chrono::steady_clock::now();
    static_cast<FileConversion&>(o) = ConvertFileOutcome(path, settings);
    o.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return o;
}

// Converts the files on worker threads ahead of the reporting loop. A stop request keeps
// any worker from starting another file; the files under way finish.
class ParallelConverter {
public:
    ParallelConverter(const std::vector<std::string>& paths, const std::vector<TRefusal>& refusals,
                      std::vector<std::vector<int>> groups, const ConversionSettings& settings, int jobs,
                      uint64_t memory, const TConversionRun& run)
        : paths_(paths),
          refusals_(refusals),
          settings_(settings),
          run_(run),
          outcomes_(paths.size()),
          groups_(std::move(groups)),
          budget_(memory) {
        const int workers = std::max(1, std::min<int>(jobs, static_cast<int>(groups_.size())));
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~ParallelConverter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        for (std::thread& t : threads_) t.join();
    }
    // Waits for file i and hands back its outcome; one that no worker will start now comes
    // back not started.
    FileOutcome Take(int i) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return outcomes_[i].ready || (!outcomes_[i].started && run_.StopRequested()); });
        return outcomes_[i];
    }

private:
    // Marks file i started unless the run is to end; under the lock, so Take sees either.
    bool Begin(int i) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quit_ || run_.StopRequested()) return false;
        outcomes_[i].started = true;
        return true;
    }

    void Work() {
        for (;;) {
            size_t g;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (quit_ || next_ >= groups_.size()) break;
                g = next_++;
            }
            for (int i : groups_[g]) {
                // Held from before the decoding until the file is written; a refused file
                // holds nothing.
                const TMemoryBudget::TReservation held =
                    budget_.Reserve(refusals_[i].Text.empty() ? EstimateWorkingMemory(paths_[i], settings_) : 0);
                if (!Begin(i)) {
                    done_.notify_all();
                    return;
                }
                FileOutcome o = Convert(paths_[i], refusals_[i], settings_);
                o.started = o.ready = true;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    outcomes_[i] = std::move(o);
                }
                done_.notify_all();
            }
        }
        done_.notify_all();
    }

    const std::vector<std::string> paths_;
    const std::vector<TRefusal> refusals_;
    const ConversionSettings settings_;
    const TConversionRun& run_;
    std::vector<FileOutcome> outcomes_;
    std::vector<std::vector<int>> groups_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable done_;
    size_t next_ = 0;
    bool quit_ = false;
    TMemoryBudget budget_;
};

// The files each entry touches and why it may not convert, decided on the whole list
// when the entries are a share of it.
void DecideCollisions(const std::vector<std::string>& paths, const std::vector<std::string>& wholeList,
                      const ConversionSettings& settings, std::vector<TouchedFiles>& touched,
                      std::vector<TRefusal>& refusals) {
    if (wholeList.empty()) {
        touched = TouchedFilesOf(paths, settings);
        refusals = TargetCollisions(paths, touched);
        return;
    }
    const std::vector<std::string> whole = PictureListOrder(wholeList);
    std::vector<TouchedFiles> wholeTouched = TouchedFilesOf(whole, settings);
    std::vector<TRefusal> wholeRefusals = TargetCollisions(whole, wholeTouched);
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < whole.size(); ++i) at.emplace(whole[i], i);
    for (const std::string& p : paths) {
        auto it = at.find(p);
        if (it == at.end()) {
            // Not in the list it is said to be a share of: it collides with nothing there.
            TouchedFiles alone = TouchedFilesOf({p}, settings).front();
            touched.push_back(std::move(alone));
            refusals.emplace_back();
            continue;
        }
        touched.push_back(std::move(wholeTouched[it->second]));
        refusals.push_back(std::move(wholeRefusals[it->second]));
    }
}

}  // namespace

TRunReport TConversionRun::Run(const ConversionSettings& settings, const std::vector<std::string>& entries,
                               TRunObserver& observer) {
    const std::vector<std::string> paths = PictureListOrder(entries);
    const int count = static_cast<int>(paths.size());
    observer.OnRunStarted(paths);

    // Every entry's targets are known before the first file is written.
    std::vector<TouchedFiles> touched;
    std::vector<TRefusal> refusals;
    DecideCollisions(paths, WholeList, settings, touched, refusals);
    std::unique_ptr<ParallelConverter> parallel;
    if (Jobs > 1 && count > 1)
        parallel = std::make_unique<ParallelConverter>(paths, refusals, IndependentGroups(touched), settings, Jobs,
                                                       MaxMemory ? MaxMemory : DefaultMemoryBudget(), *this);

    TRunReport report;
    report.PictureCount = count;
    for (int i = 0; i < count; ++i) {
        const std::string& path = paths[size_t(i)];
        FileOutcome outcome;
        if (parallel) {
            // Files that other workers finished before the stop are still reported.
            outcome = parallel->Take(i);
            if (!outcome.started) {
                report.Stopped = true;
                continue;
            }
            observer.OnFileStarted(i, path);
        } else {
            if (StopRequested()) {
                report.Stopped = true;
                break;
            }
            observer.OnFileStarted(i, path);
            outcome = Convert(path, refusals[size_t(i)], settings);
        }
        const bool refused = outcome.result == ConvertResult::Failed || outcome.result == ConvertResult::Skipped;
        const TFileReason reason =
            refused ? TFileReason{outcome.error, outcome.errorInfo} : TFileReason{outcome.note, {}, outcome.warnings};
        report.Add(path, outcome.result, reason);
        observer.OnFileTimed(i, outcome.ms);
        observer.OnFileDone(i, path, outcome.result, reason);
        if (i % 5 == 0) {
            ProcessPendingMessages();
            observer.ProcessPendingMessages();
        }
    }
    // A stop that came while the last files were under way left nothing unstarted, but it
    // was a stop all the same (those files may have been given up).
    report.Stopped = report.Stopped || StopRequested();
    report.DateTime = DateTimeText();
    observer.OnRunDone(report);
    return report;
}

}  // namespace vorlix
