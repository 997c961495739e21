// The run's memory budget and the estimates it is spent by.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "app/messages/report_text.h"
#include "convert/conversion_run.h"
#include "convert/memory_budget.h"
#include "convert/routes.h"
#include "fixtures/address_space_limit.h"
#include "fixtures/app_fixture.h"
#include "platform/limits.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {
std::string Numbered(int i, const char* extension) {
    return std::string("p").append(std::to_string(i)).append(extension);
}
}  // namespace

// Named for the threaded tests, so that it also runs under TSan.
TEST(MemoryBudgetThreads, HeldTogetherNeverExceedsTheBudget) {
    TMemoryBudget budget(100);
    std::atomic<uint64_t> held{0};
    std::atomic<int> over{0}, bigNotAlone{0}, bigRuns{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            for (int i = 0; i < 300; ++i) {
                // Now and then a file above the whole budget: it must run alone.
                const uint64_t bytes = i % 37 == 5 ? 150 : 1 + random() % 45;
                const TMemoryBudget::TReservation r = budget.Reserve(bytes);
                const uint64_t now = held += bytes;
                if (bytes > 100) {
                    ++bigRuns;
                    bigNotAlone += now != bytes;
                } else {
                    over += now > 100;
                }
                for (int k = 0; k < 50; ++k) std::this_thread::yield();
                held -= bytes;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(over, 0);
    EXPECT_EQ(bigNotAlone, 0);
    EXPECT_EQ(bigRuns, 8 * 8);
}

// Estimates come from the header: the size, the depth and the resize; what cannot be read
// and what the pixel limit refuses get the small base.
TEST(MemoryBudget, EstimatesFromTheHeader) {
    TempFolder dir;
    Pattern(400, 300, PixelLayout::Bgr24).SaveToPath(dir / "p.bmp");
    ConversionSettings to;
    for (PictureKind target : {PictureKind::Jpeg, PictureKind::Png, PictureKind::Gif}) {
        to.TargetFormat = target;
        ASSERT_EQ(ConvertFile(dir / "p.bmp", to), ConvertResult::Done);
    }
    WriteFile(dir / "broken.png", "\x89PNG but no more");
    const double pixels = 400 * 300;
    ConversionSettings keep, doubled;
    doubled.ResizeMode = TResizeMode::Percent;
    doubled.ZoomPercent = 200;
    const uint64_t base = EstimateWorkingMemory(dir / "broken.png", keep);
    for (const char* name : {"p.bmp", "p.jpg", "p.png", "p.gif"}) {
        SCOPED_TRACE(name);
        const uint64_t same = EstimateWorkingMemory(dir / name, keep) - base;
        const uint64_t larger = EstimateWorkingMemory(dir / name, doubled) - base;
        EXPECT_GE(same, pixels * 6);  // a source and a working picture at least
        EXPECT_LE(same, pixels * 16);
        EXPECT_GE(larger, 3 * same);  // four times the pixels to write
    }
    // The first bytes pick the decoder: a PNG named .bmp is estimated as the PNG it is.
    std::filesystem::copy_file(dir / "p.png", dir / "mislabelled.bmp");
    ConversionSettings toPng;
    toPng.TargetFormat = PictureKind::Png;
    EXPECT_EQ(EstimateWorkingMemory(dir / "mislabelled.bmp", toPng), EstimateWorkingMemory(dir / "p.png", toPng));
    EXPECT_LT(base, 64u << 20);
    EXPECT_EQ(EstimateWorkingMemory(dir / "none.jpg", keep), base);
    const TPixelLimit limit(1000);
    EXPECT_EQ(EstimateWorkingMemory(dir / "p.png", keep), base);
}

// An animation holds its frames twice while it is carried over.
TEST(MemoryBudget, AnAnimationCountsItsFrames) {
    const std::string still = std::string(VORLIX_CORPUS_DIR) + "/gif-suite/static_nontransparent.gif";
    const std::string animated = std::string(VORLIX_CORPUS_DIR) + "/gif-suite/animated_loop.gif";
    ConversionSettings keep;
    EXPECT_GT(EstimateWorkingMemory(animated, keep), EstimateWorkingMemory(still, keep));
}

// A budget that holds one file at a time changes nothing but the pace: the report and
// every file are those of a one-by-one run.
TEST(MemoryBudgetThreads, ATightBudgetGivesTheOneByOneRun) {
    auto runWith = [](int jobs, uint64_t memory, std::vector<std::string>& files) {
        TempFolder dir;
        std::vector<std::string> entries;
        for (int i = 0; i < 10; ++i) {
            const std::string p = dir / Numbered(i, ".bmp");
            Pattern(30 + 9 * i, 20 + 5 * i, i % 2 ? PixelLayout::Indexed8 : PixelLayout::Bgr24).SaveToPath(p);
            entries.push_back(p);
        }
        WriteFile(dir / "broken.bmp", "BM");
        entries.push_back(dir / "broken.bmp");
        TConversionRun run;
        run.Jobs = jobs;
        run.MaxMemory = memory;
        run.DateTimeText = [] { return std::string("2026-01-02 03:04:05"); };
        ConversionSettings s;
        s.TargetFormat = PictureKind::Png;
        s.ResizeMode = TResizeMode::Percent;
        s.ZoomPercent = 130;
        TRunObserver quiet;
        TRunReport report = run.Run(s, entries, quiet);
        for (int i = 0; i < 10; ++i) files.push_back(ReadFile(dir / Numbered(i, ".png")));
        std::string text = ReportText(report);
        for (size_t at; (at = text.find(dir.Path())) != std::string::npos;) text.replace(at, dir.Path().size(), "DIR");
        return text;
    };
    std::vector<std::string> one, tight;
    const std::string a = runWith(1, 0, one);
    const std::string b = runWith(6, 1, tight);
    EXPECT_EQ(a, b);
    EXPECT_EQ(one, tight);
    EXPECT_NE(a.find("实际转换10个图片"), std::string::npos) << a;
}

// Under an address-space limit (prlimit --as, in a child) the default budget is half of it,
// so that the pictures converted at once fit in what the process may map.
TEST(MemoryBudget, TheDefaultHeedsTheAddressSpaceLimit) {
    EXPECT_TRUE(HoldsUnderAddressSpaceLimit([](uint64_t limit) { return DefaultMemoryBudget() <= limit / 2; }));
}
