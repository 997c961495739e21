/*
 * Drives whole GIF files through TGIFImage: the tests assemble a byte stream by hand, load it, and
 * compare the pixels, frame counts and warnings with values worked out beforehand. Most then go on
 * to save the image and look at the written bytes or load them again. A problem the loader can
 * live with must arrive as a warning text, in order; one it can't must end in an exception. Two
 * tests read the corpus directory instead, for damaged input and for parallel use, and the last
 * one times saving against the number of frames.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "codecs/gif/gif_exception.h"
#include "gif_test_util.h"
#include "platform/limits.h"

using namespace vorlix;
using namespace giftest;

namespace {
// The trailer byte 0x3B comes last, so a test can pop one byte and put its own ending after the
// image data. The frame covers the 3 x 2 screen exactly and has no table of its own, so it draws
// on the four global grays.
Bytes StillFile(const char* sig = "GIF89a") {
    Bytes b = Header(3, 2, 2, sig);
    Append(b, ImageDescriptor(0, 0, 3, 2));
    Append(b, SimpleImageData({0, 1, 2, 3, 2, 1}, 2));
    b.push_back(0x3B);
    return b;
}

// Builds an image without loading a file, so its frame carries a colour map of its own. The pixels
// are left as SetFrameBounds makes them. The comment extension is the one thing that differs
// between the two variants, which lets the version test blame the header change on it.
std::unique_ptr<TGIFImage> StillImage(int w, int h, bool withExtension) {
    auto img = std::make_unique<TGIFImage>();
    auto f = std::make_unique<TGIFSubImage>(img.get());
    for (int i = 0; i < 4; ++i) f->ColorMap().AppendColor(MakeColorWord(uint8_t(i * 60), 0, 0));
    f->SetFrameBounds(0, 0, w, h);
    if (withExtension) f->FrameExtensions().Add(std::make_unique<TGIFCommentExtension>(f.get()));
    img->AppendFrame(std::move(f));
    return img;
}

// Row by row, the same six values StillFile encodes: 0 1 2 above 3 2 1.
const std::vector<uint8_t> kStillPixels = {0, 1, 2, 3, 2, 1};
}  // namespace

TEST(GifFile, SignatureIsFoundAtTheStartOrFourBytesOn) {
    for (const Bytes& prefix : {Bytes{}, Bytes{1, 2, 3, 4}}) {
        // Only the first three letters decide, in either case: "gif87a" and "GIFxyz" must load
        // just as "GIF89a" does, without a warning.
        for (const char* sig : {"GIF89a", "gif87a", "GIFxyz"}) {
            Bytes file = prefix;
            Append(file, StillFile(sig));
            std::vector<std::string> warnings;
            auto img = LoadGif(file, &warnings);
            EXPECT_EQ(img->Frames()[0].PixelData(), kStillPixels) << sig;
            EXPECT_TRUE(warnings.empty());
        }
    }
    // The first input has no signature at all. The second has one at offset 5, which is neither of
    // the two accepted places, and is only 8 bytes long, so running out of data is an equally good
    // answer.
    for (Bytes bad : {Bytes{'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Bytes{1, 2, 3, 4, 5, 'G', 'I', 'F'}}) {
        TGIFImage img;
        TReadOnlyMemoryStream s(bad.data(), bad.size());
        try {
            img.LoadFromStream(s);
            ADD_FAILURE();
        } catch (const GIFException& e) {
            EXPECT_TRUE(std::string(e.what()) == "Invalid GIF signature" ||
                        std::string(e.what()) == "Premature end of data")
                << e.what();
        }
        // A refused stream has to be back at its start, so that a caller can try another reader on
        // it.
        EXPECT_EQ(s.Position(), 0);
    }
}

TEST(GifFile, BlockLevelTolerance) {
    struct Case {
        const char* name;
        Bytes tail;  // after the image data
        int frames;
        std::vector<std::string> warnings;
    };
    // A comment with no image after it still needs an owner, so it counts as a second frame
    // without pixels. The unknown byte 0x99 gives two warnings, one for the block and one for the
    // ending, yet the picture already read is kept.
    const std::vector<Case> cases = {
        {"no trailer", {}, 1, {}},
        {"zero bytes", {0, 0, 0, 0x3B}, 1, {}},
        {"comment after the image", {0x21, 0xFE, 1, 'c', 0, 0x3B}, 2, {}},
        {"comment and no trailer", {0x21, 0xFE, 1, 'c', 0}, 2, {}},
        {"unknown block", {0x99, 0x3B}, 1, {"Unknown GIF block type", "Invalid Image trailer"}},
    };
    for (const Case& c : cases) {
        Bytes file = StillFile();
        // Drops the trailer; each case decides for itself whether its tail brings one.
        file.pop_back();
        Append(file, c.tail);
        std::vector<std::string> warnings;
        auto img = LoadGif(file, &warnings);
        EXPECT_EQ(img->Frames().Count(), c.frames) << c.name;
        EXPECT_EQ(warnings, c.warnings) << c.name;
        EXPECT_EQ(img->Frames()[0].PixelData(), kStillPixels) << c.name;
    }
    // The trailing comment is written back as a frame of extensions alone.
    Bytes file = StillFile();
    file.pop_back();
    Append(file, {0x21, 0xFE, 1, 'c', 0, 0x3B});
    auto img = LoadGif(file);
    Bytes out = SaveGif(*img);
    // The extension takes five bytes (0x21, 0xFE, length 1, 'c', terminator 0) and the trailer
    // one, hence six.
    Bytes tail(out.end() - 6, out.end());
    EXPECT_EQ(tail, (Bytes{0x21, 0xFE, 1, 'c', 0, 0x3B}));
}

// The version isn't stored by the caller but worked out at saving: a bare frame gives GIF87a,
// while an extension or a sorted colour map raises it to GIF89a.
TEST(GifFile, VersionFollowsWhatTheFramesNeed) {
    auto plain = StillImage(2, 2, false);
    Bytes a = SaveGif(*plain);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 6), "GIF87a");
    auto withComment = StillImage(2, 2, true);
    Bytes b = SaveGif(*withComment);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
    auto sorted = StillImage(2, 2, false);
    sorted->Frames()[0].ColorMap().SetSorted(true);
    Bytes c = SaveGif(*sorted);
    EXPECT_EQ(std::string(c.begin(), c.begin() + 6), "GIF89a");
    // The signature and screen descriptor take 13 bytes, and the flags sit 9 bytes into the image
    // descriptor, so this reads byte 22. That holds only because no global table or extension is
    // written before the frame. 0x20 is the sort flag of the local table.
    EXPECT_EQ(c[13 + 9] & 0x20, 0x20);

    TGIFImage empty;
    TMemoryStream s;
    try {
        empty.SaveToStream(s);
        ADD_FAILURE();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Unsupported GIF version");
    }
    // The version is settled before anything is written, so an image without frames leaves the
    // stream empty.
    EXPECT_EQ(s.Size(), 0);
}

TEST(GifFile, InterlaceSurvivesOnlyWithTheGlobalTable) {
    // Frame 0 uses the global table, frame 1 its own; both interlaced.
    Bytes file = Header(2, 3, 2);
    // With three rows the interlaced order is row 0, row 2, row 1. The stored pairs 00 22 11 must
    // therefore come out as 00 11 22.
    Append(file, ImageDescriptor(0, 0, 2, 3, 0x40));
    Append(file, SimpleImageData({0, 0, 2, 2, 1, 1}, 2));
    // 0xC0 is a local table (0x80) plus interlacing (0x40). The size bits are zero, which means
    // two colours, so exactly six table bytes must follow.
    Append(file, ImageDescriptor(0, 0, 2, 3, 0xC0));
    Append(file, {1, 2, 3, 4, 5, 6});
    Append(file, SimpleImageData({1, 1, 1, 0, 0, 0}, 2));
    file.push_back(0x3B);
    auto img = LoadGif(file);
    ASSERT_EQ(img->Frames().Count(), 2);
    EXPECT_EQ(img->Frames()[0].PixelData(), (std::vector<uint8_t>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(img->Frames()[1].PixelData(), (std::vector<uint8_t>{1, 1, 0, 0, 1, 0}));
    auto back = LoadGif(SaveGif(*img));
    EXPECT_TRUE(back->Frames()[0].Interlaced());
    // Saving drops the flag for a frame with a local table. The rows must be written in plain
    // order as well, or the pixel comparison below would fail.
    EXPECT_FALSE(back->Frames()[1].Interlaced());
    EXPECT_EQ(back->Frames()[0].PixelData(), img->Frames()[0].PixelData());
    EXPECT_EQ(back->Frames()[1].PixelData(), img->Frames()[1].PixelData());
}

// One zero side is enough: the descriptor says 0 x 3, and the frame becomes 4 x 3 with a warning.
// The 12 pixels supplied fill the corrected size, so no second warning about missing data can blur
// the result.
TEST(GifFile, ZeroSizeFrameTakesTheScreenSize) {
    Bytes file = Header(4, 3, 2);
    Append(file, ImageDescriptor(0, 0, 0, 3));
    Append(file, SimpleImageData(Bytes(12, 1), 2));
    std::vector<std::string> warnings;
    auto img = LoadGif(file, &warnings);
    EXPECT_EQ(img->Frames()[0].Width(), 4);
    EXPECT_EQ(img->Frames()[0].Height(), 3);
    EXPECT_EQ(warnings, std::vector<std::string>{"Image exceeds Logical Screen size"});
    EXPECT_EQ(img->Frames()[0].PixelData(), Bytes(12, 1));
}

TEST(GifFile, FrameGeometryGrowsTheScreenAndGuardsIt) {
    TGIFImage img;
    std::vector<std::string> warnings;
    img.WarningHandler = [&](const void*, int, const std::string& m) { warnings.push_back(m); };
    auto f = std::make_unique<TGIFSubImage>(&img);
    // AppendFrame takes the ownership, so this plain pointer is how the test keeps reaching the
    // frame; it is good only while img holds it.
    TGIFSubImage* frame = f.get();
    img.AppendFrame(std::move(f));
    frame->SetFrameBounds(0, 0, 10, 5);
    EXPECT_EQ(img.Width(), 10);
    EXPECT_EQ(img.Height(), 5);
    EXPECT_TRUE(warnings.empty());
    // The right edge moves to 3 + 10 = 13, past the screen width of 10. The screen grows to fit
    // and both warnings are raised in this order, while the frame keeps its 10 x 5 = 50 pixels.
    frame->SetLeft(3);
    EXPECT_EQ(img.Width(), 13);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                  "Image exceeds Logical Screen size"}));
    EXPECT_EQ(frame->PixelData().size(), 50u);
    // The screen can't be made smaller than its contents: 12 is below the right edge at 13, and 4
    // is below the bottom edge at 5. A larger width is accepted as it is.
    EXPECT_THROW(img.SetWidth(12), GIFException);
    EXPECT_THROW(img.SetHeight(4), GIFException);
    img.SetWidth(20);
    EXPECT_EQ(img.Width(), 20);

    // Coordinates count from zero, so row 5 and column 10 are the first ones outside, and (9, 4)
    // is the last pixel inside.
    EXPECT_THROW(frame->RowOf(5), GIFException);
    EXPECT_THROW(frame->PixelAt(10, 0), GIFException);
    EXPECT_EQ(frame->PixelAt(9, 4), 0);
    // One zero side empties the frame. Row 0 then fails with a message of its own rather than as a
    // row out of range.
    frame->SetFrameBounds(0, 0, 0, 5);
    try {
        frame->RowOf(0);
        ADD_FAILURE();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Image is empty");
    }
}

TEST(GifFile, ProgressIsReportedAroundLoadingAndSaving) {
    std::vector<std::string> seen;
    auto img = LoadGif(StillFile());
    // Each call becomes "stage:percent:message", so order and values can be compared as plain
    // text. The handler is set after the first load and therefore records only what follows.
    img->ProgressHandler = [&](const void*, TProgressStage stage, int percent, bool, const std::string& m) {
        seen.push_back(std::to_string(static_cast<int>(stage)) + ":" + std::to_string(percent) + ":" + m);
    };
    SaveGif(*img);
    EXPECT_EQ(seen, (std::vector<std::string>{"0:0:Saving...", "1:100:Saving...", "2:100:Saving..."}));
    seen.clear();
    Bytes file = StillFile();
    TReadOnlyMemoryStream s(file.data(), file.size());
    img->LoadFromStream(s);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "0:0:Loading...");
    EXPECT_EQ(seen.back(), "2:100:Loading...");
    seen.clear();
    // The signature is complete but the screen descriptor stops after one byte, so loading fails
    // partway.
    Bytes bad = {'G', 'I', 'F', '8', '9', 'a', 1};
    TReadOnlyMemoryStream b(bad.data(), bad.size());
    EXPECT_THROW(img->LoadFromStream(b), GIFException);
    // The closing stage is reported even when an exception leaves the loader, with 0 percent
    // instead of 100, so a progress display can be taken down.
    EXPECT_EQ(seen.back(), "2:0:Loading...");
}

TEST(GifFile, PixelLimitGuardsScreenAndFrames) {
    // Ten frames of 100 x 100 pixels, 100000 in all. The image data holds no pixel codes and there
    // is no trailer, which keeps the file tiny while its declared sizes are large.
    Bytes many = Header(100, 100, 1);
    for (int i = 0; i < 10; ++i) {
        Append(many, ImageDescriptor(0, 0, 100, 100));
        Append(many, SimpleImageData({}, 2));
    }
    {
        // The limit applies while this object lives. 200 x 100 = 20000 exceeds it, first as the
        // screen, then as a frame on a small 10 x 10 screen. In the third file each frame is
        // exactly at 10000, so only the sum can be refused.
        const TPixelLimit limit(10000);
        Bytes bigScreen = Header(200, 100, 1);
        EXPECT_THROW(LoadGif(bigScreen), EOutOfResources);
        Bytes bigFrame = Header(10, 10, 1);
        Append(bigFrame, ImageDescriptor(0, 0, 200, 100));
        Append(bigFrame, SimpleImageData({}, 2));
        EXPECT_THROW(LoadGif(bigFrame), EOutOfResources);
        // Many frames of the largest allowed size: the whole image has a budget too.
        EXPECT_THROW(LoadGif(many), EOutOfResources);
    }
    // Outside the block the same bytes load, which shows that the limit, not the file, caused the
    // failure above.
    EXPECT_EQ(LoadGif(many)->Frames().Count(), 10);
}

TEST(GifFile, DamagedFilesEndInAnErrorOrAWarning) {
    std::vector<Bytes> files;
    for (auto& e : std::filesystem::directory_iterator(CorpusDir()))
        if (e.path().extension() == ".gif") files.push_back(ReadWholeFile(e.path().string()));
    // A fixed seed yields the same sequence of random numbers on every run.
    std::mt19937 rng(42);
    int loaded = 0, failed = 0;
    // Only the two expected exception types are caught around loading; anything else escapes and
    // fails the test. A damaged file that does load may still be impossible to save, so a
    // GIFException from SaveGif is accepted.
    auto attempt = [&](const Bytes& bytes) {
        try {
            auto img = LoadGif(bytes);
            ++loaded;
            if (!img->Empty()) {
                try {
                    SaveGif(*img);
                } catch (const GIFException&) {
                }
            }
        } catch (const GIFException&) {
            ++failed;
        } catch (const EOutOfResources&) {
            ++failed;
        }
    };
    for (const Bytes& f : files) {
        // Cuts start at length 0, so the empty file is tried too.
        for (size_t cut = 0; cut < f.size(); cut += 7) attempt(Bytes(f.begin(), f.begin() + static_cast<long>(cut)));
        for (int k = 0; k < 60; ++k) {
            Bytes damaged = f;
            for (int j = 0; j < 4; ++j) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
            attempt(damaged);
        }
    }
    // Both counters must move: if everything failed or everything loaded, the damage would have
    // tested only one of the two paths.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(failed, 0);
}

// The file bytes are read before the threads start and only read afterwards, so the counter is the
// one thing they write in common. Each thread uses its own images, so a mismatch points to state
// shared inside the codec.
TEST(GifThreads, ParallelLoadsAndSaves) {
    std::vector<Bytes> files;
    for (auto& e : std::filesystem::directory_iterator(CorpusDir()))
        if (e.path().extension() == ".gif") files.push_back(ReadWholeFile(e.path().string()));
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (const Bytes& f : files) {
                auto img = LoadGif(f);
                if (LoadGif(SaveGif(*img))->Frames().Count() == img->Frames().Count()) ++ok;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 4 * static_cast<int>(files.size()));
}

TEST(GifFile, SaveToPathReplacesTheFileWhole) {
    std::string dir = ::testing::TempDir();
    std::string path = dir + "/vorlix_gif_save_test.gif";
    auto img = LoadGif(StillFile());
    img->SaveToPath(path);
    TGIFImage back;
    back.LoadFromPath(path);
    EXPECT_EQ(back.Frames()[0].PixelData(), kStillPixels);
    TGIFImage empty;
    // An image without frames can't be saved. The attempt aims at the path of a good file, which
    // must survive the failure.
    EXPECT_THROW(empty.SaveToPath(path), GIFException);
    back.LoadFromPath(path);  // the earlier file is still whole
    EXPECT_EQ(back.Frames().Count(), 1);
    std::filesystem::remove(path);
}

namespace {
// n frames of one pixel without maps of their own.
Bytes ManyFrames(int n) {
    // The old signature matters: these frames need no extension, so saving picks GIF87a too and
    // the output can be compared byte for byte. With 19 bytes of header and table, 15 per frame
    // and the trailer, 4000 frames make 60020 bytes.
    Bytes b = Header(1, 1, 1, "GIF87a");
    const Bytes frame = [] {
        Bytes f = ImageDescriptor(0, 0, 1, 1);
        Append(f, SimpleImageData({0}, 2));
        return f;
    }();
    for (int i = 0; i < n; ++i) Append(b, frame);
    b.push_back(0x3B);
    return b;
}
// Takes the best of five rounds, since other work on the machine can only make a round slower.
// Each round writes to a new stream, so none profits from memory grown by an earlier one.
double FastestSaveSeconds(TGIFImage& img) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        TMemoryStream out;
        const auto start = std::chrono::steady_clock::now();
        img.SaveToStream(out);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}
}  // namespace

// Saving grows with the number of frames, not with its square: ten times the frames take
// about ten times as long (a loose bound, for a loaded machine; the square gives 100).
TEST(GifFile, SaveTimeGrowsLinearlyWithFrames) {
    auto small = LoadGif(ManyFrames(4000));
    auto large = LoadGif(ManyFrames(40000));
    // Stops here if frames are missing, because the time ratio means something only with exactly
    // ten times as many.
    ASSERT_EQ(large->Frames().Count(), 40000);
    EXPECT_EQ(SaveGif(*small), ManyFrames(4000)) << "the file is written as it was read";
    const double ratio = FastestSaveSeconds(*large) / FastestSaveSeconds(*small);
    EXPECT_LT(ratio, 35.0);
}
