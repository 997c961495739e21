// The colour reduction gives, for a set of pictures, palettes and methods, exactly the
// pictures it gave before its fast paths: each result is pinned by a hash of its palette
// and indexes taken from the straightforward implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codecs/gif/gif_image.h"
#include "platform/stream.h"
#include "reduce/color_quantizer.h"
#include "reduce/reduce_colors.h"

using namespace vorlix;

namespace {

// Takes the running hash as a parameter so that calls can be chained: hashing a palette and then
// the rows gives the same value as hashing all those bytes in one piece. The XOR comes before the
// multiplication, as in FNV-1a, and the product wraps at 64 bits.
uint64_t Fnv(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

uint64_t HashOf(const Bitmap& b) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const RGBColor& c : b.Palette()) {
        // Copying the channels out fixes the byte order as red, green, blue, whatever the memory
        // layout of RGBColor.
        const uint8_t e[3] = {c.r, c.g, c.b};
        h = Fnv(h, e, 3);
    }
    // Takes one byte per pixel, so it suits indexed pictures only, and stops at the width to keep
    // bytes after the pixels out of the hash.
    for (int y = 0; y < b.Height(); ++y) h = Fnv(h, b.Row(y), size_t(b.Width()));
    return h;
}

// Raw generator words only, so the pictures are the same with every standard library.
struct Words {
    uint32_t s;
    // The unsigned product wraps modulo 2^32. With such a modulus the low bits repeat after short
    // periods, so callers shift them away and use the high ones.
    uint32_t Next() { return s = s * 1664525u + 1013904223u; }
};

// The hashes below depend on each byte made here, so any change to a formula, to the seed or to
// the number of words drawn per pixel invalidates them.
Bitmap MakePicture(int kind, int w, int h) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(w, h);
    Words rng{uint32_t(kind + 1)};
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.Row(y);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = row + 3 * x;
            // The top four bits give 0 to 15, shifted to -8 to 7. The word is drawn for all kinds,
            // even those that ignore the noise; moving it into the cases would shift the random
            // bytes of kind 1.
            const int noise = int(rng.Next() >> 28) - 8;
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            switch (kind) {
                case 0:  // smooth light, sky and foliage, with sensor noise
                    // Bytes are stored blue, green, red. Clamping matters here: at row 202 with
                    // noise -8 the blue would be -10, which would wrap to 246 without it.
                    p[0] = clamp(200 - y + noise);
                    p[1] = clamp(x / 2 + 40 + noise);
                    p[2] = clamp((x + y) / 3 + noise);
                    break;
                case 1:  // every colour at random
                    p[0] = uint8_t(rng.Next() >> 24);
                    p[1] = uint8_t(rng.Next() >> 24);
                    p[2] = uint8_t(rng.Next() >> 24);
                    break;
                case 2:  // a night picture: dark, close colours
                    // Blue stays within 12 to 36, green within 8 to 15 and red within 0 to 30, so
                    // many close colours compete for the palette.
                    p[0] = clamp(20 + noise + (x % 40) / 4);
                    p[1] = clamp(12 + noise / 2);
                    p[2] = clamp(8 + y % 16 + noise);
                    break;
                default: {  // a dozen flat colours
                    // Tiles of 9 x 5 pixels share one k from 0 to 11. The tile at x = 9, y = 5 has
                    // k = 7 + 3 = 10, which gives blue 210, green 65 and red 730 & 255 = 218.
                    const uint32_t k = uint32_t((x / 9) * 7 + (y / 5) * 3) % 12;
                    p[0] = uint8_t(k * 21);
                    p[1] = uint8_t(255 - k * 19);
                    p[2] = uint8_t((k * 73) & 255);
                }
            }
        }
    }
    return b;
}

TEST(ReduceSameOutput, OctreeAndLookupsGiveThePinnedPictures) {
    using RM = ReductionMethod;
    using DM = DitherMethod;
    struct Case {
        int picture;
        RM method;
        DM dither;
        int bits;
        uint64_t hash;
    };
    const Case cases[] = {
        {0, RM::ReduceByOctree, DM::DitherNearest, 8, 0xbcc958ac8cec1187ull},
        {1, RM::ReduceByOctree, DM::DitherNearest, 8, 0x6e03b4470a7965ccull},
        {2, RM::ReduceByOctree, DM::DitherNearest, 8, 0xe616a168d40d86a2ull},
        {3, RM::ReduceByOctree, DM::DitherNearest, 8, 0xee1d502572df5ce3ull},
        {0, RM::ReduceByOctree, DM::DitherNearest, 4, 0x288acd0687322cedull},
        {1, RM::ReduceByOctree, DM::DitherNearest, 6, 0x5deb9319868b3e48ull},
        {2, RM::ReduceByOctree, DM::DitherNearest, 1, 0x1cfb043eda0dccc2ull},
        {0, RM::ReduceByOctree, DM::DitherFloydSteinberg, 8, 0x5725eba0416b38f9ull},
        {1, RM::ReduceByOctree, DM::DitherStucki, 7, 0x5096e992b8944baaull},
        {0, RM::ReduceByOctreeSystem, DM::DitherNearest, 8, 0xd73bb33254606d3dull},
        {2, RM::ReduceByOctreeSystem, DM::DitherNearest, 8, 0x6cf24c150edc1958ull},
        {0, RM::ReduceToHalftone256, DM::DitherNearest, 8, 0x1c0835eef01b836full},
        {1, RM::ReduceToSystem20, DM::DitherNearest, 8, 0x3fb3c4c114ae9cf2ull},
    };
    for (const Case& c : cases) {
        // Built anew for each case, since the reduction takes a source it is able to modify.
        Bitmap picture = MakePicture(c.picture, 317, 203);
        const Bitmap reduced = ReduceBitmapColors(picture, c.method, c.dither, c.bits);
        EXPECT_EQ(HashOf(reduced), c.hash)
            << c.picture << " " << int(c.method) << " " << int(c.dither) << " " << c.bits;
    }
}

TEST(ReduceSameOutput, QuantizerPalettesOfEveryDepthArePinned) {
    struct Case {
        int picture, limit, depth;
        uint64_t hash;
    };
    // The random picture has the same hash for limit 7 at depth 8 and for limit 1 at depth 2, so
    // both collect the same palette: the limit is a ceiling, not a number of colours to be
    // reached.
    const Case cases[] = {
        {0, 256, 8, 0xb7ea4e817b7c944full}, {1, 256, 5, 0xae5bad3c15519e44ull}, {2, 16, 3, 0x6b49ccfdea39a3feull},
        {1, 7, 8, 0xa32734196f09ea94ull},   {0, 40, 6, 0x219c08f5496a83e3ull},  {2, 256, 4, 0x4f357bc7b8d568fbull},
        {1, 1, 2, 0xa32734196f09ea94ull},
    };
    for (const Case& c : cases) {
        const Bitmap picture = MakePicture(c.picture, 253, 191);
        TColorQuantizer quantizer(c.limit, c.depth);
        // All rows go in, top to bottom, before the colours are collected. The hash also depends
        // on the order in which CollectColors returns them.
        for (int y = 0; y < picture.Height(); ++y) quantizer.AddPixels(picture.Row(y), picture.Width());
        uint64_t h = 0xcbf29ce484222325ull;
        for (const RGBColor& e : quantizer.CollectColors()) {
            const uint8_t v[3] = {e.r, e.g, e.b};
            h = Fnv(h, v, 3);
        }
        EXPECT_EQ(h, c.hash) << c.picture << " " << c.limit << " " << c.depth;
    }
}

// A picture of exactly n colours (black, white and some static colours among them), each
// colour in runs and scattered, in no particular order.
Bitmap FewColourPicture(int n) {
    std::vector<RGBColor> colours = {kBlack, kWhite, StaticColors20()[3], StaticColors20()[12]};
    Words rng{uint32_t(n)};
    // Duplicates are rejected, so the count is exact; the tests at the palette limits depend on
    // that.
    while (int(colours.size()) < n) {
        const RGBColor c(uint8_t(rng.Next() >> 24), uint8_t(rng.Next() >> 24), uint8_t(rng.Next() >> 24));
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
    // Cuts the list when n is below the four starting colours: for n = 1 only black remains.
    colours.resize(size_t(n));
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(67, 45);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 67; ++x) {
            const int i = y * 67 + x;
            // The first 2 * n pixels show each colour twice in a row, which guarantees that all n
            // occur; the rest are picked at random. The largest n used, 257, needs 514 of the 3015
            // pixels.
            const RGBColor& c = colours[size_t(i < 2 * n ? i / 2 : (rng.Next() >> 8) % uint32_t(n))];
            uint8_t* p = b.Row(y) + 3 * x;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    return b;
}

// Pictures of few colours skip the octree and the search; the result is still the one the
// quantizer's palette and the nearest-colour search give.
TEST(ReduceSameOutput, FewColoursGiveWhatTheQuantizerAndTheSearchGive) {
    struct Case {
        ReductionMethod method;
        int bits, colours;
    };
    // The counts sit on both sides of each limit: 256 and 257 for 8 bits, 16 and 17 for 4 bits,
    // and 236 and 237 for the system palette, where 20 of the 256 entries are taken by static
    // colours.
    const Case cases[] = {
        {ReductionMethod::ReduceByOctree, 8, 1},         {ReductionMethod::ReduceByOctree, 8, 12},
        {ReductionMethod::ReduceByOctree, 8, 255},       {ReductionMethod::ReduceByOctree, 8, 256},
        {ReductionMethod::ReduceByOctree, 8, 257},       {ReductionMethod::ReduceByOctree, 4, 16},
        {ReductionMethod::ReduceByOctree, 4, 17},        {ReductionMethod::ReduceByOctreeSystem, 8, 12},
        {ReductionMethod::ReduceByOctreeSystem, 8, 236}, {ReductionMethod::ReduceByOctreeSystem, 8, 237},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.method)) + " " + std::to_string(c.bits) + " " + std::to_string(c.colours));
        Bitmap picture = FewColourPicture(c.colours);
        const bool system = c.method == ReductionMethod::ReduceByOctreeSystem;
        const TPalette palette = MakeBitmapOctreePalette(picture, system ? 256 : 1 << c.bits, 8, system);
        TSlowColorLookup search(palette);
        const Bitmap reduced = ReduceBitmapColors(picture, c.method, DitherMethod::DitherNearest, c.bits);
        ASSERT_EQ(reduced.Palette().size(), 256u);
        // The expected palette may be shorter than 256, so only its own entries are compared and
        // the padding is left out.
        for (size_t i = 0; i < palette.size(); ++i) ASSERT_EQ(reduced.Palette()[i], palette[i]) << i;
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 67; ++x) {
                const uint8_t* p = picture.Row(y) + 3 * x;
                RGBColor chosen;
                // Compares indexes rather than colours: should the palette hold a colour twice,
                // the reduction must still pick the same entry as the search. MapColor takes red
                // first while the pixel stores blue first, hence the reversed order.
                ASSERT_EQ(reduced.Row(y)[x], search.MapColor(p[2], p[1], p[0], chosen)) << x << "," << y;
            }
    }
}

TEST(ReduceSameOutput, GifFramesFromPicturesArePinned) {
    const uint64_t hashes[] = {0x80bc12d735911159ull, 0x3d4eb0e2fdb3440cull, 0x8c72c7723ebd042cull,
                               0x189b92757849eacfull};
    for (int kind = 0; kind < 4; ++kind) {
        Bitmap picture = MakePicture(kind, 211, 157);
        TGIFImage gif;
        // Set before the picture is copied in, so that the method is in place whichever later step
        // does the reducing.
        gif.Reduction = ReductionMethod::ReduceByOctreeSystem;
        gif.CopyPictureFrom(picture);
        TMemoryStream out;
        gif.SaveToStream(out);
        // The hash covers the whole saved stream, so a change in how the GIF is written breaks it
        // just as a change in the reduction does.
        const uint64_t h = Fnv(0xcbf29ce484222325ull, out.Bytes().data(), out.Bytes().size());
        EXPECT_EQ(h, hashes[kind]) << kind;
    }
}

}  // namespace
