// The suite's animations stepped frame by frame: the composited frames the painter shows
// against the expected frames of the suite.
#include <gtest/gtest.h>

#include <filesystem>

#include "gif_test_util.h"
#include "painter_util.h"
#include "png_oracle.h"

using namespace vorlix;
using namespace giftest;

namespace {
// Differing pixels per frame of one animation, stepped with the test's clock.
std::vector<int> StepAndCompare(const std::string& name, std::vector<std::string>* firsts) {
    auto clock = std::make_shared<StepClock>();
    auto img = std::make_unique<TGIFImage>();
    img->PainterClock = clock;
    img->LoadFromPath(CorpusDir() + "/" + name + ".gif");
    Bitmap canvas;
    canvas.SetSize(img->Width(), img->Height());
    canvas.DrawGraphic(0, 0, img.get());
    std::vector<int> diffs;
    for (int n = 0; n < img->Frames().Count(); ++n) {
        std::string expected = CorpusDir() + "/frames/" + name + "-" + std::to_string(n) + ".png";
        if (!std::filesystem::exists(expected)) break;
        if (n > 0) {
            clock->Release();
            clock->WaitForWaits(n + 1, [&] { return img->LivePainterCount() == 0; });
        } else {
            clock->WaitForWaits(1, [&] { return img->LivePainterCount() == 0; });
        }
        RgbPicture want;
        EXPECT_TRUE(ReadPngOverWhite(expected, want));
        std::string first;
        diffs.push_back(CountDifferences(*img->RenderedBitmap(), want, &first));
        if (firsts) firsts->push_back(first);
    }
    return diffs;
}
}  // namespace

// Restore to background brings back what the destination held when drawing began (here
// white), where the suite means "transparent"; composited over white the two agree, and
// so every frame of every animation matches.
TEST(GifSuitePainter, StepsEveryAnimationFrameByFrame) {
    int animations = 0;
    for (auto& e : std::filesystem::directory_iterator(CorpusDir())) {
        if (e.path().extension() != ".gif" || e.path().stem().string().rfind("animated", 0) != 0) continue;
        std::string name = e.path().stem().string();
        std::vector<std::string> firsts;
        auto diffs = StepAndCompare(name, &firsts);
        ++animations;
        ASSERT_EQ(diffs.size(), 4u) << name;
        for (size_t i = 0; i < diffs.size(); ++i) EXPECT_EQ(diffs[i], 0) << name << " frame " << i << " " << firsts[i];
    }
    EXPECT_EQ(animations, 11);
}
