// A one-job run over files that all fail (empty .bmp files), 10,000 against 100,000: the
// run's own work per file must not grow with the files before it, so ten times the files
// take about ten times as long. Gathering is left out: the run is given its entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "app/conversion_run.h"
#include "platform/strings.h"

using namespace vorlix;

namespace {

constexpr int kSmall = 10000, kLarge = 100000;

// kLarge empty pictures in a folder of their own, removed at exit.
class FailingFiles {
public:
    FailingFiles() {
        folder_ = std::filesystem::temp_directory_path() / ("vorlix-bench-run-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        for (int i = 0; i < kLarge; ++i) {
            paths_.push_back((folder_ / Format("f%06d.bmp", i)).string());
            std::ofstream(paths_.back(), std::ios::binary);
        }
    }
    ~FailingFiles() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::vector<std::string> First(int n) const { return {paths_.begin(), paths_.begin() + n}; }

private:
    std::filesystem::path folder_;
    std::vector<std::string> paths_;
};

const FailingFiles& Files() {
    static const FailingFiles files;
    return files;
}

void BM_OneJobRunOfFailingFiles(benchmark::State& state) {
    const std::vector<std::string> entries = Files().First(static_cast<int>(state.range(0)));
    TConversionRun run;
    run.Jobs = 1;
    TRunObserver quiet;
    for (auto _ : state) {
        TRunReport report = run.Run(ConversionSettings{}, entries, quiet);
        if (report.FailedList.size() != entries.size()) state.SkipWithError("a file did not fail");
        benchmark::DoNotOptimize(report.Text());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OneJobRunOfFailingFiles)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->Iterations(1);

class BestTimes : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            const double t = r.GetAdjustedRealTime();
            auto it = seconds.find(r.run_name.args);
            if (it == seconds.end() || t < it->second) seconds[r.run_name.args] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=3";
    bool given = false;
    for (char* a : args) given = given || std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    if (!given) args.push_back(repetitions);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    Files();
    BestTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto small = reporter.seconds.find(std::to_string(kSmall)), large = reporter.seconds.find(std::to_string(kLarge));
    if (small == reporter.seconds.end() || large == reporter.seconds.end() || small->second <= 0) return 0;
    // Linear is 10; the bound leaves room for a loaded machine and a colder file cache.
    const double ratio = large->second / small->second;
    std::printf("ratio 100,000 / 10,000 failing files at one job: %.2f (linear: 10, bound 15)\n", ratio);
    return ratio < 15 ? 0 : 1;
}
