// Opaque pictures of 8 bits a sample come out of every route byte for byte as they always
// have: each output is pinned by a hash of its bytes. Pictures with transparency or deeper
// samples are the ones that may change; an opaque 16-bit picture is pinned wherever its
// target holds only 8 bits, and one with transparency wherever its target holds none. A GIF
// written from a picture holds in its colour table the colours its pixels use where that makes
// the table smaller (those pins changed once, for that, with every pixel the same).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "convert/routes.h"
#include "fixtures/route_fixture.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

uint64_t Fnv(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

struct Pin {
    const char* corpus;
    const char* name;  // the name it is converted under
    PictureKind target;
    int pngItem, gifItem;  // the items of the colour lists
    int32_t zoom;          // percent; 0: no resize
    const char* output;    // the file whose bytes are pinned
    uint64_t hash;
};

ConversionSettings SettingsOf(const Pin& p) {
    ConversionSettings s;
    s.TargetFormat = p.target;
    s.PngColors = TPngColors(p.pngItem);
    s.GifColors = TGifColors(p.gifItem);
    if (p.zoom) {
        s.ResizeMode = TResizeMode::Percent;
        s.ZoomPercent = p.zoom;
    }
    return s;
}

// clang-format off
const Pin kPins[] = {
    // A photograph through every colour item of both lists.
    {"ijg/testorig.jpg", "p.jpg", KeepFormat, 1, 0, 0, "p.jpg", 0x5b5f4cc37cbe2b9dull},
    {"ijg/testorig.jpg", "p.jpg", KeepFormat, 1, 0, 50, "p.jpg", 0xbd88be5dd300f481ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 0, 0, 0, "p.png", 0x12f8454054c5aad7ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 1, 0, 0, "p.png", 0x22090d10f577a209ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 2, 0, 0, "p.png", 0x8d1ea6b4f86541d0ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 3, 0, 0, "p.png", 0xce9536f270b9d796ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 4, 0, 0, "p.png", 0x5923efdbe0dbb9e5ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 5, 0, 0, "p.png", 0xde36ef8d7e496f5eull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 6, 0, 0, "p.png", 0x309e25bb0dac5238ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 7, 0, 0, "p.png", 0xee01c7109dd96144ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 8, 0, 0, "p.png", 0xee01c7109dd96144ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 9, 0, 0, "p.png", 0x2cf73218409f3966ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 10, 0, 0, "p.png", 0x8ba3ff12e83275aeull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 11, 0, 0, "p.png", 0xda8c771c5ea0de5bull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 1, 0, 37, "p.png", 0x5121d1991f62e38full},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 0, 0, "p.gif", 0xba1652d5021ccddcull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 1, 0, "p.gif", 0x1766ffd111dbb94cull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 2, 0, "p.gif", 0x24fed62ac7895d55ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 3, 0, "p.gif", 0x22807cfb53eaed1cull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 4, 0, "p.gif", 0x0f87fe7708394bcdull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 5, 0, "p.gif", 0x7940c2f502919c8aull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 6, 0, "p.gif", 0x74d61a43509685f6ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 7, 0, "p.gif", 0x096db14f036f5cddull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 8, 0, "p.gif", 0x1fa94137d1841a2aull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 9, 0, "p.gif", 0x1fa94137d1841a2aull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 10, 0, "p.gif", 0x48690233334d92c3ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 11, 0, "p.gif", 0x45518878d77e8f0dull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 12, 0, "p.gif", 0x23b4f37ae57d6389ull},
    {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 1, 0, 150, "p.gif", 0x0f99f60a54e1d803ull},
    // Opaque PNGs of every colour type and depth under keep (256 colours) and to each target.
    {"pngsuite/png/basn2c08.png", "p.png", KeepFormat, 1, 0, 0, "p.png", 0x719e45b39b4ca97cull},
    {"pngsuite/png/basn2c08.png", "p.png", PictureKind::Png, 0, 0, 0, "p.png", 0xf97b4b4b9c982db9ull},
    {"pngsuite/png/basn2c08.png", "p.png", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0xf4878d3b16e78b1full},
    {"pngsuite/png/basn2c08.png", "p.png", PictureKind::Gif, 1, 0, 0, "p.gif", 0xb010755133b83ad2ull},
    {"pngsuite/png/basn2c08.png", "p.png", PictureKind::Png, 0, 0, 50, "p.png", 0xe0479b7ec2b4b22full},
    {"pngsuite/png/basn0g08.png", "p.png", KeepFormat, 1, 0, 0, "p.png", 0x207f0c7132afe12full},
    {"pngsuite/png/basn0g08.png", "p.png", PictureKind::Png, 0, 0, 0, "p.png", 0xfd97e6ba8c6ae3bcull},
    {"pngsuite/png/basn0g08.png", "p.png", PictureKind::Png, 9, 0, 0, "p.png", 0xe23a5546f713d932ull},
    {"pngsuite/png/basn0g08.png", "p.png", PictureKind::Gif, 1, 10, 0, "p.gif", 0x246bd488ebc418fcull},
    {"pngsuite/png/basn0g01.png", "p.png", KeepFormat, 1, 0, 0, "p.png", 0xd4616815f9721fe3ull},
    {"pngsuite/png/basn0g01.png", "p.png", PictureKind::Png, 0, 0, 0, "p.png", 0x79d9285da00d383eull},
    {"pngsuite/png/basn0g02.png", "p.png", PictureKind::Png, 0, 0, 0, "p.png", 0x3c1cd69cccfa1ef4ull},
    {"pngsuite/png/basn0g04.png", "p.png", KeepFormat, 1, 0, 0, "p.png", 0x94286209f6185dc7ull},
    {"pngsuite/png/basn3p04.png", "p.png", KeepFormat, 1, 0, 0, "p.png", 0xe44d405987beeb44ull},
    {"pngsuite/png/basn3p04.png", "p.png", PictureKind::Png, 0, 0, 0, "p.png", 0x96b2ab3480950237ull},
    {"pngsuite/png/basn3p04.png", "p.png", PictureKind::Gif, 1, 0, 0, "p.gif", 0x7d9918d0ee93175bull},
    {"pngsuite/png/basn3p08.png", "p.png", KeepFormat, 1, 0, 0, "p.png", 0x1e7d03be261b726full},
    {"pngsuite/png/basn3p08.png", "p.png", PictureKind::Png, 0, 0, 200, "p.png", 0xec312a1ab9acca28ull},
    {"pngsuite/png/basi3p02.png", "p.png", KeepFormat, 1, 0, 0, "p.png", 0x31c6a9769b5979d9ull},
    {"pngsuite/png/basi0g08.png", "p.png", PictureKind::Png, 0, 0, 0, "p.png", 0xfd97e6ba8c6ae3bcull},
    {"pngsuite/png/g04n2c08.png", "p.png", PictureKind::Png, 0, 0, 0, "p.png", 0x70d6382a3d68eef6ull},
    {"pngsuite/png/g04n2c08.png", "p.png", KeepFormat, 1, 0, 0, "p.png", 0xca8b5574c2814c58ull},
    {"pngsuite/png/g25n3p04.png", "p.png", PictureKind::Png, 0, 0, 0, "p.png", 0xbf24c4c2bd15a979ull},
    {"pngsuite/png/f04n2c08.png", "p.png", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0x4bb17fb52cc034bbull},
    // Opaque 16-bit pictures into targets of 8 bits a sample.
    {"pngsuite/png/basn2c16.png", "p.png", KeepFormat, 1, 0, 0, "p.png", 0xfd36961a9bdf22a3ull},
    {"pngsuite/png/basn2c16.png", "p.png", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0xefddf291d558cf9full},
    {"pngsuite/png/basn2c16.png", "p.png", PictureKind::Gif, 1, 0, 0, "p.gif", 0x99a11a1c49e0bf5aull},
    {"pngsuite/png/basn0g16.png", "p.png", PictureKind::Png, 9, 0, 0, "p.png", 0x47ab5845a625c0beull},
    {"pngsuite/png/basn0g16.png", "p.png", PictureKind::Gif, 1, 0, 0, "p.gif", 0xfe75c98d17e9fd54ull},
    {"ijg/monkey16.png", "p.png", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0xa5ada1c693f0c1c8ull},
    {"ijg/monkey16.png", "p.png", KeepFormat, 1, 0, 0, "p.png", 0xff1e52c29d5ba7f1ull},
    // A still GIF without transparency, and an animation carried over.
    {"gif-suite/static_nontransparent.gif", "p.gif", KeepFormat, 1, 0, 0, "p.gif", 0xab7315f53c1a020cull},
    {"gif-suite/static_nontransparent.gif", "p.gif", KeepFormat, 1, 4, 50, "p.gif", 0x1fd6786a9c67848eull},
    {"gif-suite/static_nontransparent.gif", "p.gif", PictureKind::Png, 0, 0, 0, "p.png", 0x63d5c02c04ba7523ull},
    {"gif-suite/static_nontransparent.gif", "p.gif", PictureKind::Png, 1, 0, 0, "p.png", 0x6324ad774b240845ull},
    {"gif-suite/static_nontransparent.gif", "p.gif", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0x28e5b1a2eb76504full},
    {"gif-suite/animated_loop.gif", "p.gif", KeepFormat, 1, 0, 0, "p.gif", 0x342864e0f19f1a72ull},
    {"gif-suite/animated_loop.gif", "p.gif", PictureKind::Png, 1, 0, 0, "p.png", 0x6324ad774b240845ull},
    // BMPs: 24-bit, and 32-bit with an alpha mask that is opaque everywhere.
    {"ijg/vgl_6434_0018a.bmp", "p.bmp", KeepFormat, 1, 0, 0, "p.bmp", 0x0a1b2defbaa48d0eull},
    {"ijg/vgl_6434_0018a.bmp", "p.bmp", KeepFormat, 1, 0, 37, "p.bmp", 0x422b9c21434a8c3eull},
    {"ijg/vgl_6434_0018a.bmp", "p.bmp", PictureKind::Png, 0, 0, 0, "p.png", 0xbaa6e31f08c5ebc3ull},
    {"ijg/vgl_6434_0018a.bmp", "p.bmp", PictureKind::Gif, 1, 0, 0, "p.gif", 0x3ba7001e0e5c25c7ull},
    {"ijg/vgl_6434_0018a.bmp", "p.bmp", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0x19822b85f1e16a84ull},
    {"pngsuite/bmp/basn2c08.bmp", "p.bmp", KeepFormat, 1, 0, 0, "p.bmp", 0xa55f56302bb9fa81ull},
    {"pngsuite/bmp/basn2c08.bmp", "p.bmp", PictureKind::Png, 0, 0, 0, "p.png", 0x574d6cf74fdfb58cull},
    {"pngsuite/bmp/basn2c08.bmp", "p.bmp", PictureKind::Png, 1, 0, 0, "p.png", 0x0faffaff25b206e6ull},
    {"pngsuite/bmp/basn2c08.bmp", "p.bmp", PictureKind::Gif, 1, 0, 0, "p.gif", 0x59f61887ba7b52faull},
    {"pngsuite/bmp/basn0g08.bmp", "p.bmp", KeepFormat, 1, 0, 50, "p.bmp", 0x4f10ddbe3f9ccc29ull},
    // Pictures with transparency into JPEG, which holds none: over white as always, and a
    // transparent animation carried over as it was.
    {"pngsuite/png/basn6a08.png", "p.png", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0x2c8beeed757ee42cull},
    {"pngsuite/png/basn4a08.png", "p.png", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0xe889b3039e5895a5ull},
    {"pngsuite/png/basn6a16.png", "p.png", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0x0e311a0db0e23b7aull},
    {"pngsuite/png/tbbn3p08.png", "p.png", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0xa06efabe892ecbc7ull},
    {"pngsuite/png/tbbn2c16.png", "p.png", PictureKind::Jpeg, 1, 0, 50, "p.jpg", 0xf66c0a632f1c332eull},
    {"pngsuite/png/tm3n3p02.png", "p.png", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0x37a33ebd0dcd3079ull},
    {"gif-suite/static_transparent.gif", "p.gif", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0x8f6e54c0407f8b2dull},
    {"gif-suite/animated_transparent_loop.gif", "p.gif", KeepFormat, 1, 0, 0, "p.gif", 0xe3f01d8348c00dd1ull},
    {"gif-suite/animated_transparent_loop.gif", "p.gif", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0x8f6e54c0407f8b2dull},
    // This one was pinned with the colours stored under its alpha; over white since.
    {"pngsuite/bmp/basn6a08.bmp", "p.bmp", PictureKind::Jpeg, 1, 0, 0, "p.jpg", 0xf0a0a7cd30b80443ull},
};
// clang-format on

}  // namespace

TEST(OpaquePins, EveryRouteWritesTheBytesItAlwaysHas) {
    for (const Pin& p : kPins) {
        const std::string what = std::string(p.corpus) + " target " + std::to_string(int(p.target)) + " png " +
                                 std::to_string(p.pngItem) + " gif " + std::to_string(p.gifItem) + " zoom " +
                                 std::to_string(p.zoom);
        TempFolder dir;
        const std::string path = Put(dir, p.corpus, p.name);
        std::string error;
        const ConvertResult r = ConvertFile(path, SettingsOf(p), error);
        ASSERT_TRUE(r == ConvertResult::Done || r == ConvertResult::Animated) << what << ": " << error;
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(Fnv(ReadFile(dir / p.output))));
        EXPECT_EQ(Fnv(ReadFile(dir / p.output)), p.hash) << what << " gives " << hex;
    }
}
