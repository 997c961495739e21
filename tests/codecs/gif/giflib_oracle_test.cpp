// giflib as an independent reader: every file of the suite decodes with ours to the frames
// giflib reads, and every file we write decodes with giflib to the pixels we wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "gif_test_util.h"
#include "platform/limits.h"

using namespace vorlix;
using namespace giftest;

namespace {

// Directory order is unspecified, so the paths are sorted to give the same order in each run.
std::vector<std::string> SuiteFiles() {
    std::vector<std::string> files;
    for (auto& e : std::filesystem::directory_iterator(CorpusDir()))
        if (e.path().extension() == ".gif") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Returns the first loop extension in frame order, or null if there is none. The pointer belongs
// to the frame that holds it, so it must not be used after the image is gone.
const TGIFAppExtNSLoop* LoopOf(TGIFImage& img) {
    for (auto& f : img.Frames())
        for (auto& e : f->FrameExtensions())
            if (auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(e.get())) return loop;
    return nullptr;
}

// Our image frames (those with pixels) against giflib's saved images.
void ExpectSameFrames(TGIFImage& ours, GifFileType* gif, const std::string& name, bool sameInterlace = true) {
    // Extensions after the last image make a frame without pixels on our side, which giflib
    // doesn't count as an image. Leaving those out lets index i mean the same picture in both.
    std::vector<TGIFSubImage*> frames;
    for (auto& f : ours.Frames())
        if (!f->Empty()) frames.push_back(f.get());
    // A failed ASSERT leaves only this helper, not the test that called it. Here it keeps the loop
    // from indexing past the shorter list.
    ASSERT_EQ(static_cast<int>(frames.size()), gif->ImageCount) << name;
    for (int i = 0; i < gif->ImageCount; ++i) {
        SCOPED_TRACE(name + " frame " + std::to_string(i));
        const SavedImage& si = gif->SavedImages[i];
        TGIFSubImage& f = *frames[static_cast<size_t>(i)];
        EXPECT_EQ(f.Left(), si.ImageDesc.Left);
        EXPECT_EQ(f.Top(), si.ImageDesc.Top);
        // Both sizes must match before the pixels are compared, since the byte count below comes
        // from our frame and is used on giflib's buffer as well.
        ASSERT_EQ(f.Width(), si.ImageDesc.Width);
        ASSERT_EQ(f.Height(), si.ImageDesc.Height);
        if (sameInterlace) {
            EXPECT_EQ(f.Interlaced(), si.ImageDesc.Interlace);
        }
        size_t n = static_cast<size_t>(f.Width()) * f.Height();
        EXPECT_EQ(0, std::memcmp(f.PixelData().data(), si.RasterBits, n));
        GraphicsControlBlock gcb;
        // Timing and disposal are compared only where both readers have a control block for the
        // frame.
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK && f.ControlExtension()) {
            EXPECT_EQ(f.ControlExtension()->DelayTime(), gcb.DelayTime);
            EXPECT_EQ(int(f.ControlExtension()->DisposalMethod()), gcb.DisposalMode);
            // giflib gives a negative index when the frame has no transparent colour.
            if (gcb.TransparentColor >= 0) {
                EXPECT_TRUE(f.IsTransparent());
                EXPECT_EQ(f.ControlExtension()->TransparentIndex(), gcb.TransparentColor);
            }
        }
    }
    const TGIFAppExtNSLoop* loop = LoopOf(ours);
    // -1 stands for no loop extension on either side, so a loop count found by only one reader
    // shows up as a difference.
    EXPECT_EQ(loop ? loop->LoopCount : -1, GiflibLoopCount(gif)) << name;
}

}  // namespace

TEST(GifOracle, SuiteDecodesLikeGiflib) {
    auto files = SuiteFiles();
    // Without a minimum, an empty or misplaced directory would let the loop pass without checking
    // a single file.
    ASSERT_GE(files.size(), 13u);
    for (const std::string& path : files) {
        // GiflibFile keeps a pointer to these bytes, so they have to be declared before it and
        // outlive it.
        Bytes bytes = ReadWholeFile(path);
        GiflibFile ref(bytes);
        ASSERT_TRUE(ref.Ok()) << path;
        auto ours = LoadGif(bytes);
        ExpectSameFrames(*ours, ref.gif, path);
        EXPECT_EQ(ours->Width(), ref.gif->SWidth);
        EXPECT_EQ(ours->Height(), ref.gif->SHeight);
    }
}

// The written file is checked twice: against giflib's reading of the original, which shows that
// saving lost nothing, and against giflib's reading of the new file, which shows that both readers
// agree on what was written.
TEST(GifOracle, SuiteWrittenBackDecodesLikeGiflibReadsTheOriginal) {
    for (const std::string& path : SuiteFiles()) {
        Bytes original = ReadWholeFile(path);
        GiflibFile ref(original);
        ASSERT_TRUE(ref.Ok());
        auto ours = LoadGif(original);
        Bytes written = SaveGif(*ours);
        GiflibFile back(written);
        ASSERT_TRUE(back.Ok()) << path;
        auto again = LoadGif(written);
        // A frame with a local table is written non-interlaced (same pixels).
        ExpectSameFrames(*again, ref.gif, path + " (written back)", false);
        ExpectSameFrames(*again, back.gif, path + " (written back, giflib)");
    }
}

namespace {
struct WriteCase {
    int colors;
    int width, height;
    bool interlaced;
    TGIFEncoding encoding;
    bool runs;  // long runs of one colour instead of noise
};

// Colours are appended first, then the bounds size the pixel buffer, and only then is it filled
// with indices below the colour count. The seed fixes the content, so a failing case can be
// repeated.
std::unique_ptr<TGIFImage> MakeImage(const WriteCase& c, uint32_t seed) {
    auto img = std::make_unique<TGIFImage>();
    img->GifEncoding = c.encoding;
    auto frame = std::make_unique<TGIFSubImage>(img.get());
    // The first and third components wrap past 255, but the middle one differs for every i up to
    // 255, so no two entries are equal.
    for (int i = 0; i < c.colors; ++i)
        frame->ColorMap().AppendColor(MakeColorWord(uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)));
    frame->SetFrameBounds(0, 0, c.width, c.height);
    frame->SetInterlaced(c.interlaced);
    std::mt19937 rng(seed);
    auto& px = frame->PixelData();
    int colour = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        // With runs, a new colour is drawn about once in 97 pixels and may equal the old one;
        // without them, each pixel is drawn anew.
        if (!c.runs || rng() % 97 == 0) colour = static_cast<int>(rng() % static_cast<uint32_t>(c.colors));
        px[i] = static_cast<uint8_t>(colour);
    }
    img->AppendFrame(std::move(frame));
    return img;
}
}  // namespace

TEST(GifOracle, WrittenFilesDecodeWithGiflibToThePixelsWritten) {
    std::vector<WriteCase> cases;
    // Counts that are no power of two make the stored table larger than the colours used: 3 needs
    // 4 entries, 17 needs 32, 100 needs 128. One colour is the smallest case, as a GIF table has
    // at least two entries. These loops give 64 cases.
    for (int colors : {1, 2, 3, 4, 16, 17, 100, 256})
        for (auto enc : {TGIFEncoding::EncodeLzw, TGIFEncoding::EncodeRle})
            for (bool interlaced : {false, true})
                for (bool runs : {false, true}) cases.push_back({colors, 37, 23, interlaced, enc, runs});
    // Large enough for full tables, forced clears and 12-bit codes.
    for (auto enc : {TGIFEncoding::EncodeLzw, TGIFEncoding::EncodeRle}) {
        // 120000 noise pixels over 256 colours use up the 4096 possible codes many times. The
        // other three sizes do the opposite, with few colours and long repeats.
        cases.push_back({256, 400, 300, false, enc, false});
        cases.push_back({2, 400, 300, true, enc, true});
        cases.push_back({4, 1000, 500, false, enc, true});
        cases.push_back({1, 3000, 2, false, enc, true});
    }
    uint32_t seed = 1;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.colors << " colours " << c.width << "x" << c.height << (c.interlaced ? " interlaced" : "")
                     << (c.runs ? " runs" : " noise") << (c.encoding == TGIFEncoding::EncodeRle ? " RLE" : " LZW"));
        auto img = MakeImage(c, seed++);
        Bytes bytes = SaveGif(*img);
        GiflibFile ref(bytes);
        ASSERT_TRUE(ref.Ok());
        ASSERT_EQ(ref.gif->ImageCount, 1);
        // Refers into img, which must stay alive until both comparisons are done.
        const auto& px = img->Frames()[0].PixelData();
        EXPECT_EQ(0, std::memcmp(px.data(), ref.gif->SavedImages[0].RasterBits, px.size()));
        // Our own reader has to agree as well, so an error shared by our writer and reader is
        // caught by giflib above, and one in the reader alone here.
        auto back = LoadGif(bytes);
        EXPECT_EQ(back->Frames()[0].PixelData(), px);
    }
}
