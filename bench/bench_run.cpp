// A one-job run over files that all fail (empty .bmp files), 10,000 against 100,000: the
// run's own work per file must not grow with the files before it, so ten times the files
// take about ten times as long. Gathering is left out: the run is given its entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "app/messages/report_text.h"
#include "convert/conversion_run.h"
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

// The best time of each size over the repetitions: on a shared machine the others only add noise.
std::map<int64_t, double> bestSeconds;

void BM_OneJobRunOfFailingFiles(benchmark::State& state) {
    const std::vector<std::string> entries = Files().First(static_cast<int>(state.range(0)));
    TConversionRun run;
    run.Jobs = 1;
    TRunObserver quiet;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TRunReport report = run.Run(ConversionSettings{}, entries, quiet);
        benchmark::DoNotOptimize(ReportText(report));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (report.FailedList.size() != entries.size()) state.SkipWithError("a file did not fail");
        auto [it, fresh] = bestSeconds.emplace(state.range(0), seconds);
        if (!fresh) it->second = std::min(it->second, seconds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OneJobRunOfFailingFiles)
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!bestSeconds.count(kSmall) || !bestSeconds.count(kLarge) || bestSeconds[kSmall] <= 0) return 0;
    // Linear is 10; the bound leaves room for a loaded machine and a colder file cache.
    const double ratio = bestSeconds[kLarge] / bestSeconds[kSmall];
    std::printf(
        "ratio 100,000 / 10,000 failing files at one job: %.2f (linear: 10, bound 15; best of the repetitions)\n",
        ratio);
    return ratio < 15 ? 0 : 1;
}
