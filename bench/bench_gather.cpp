// Gathering a dropped folder of 100,000 pictures: the folder search, the making of paths
// and the one sort of the list.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/picture_list.h"

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

const std::string& TheFolder() {
    static const std::string folder = [] {
        const fs::path p = fs::temp_directory_path() / ("vorlix-bench-gather-" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        for (int i = 0; i < 100000; ++i) {
            // Mixed letter case and no order on the disk, as a camera's folders come.
            const std::string name =
                (i % 3 ? "IMG_" : "img_") + std::to_string((i * 7919) % 100000) + (i % 2 ? ".JPG" : ".png");
            ::close(::open((p / name).c_str(), O_CREAT | O_WRONLY, 0644));
        }
        return p.string();
    }();
    return folder;
}

void GatherFolder(benchmark::State& state) {
    const std::string& folder = TheFolder();
    for (auto _ : state) {
        TPictureList list;
        GatherPaths({folder}, list);
        benchmark::DoNotOptimize(list.Count());
        if (list.Count() != 100000) state.SkipWithError("not every file was gathered");
    }
}
BENCHMARK(GatherFolder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    fs::remove_all(TheFolder());
    benchmark::Shutdown();
    return 0;
}
