// The animation painter, stepped frame by frame with a clock the test controls.
#include <gtest/gtest.h>

#include "codecs/gif/gif_exception.h"
#include "gif_test_util.h"
#include "painter_util.h"
#include "png_oracle.h"

using namespace vorlix;
using namespace giftest;

namespace {
struct FrameSpec {
    TRect rect;
    uint8_t index;  // every pixel
    int disposal = 1;
    int delay = 10;  // -1: no graphic control extension
    int transparent = -1;
};

// A 4x4 screen with the colours red, green, blue, white and the given frames; a loop
// extension on frame 0 when loops >= 0.
std::unique_ptr<TGIFImage> Animation(const std::vector<FrameSpec>& frames, int loops = -1) {
    auto img = std::make_unique<TGIFImage>();
    for (RGBColor c : {RGBColor(255, 0, 0), RGBColor(0, 255, 0), RGBColor(0, 0, 255), kWhite})
        img->ScreenHeader().ColorMap().AppendColor(MakeColorWord(c));
    img->SetWidth(4);
    img->SetHeight(4);
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameSpec& s = frames[i];
        auto f = std::make_unique<TGIFSubImage>(img.get());
        f->SetFrameBounds(s.rect.Left, s.rect.Top, s.rect.Width(), s.rect.Height());
        std::fill(f->PixelData().begin(), f->PixelData().end(), s.index);
        if (i == 0 && loops >= 0) {
            auto loop = std::make_unique<TGIFAppExtNSLoop>(f.get());
            loop->LoopCount = static_cast<uint16_t>(loops);
            f->FrameExtensions().Add(std::move(loop));
        }
        if (s.delay >= 0) {
            auto gce = std::make_unique<TGIFGraphicControlExtension>(f.get());
            gce->SetDisposalMethod(GIFDisposalMethod(s.disposal));
            gce->SetDelayTime(static_cast<uint16_t>(s.delay));
            if (s.transparent >= 0) {
                gce->SetTransparentFlag(true);
                gce->SetTransparentIndex(s.transparent);
            }
            f->FrameExtensions().Add(std::move(gce));
        }
        img->AppendFrame(std::move(f));
    }
    return img;
}

const RGBColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255);

struct Started {
    std::unique_ptr<TGIFImage> image;
    std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
    Bitmap canvas = WhiteCanvas(4, 4);
    explicit Started(std::unique_ptr<TGIFImage> img) : image(std::move(img)) {
        image->PainterClock = clock;
        canvas.DrawGraphic(0, 0, image.get());
    }
    // Lets the planned wait run out and serves the owner until the next wait (or the end).
    bool Step() {
        int n = clock->Waits();
        clock->Release();
        return clock->WaitForWaits(n + 1, [this] { return image->LivePainterCount() == 0; });
    }
    void ServeUntilEnded() {
        for (int i = 0; i < 200 && image->LivePainterCount() > 0; ++i) TWorkQueue::Current()->WaitAndProcess(50);
    }
    const Bitmap& Shown() { return *image->RenderedBitmap(); }
};
}  // namespace

TEST(GifPainter, TwoFramesStartOneThreadAndTheDestinationShowsFrameZero) {
    Started s(Animation({{TRect(0, 0, 4, 4), 0}, {TRect(1, 1, 3, 3), 1}}));
    ASSERT_EQ(s.image->LivePainterCount(), 1);
    ASSERT_NE(s.image->OwnPainter(), nullptr);
    EXPECT_TRUE(s.image->OwnPainter()->Threaded());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(s.canvas.PixelColor(x, y), kRed);
    // The painter goes on with frame 1 on the image's own picture, never the destination.
    ASSERT_TRUE(s.clock->WaitForWaits(1));
    s.clock->Release();
    s.ServeUntilEnded();
    EXPECT_EQ(s.Shown().PixelColor(1, 1), kGreen);
    EXPECT_EQ(s.canvas.PixelColor(1, 1), kRed);
    EXPECT_EQ(s.image->LivePainterCount(), 0);  // one pass without a loop extension
}

TEST(GifPainter, DestroyingTheImageStopsAndJoinsItsPainter) {
    for (int speed : {100, 0, -1}) {
        auto img = Animation({{TRect(0, 0, 4, 4), 0}, {TRect(1, 1, 3, 3), 1}}, 0);
        img->PlaybackSpeed = speed;
        Started s(std::move(img));
        if (speed >= 0) {
            ASSERT_TRUE(s.clock->WaitForWaits(1));
        }
        s.image.reset();  // must return: the painter is stopped and joined
    }
}

TEST(GifPainter, DelaysFollowTheFramesAndHalfTheOverrunIsTakenOff) {
    Started s(Animation({{TRect(0, 0, 4, 4), 0, 1, 1},
                         {TRect(0, 0, 4, 4), 1, 1, -1},
                         {TRect(0, 0, 4, 4), 2, 1, 65535},
                         {TRect(0, 0, 4, 4), 3, 1, 2},
                         {TRect(0, 0, 4, 4), 0, 1, 2}}));
    s.clock->SetOverrun(10);
    ASSERT_TRUE(s.clock->WaitForWaits(1));
    // Frame 0 asked for 1 unit: raised to 3 units, 36 ms.
    EXPECT_EQ(s.clock->Planned().back(), 36);
    ASSERT_TRUE(s.Step());
    // Frame 1 has no control extension: 10 units, less half of the 10 ms overrun.
    EXPECT_EQ(s.clock->Planned().back(), 120 - 5);
    ASSERT_TRUE(s.Step());
    // 65535 units stay as they are for a threaded painter.
    EXPECT_EQ(s.clock->Planned().back(), 65535 * 12 - 5);
    s.image->PlaybackSpeed = 200;  // read at creation: no effect now
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.clock->Planned().back(), 36 - 5);
    s.image.reset();
}

TEST(GifPainter, SpeedScalesTheWaitsAndZeroWaitsUntilStopped) {
    auto img = Animation({{TRect(0, 0, 4, 4), 0, 1, 10}, {TRect(0, 0, 4, 4), 1, 1, 10}});
    img->PlaybackSpeed = 200;
    Started fast(std::move(img));
    ASSERT_TRUE(fast.clock->WaitForWaits(1));
    EXPECT_EQ(fast.clock->Planned().back(), 60);
    fast.image.reset();

    auto paused = Animation({{TRect(0, 0, 4, 4), 0, 1, 10}, {TRect(0, 0, 4, 4), 1, 1, 10}});
    paused->PlaybackSpeed = 0;
    Started s(std::move(paused));
    ASSERT_TRUE(s.clock->WaitForWaits(1));
    EXPECT_EQ(s.clock->Planned().back(), -1);  // endless
    EXPECT_EQ(s.canvas.PixelColor(0, 0), kRed);
    s.image.reset();
}

TEST(GifPainter, LoopCountGivesPassesAndNoLoopOnePass) {
    struct Case {
        int loops;
        int frameWaits;  // waits before the painter ends
    };
    for (const Case& c : {Case{-1, 1}, Case{2, 3}, Case{1, 1}}) {
        Started s(Animation({{TRect(0, 0, 4, 4), 0}, {TRect(0, 0, 4, 4), 1}}, c.loops));
        int waits = 0;
        while (s.image->LivePainterCount() > 0 && waits < 10) {
            if (!s.clock->WaitForWaits(waits + 1, [&] { return s.image->LivePainterCount() == 0; })) break;
            ++waits;
            s.clock->Release();
        }
        s.ServeUntilEnded();
        EXPECT_EQ(s.image->LivePainterCount(), 0) << c.loops;
        EXPECT_EQ(s.clock->Waits(), c.frameWaits) << c.loops;
    }
    // Count 0 loops until stopped.
    Started forever(Animation({{TRect(0, 0, 4, 4), 0}, {TRect(0, 0, 4, 4), 1}}, 0));
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(forever.Step());
    EXPECT_EQ(forever.image->LivePainterCount(), 1);
    forever.image.reset();
}

TEST(GifPainter, DisposalMethodsCompose) {
    // Frame 0 red everywhere; frame 1 green at the centre with the disposal under test;
    // frame 2 blue in the top-left pixel.
    struct Variant {
        int disposal;
        bool transparentDrawing;
        RGBColor centre;
    };
    // Restore to background gives back what the destination held when drawing began (white)
    // with transparent drawing, else the screen's background colour (entry 0: red).
    for (const Variant& c : {Variant{1, true, kGreen}, Variant{2, true, kWhite}, Variant{2, false, kRed},
                             Variant{3, true, kRed}, Variant{0, true, kGreen}}) {
        auto img =
            Animation({{TRect(0, 0, 4, 4), 0, 1}, {TRect(1, 1, 3, 3), 1, c.disposal}, {TRect(0, 0, 1, 1), 2, 1}});
        if (!c.transparentDrawing) img->PaintFlags &= static_cast<uint16_t>(~DrawTransparent);
        Started s(std::move(img));
        ASSERT_TRUE(s.clock->WaitForWaits(1));
        ASSERT_TRUE(s.Step());
        EXPECT_EQ(s.Shown().PixelColor(1, 1), kGreen) << c.disposal;
        s.clock->Release();
        s.ServeUntilEnded();
        EXPECT_EQ(s.Shown().PixelColor(0, 0), kBlue) << c.disposal;
        EXPECT_EQ(s.Shown().PixelColor(1, 1), c.centre) << c.disposal;
        EXPECT_EQ(s.Shown().PixelColor(3, 3), kRed) << c.disposal;
    }
}

TEST(GifPainter, AnimatedOffDrawsFrameZeroWithoutAThread) {
    auto img = Animation({{TRect(0, 0, 4, 4), 0}, {TRect(0, 0, 4, 4), 1}});
    img->PaintFlags &= static_cast<uint16_t>(~DrawAnimated);
    Bitmap canvas = WhiteCanvas(4, 4);
    canvas.DrawGraphic(0, 0, img.get());
    EXPECT_EQ(img->LivePainterCount(), 0);
    EXPECT_EQ(canvas.PixelColor(2, 2), kRed);
}

TEST(GifPainter, UnthreadedPainterRunsInsideTheCallWithBoundedSleeps) {
    auto img = Animation({{TRect(0, 0, 4, 4), 0, 1, 25}, {TRect(0, 0, 2, 2), 1, 1, 2000}});
    img->PaintFlags &= static_cast<uint16_t>(~DrawThreaded);
    auto clock = std::make_shared<StepClock>();
    img->PainterClock = clock;
    Bitmap canvas = WhiteCanvas(4, 4);
    canvas.DrawGraphic(0, 0, img.get());
    EXPECT_EQ(img->LivePainterCount(), 0);
    // Frame 0: 1 unit before it (the first wait), then 25 units = 300 ms in sleeps of at most
    // 100 ms; frame 1's 2000 units are cut to 1000 but no frame follows.
    std::vector<int> sleeps = clock->Sleeps();
    ASSERT_FALSE(sleeps.empty());
    for (int ms : sleeps) EXPECT_LE(ms, 100);
    EXPECT_EQ(canvas.PixelColor(0, 0), kGreen);  // the last frame painted straight on it
    EXPECT_EQ(canvas.PixelColor(3, 3), kRed);
}

TEST(GifPainter, ErrorsOfAnUnthreadedRunReachTheCallerAndThreadedOnesAreDropped) {
    auto img = Animation({{TRect(0, 0, 4, 4), 0}, {TRect(0, 0, 4, 4), 1}});
    img->PaintFlags &= static_cast<uint16_t>(~DrawThreaded);
    img->PainterClock = std::make_shared<StepClock>();
    img->PaintHandlers.FramePaint = [](TGIFPainter&) { throw GIFException("handler failed"); };
    Bitmap canvas = WhiteCanvas(4, 4);
    EXPECT_THROW(canvas.DrawGraphic(0, 0, img.get()), GIFException);

    auto threaded = Animation({{TRect(0, 0, 4, 4), 0}, {TRect(0, 0, 4, 4), 1}});
    threaded->PainterClock = std::make_shared<StepClock>();
    threaded->PaintHandlers.FramePaint = [](TGIFPainter&) { throw GIFException("handler failed"); };
    Bitmap other = WhiteCanvas(4, 4);
    other.DrawGraphic(0, 0, threaded.get());  // returns: the painter stopped on the error
    for (int i = 0; i < 200 && threaded->LivePainterCount() > 0; ++i) TWorkQueue::Current()->WaitAndProcess(50);
    EXPECT_EQ(threaded->LivePainterCount(), 0);
}

TEST(GifPainter, CallbacksRunOnTheOwnerThread) {
    auto img = Animation({{TRect(0, 0, 4, 4), 0}, {TRect(0, 0, 4, 4), 1}});
    const auto owner = std::this_thread::get_id();
    std::vector<std::string> calls;
    bool allOnOwner = true;
    auto note = [&](const char* what) {
        return [&, what](TGIFPainter&) {
            calls.push_back(what);
            allOnOwner = allOnOwner && std::this_thread::get_id() == owner;
        };
    };
    img->PaintHandlers = {note("start"), note("frame"), note("after"), note("loop"), note("end")};
    Started s(std::move(img));
    ASSERT_TRUE(s.clock->WaitForWaits(1));
    s.clock->Release();
    s.ServeUntilEnded();
    EXPECT_TRUE(allOnOwner);
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "frame", "after", "frame", "after", "end"}));
}

TEST(GifPainter, SecondDrawCopiesTheCurrentPictureAndLeavesThePainterRunning) {
    Started s(Animation({{TRect(0, 0, 4, 4), 0}, {TRect(0, 0, 4, 4), 1}}, 0));
    ASSERT_TRUE(s.clock->WaitForWaits(1));
    ASSERT_TRUE(s.Step());
    Bitmap again = WhiteCanvas(4, 4);
    again.DrawGraphic(0, 0, s.image.get());
    EXPECT_EQ(again.PixelColor(0, 0), kGreen);
    EXPECT_EQ(s.image->LivePainterCount(), 1);
    s.image.reset();
}

TEST(GifPainter, DirectPaintingOnTheSamePlaceDrawsNothingMore) {
    auto img = Animation({{TRect(0, 0, 4, 4), 0}, {TRect(0, 0, 4, 4), 1}}, 0);
    img->PaintFlags |= DrawDirect;
    Started s(std::move(img));
    ASSERT_TRUE(s.clock->WaitForWaits(1));
    TGIFPainter* first = s.image->OwnPainter();
    ASSERT_NE(first, nullptr);
    s.canvas.DrawGraphic(0, 0, s.image.get());
    EXPECT_EQ(s.image->OwnPainter(), first);
    EXPECT_EQ(s.image->LivePainterCount(), 1);
    s.image.reset();
}

TEST(GifPainter, BadAnimationsDrawWithoutHangOrLeftoverThread) {
    std::vector<std::vector<FrameSpec>> cases = {
        // frames wholly and partly outside the screen
        {{TRect(0, 0, 4, 4), 0}, {TRect(3, 3, 9, 9), 1, 2}, {TRect(2, 0, 6, 2), 2, 3}},
        // delays of 0 and 65535
        {{TRect(0, 0, 4, 4), 0, 1, 0}, {TRect(0, 0, 4, 4), 1, 1, 65535}},
        // disposals 4 to 7
        {{TRect(0, 0, 4, 4), 0, 5}, {TRect(0, 0, 4, 4), 1, 3}, {TRect(0, 0, 4, 4), 2, 7}},
    };
    for (auto& frames : cases) {
        Started s(Animation(frames, 0));
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(s.Step());
        s.image.reset();
    }
    // Frame 0 empty: the destination keeps its own content and the painter ends.
    auto img = Animation({{TRect(0, 0, 4, 4), 0}, {TRect(0, 0, 4, 4), 1}});
    img->Frames()[0].ReleasePixels();
    Started empty(std::move(img));
    EXPECT_EQ(empty.canvas.PixelColor(0, 0), kWhite);
    empty.ServeUntilEnded();
    EXPECT_EQ(empty.image->LivePainterCount(), 0);
}

TEST(GifPainter, NestedDrawFromACallbackReturnsAtOnce) {
    auto img = Animation({{TRect(0, 0, 4, 4), 0}, {TRect(0, 0, 4, 4), 1}});
    TGIFImage* raw = img.get();
    int nested = 0;
    img->PaintHandlers.FramePaint = [&](TGIFPainter&) {
        Bitmap other = WhiteCanvas(4, 4);
        other.DrawGraphic(0, 0, raw);  // the image is drawing: nothing happens
        if (other.PixelColor(0, 0) == kWhite) ++nested;
    };
    Started s(std::move(img));
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(s.canvas.PixelColor(0, 0), kRed);
    s.image.reset();
}

TEST(GifPainter, TiledRestoreToBackgroundClearsEveryTile) {
    for (bool transparentDrawing : {true, false}) {
        auto img = Animation({{TRect(0, 0, 4, 4), 0}, {TRect(1, 1, 2, 2), 1, 2}, {TRect(3, 3, 4, 4), 2}});
        img->PaintFlags |= DrawTiled;
        if (!transparentDrawing) img->PaintFlags &= static_cast<uint16_t>(~DrawTransparent);
        img->PaintBackgroundColor = MakeColorWord(0, 0, 255);
        Started s(std::move(img));
        ASSERT_TRUE(s.clock->WaitForWaits(1));
        ASSERT_TRUE(s.Step());
        EXPECT_EQ(s.Shown().PixelColor(1, 1), kGreen);
        s.clock->Release();
        s.ServeUntilEnded();
        // Transparent drawing brings back the destination's white; otherwise the frame area
        // takes the paint background colour.
        EXPECT_EQ(s.Shown().PixelColor(1, 1), transparentDrawing ? kWhite : kBlue);
        EXPECT_EQ(s.Shown().PixelColor(3, 3), kBlue);
        EXPECT_EQ(s.Shown().PixelColor(0, 0), kRed);
    }
}
