/*
 * Turns a picture file into a plain RgbImage so that tests can measure it pixel by pixel with
 * Compare or count its colours. DecodeAny chooses by extension: PNG and GIF go through their
 * libraries, while the rest go through a command whose output ReadPpmFrom parses. A file that
 * cannot be opened gives an empty RgbImage instead of an exception, and Compare answers an empty
 * picture with its huge starting values. The optional facts structures carry what the pixels no
 * longer show, such as palettes and frame delays.
 */
#pragma once
// Independent decoders for the route tests: libpng and giflib in-process, djpeg and
// Pillow as programs. Every picture comes back as 8-bit RGB, transparency over white.
#include <gif_lib.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlix::testing {

// A 0 x 0 picture stands for a failed decode, so look at Empty() before calling At, which checks
// no bounds. With width 4, At(1, 2) points to byte (2 * 4 + 1) * 3 = 27.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top-down, 3 bytes a pixel
    const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    uint8_t* At(int x, int y) { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    bool Empty() const { return width == 0 || height == 0; }
};

inline uint32_t PackRgb(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

inline std::set<uint32_t> ColorsUsed(const RgbImage& img) {
    std::set<uint32_t> used;
    // Testing i + 2 instead of size() - 2 keeps the unsigned bound from wrapping on an empty
    // picture.
    for (size_t i = 0; i + 2 < img.rgb.size(); i += 3) used.insert(PackRgb(&img.rgb[i]));
    return used;
}

// The mean and the largest difference of two pictures of one size, over every channel.
struct Difference {
    // Start values beyond any real result, since channels differ by at most 255: pictures that
    // could not be compared then fail an ordinary upper limit.
    double mean = 1e9;
    int max = 1 << 30;
};
inline Difference Compare(const RgbImage& a, const RgbImage& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return d;
    double sum = 0;
    d.max = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const int e = std::abs(int(a.rgb[i]) - int(b.rgb[i]));
        sum += e;
        if (e > d.max) d.max = e;
    }
    // The mean is per channel byte, not per pixel: two pixels that differ by 6 in a single channel
    // give 6 / 6 = 1, with max 6.
    d.mean = sum / double(a.rgb.size());
    return d;
}

// ---------------------------------------------------------------- PNG by libpng

struct PngFacts {
    int colorType = -1, bitDepth = 0;
    std::vector<uint32_t> palette;  // PLTE entries as 0xRRGGBB
};

// The alpha mixing of our drawing, so partly transparent pixels agree to the level.
inline uint8_t OverWhite(int s, int a) { return uint8_t((s * a + 255 * (255 - a) + 255) / 256); }

inline RgbImage DecodePng(const std::string& path, PngFacts* facts = nullptr) {
    RgbImage img;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return img;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Both vectors are constructed before setjmp, so a libpng error jumping back there skips no
    // constructor or destructor of theirs.
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return RgbImage{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    if (facts) {
        // Taken before the transformations below are set up, so a palette file is still reported
        // as one, with its stored bit depth.
        facts->colorType = png_get_color_type(png, info);
        facts->bitDepth = png_get_bit_depth(png, info);
        png_colorp plte = nullptr;
        int n = 0;
        if (png_get_PLTE(png, info, &plte, &n))
            for (int i = 0; i < n; ++i)
                facts->palette.push_back((uint32_t(plte[i].red) << 16) | (uint32_t(plte[i].green) << 8) | plte[i].blue);
    }
    // Our drawing shows a picture through its gAMA chunk (gray with alpha excepted): the
    // same table here, 1 / (gamma x 2.2) with halves to even.
    uint8_t gamma[256];
    for (int i = 0; i < 256; ++i) gamma[i] = uint8_t(i);
    png_fixed_point g = 0;
    if (png_get_gAMA_fixed(png, info, &g) && g > 0 && png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY_ALPHA) {
        const long double e = 1.0L / ((long double)g / 100000.0L * 2.2L);
        // A gAMA of 100000 gives the exponent 1 / 2.2, which lifts level 64 to 136; 45455 gives
        // nearly 1 and changes nothing. Level 0 keeps its identity entry.
        for (int i = 1; i < 256; ++i) gamma[i] = uint8_t(std::nearbyint(std::pow((long double)i / 255.0L, e) * 255.0L));
    }
    // Together these bring each colour type to four 8-bit channels, which the w * h * 4 buffer
    // relies on. Added alpha is 0xFF, so pictures without transparency stay opaque.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int w = int(png_get_image_width(png, info)), h = int(png_get_image_height(png, info));
    rgba.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) rows.push_back(&rgba[size_t(y) * size_t(w) * 4]);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    img.width = w;
    img.height = h;
    img.rgb.resize(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        const uint8_t a = rgba[i * 4 + 3];
        // Gamma applies to the colour before mixing, never to alpha. At alpha 255 OverWhite
        // returns the level itself, and at alpha 0 it gives 255; black at alpha 128 becomes 127.
        for (int c = 0; c < 3; ++c) img.rgb[i * 3 + c] = OverWhite(gamma[rgba[i * 4 + c]], a);
    }
    return img;
}

// ---------------------------------------------------------------- GIF by giflib

struct GifFacts {
    int screenWidth = 0, screenHeight = 0, frames = 0;
    std::vector<int> delays, disposals;
    int loopCount = -1;  // -1: no NETSCAPE2.0 block
    std::vector<uint32_t> firstPalette;
};

// Frame 0 on a white screen of the logical size (transparent pixels stay white).
inline RgbImage DecodeGif(const std::string& path, GifFacts* facts = nullptr) {
    RgbImage img;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    if (!gif) return img;
    // A file that breaks off partway counts as undecodable, even if some frames were read.
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        DGifCloseFile(gif, &err);
        return img;
    }
    if (facts) {
        facts->screenWidth = gif->SWidth;
        facts->screenHeight = gif->SHeight;
        facts->frames = gif->ImageCount;
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock gcb{};
            gcb.DelayTime = -1;
            DGifSavedExtensionToGCB(gif, i, &gcb);
            facts->delays.push_back(gcb.DelayTime);
            facts->disposals.push_back(gcb.DisposalMode);
            const SavedImage& s = gif->SavedImages[i];
            for (int e = 0; e + 1 < s.ExtensionBlockCount; ++e) {
                const ExtensionBlock& b = s.ExtensionBlocks[e];
                if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                    std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
                    const ExtensionBlock& d = s.ExtensionBlocks[e + 1];
                    // The count sits in the sub-block after the name, low byte first behind an id
                    // byte: bytes 1, 5, 1 give 5 + 256 = 261.
                    if (d.ByteCount >= 3) facts->loopCount = d.Bytes[1] | (d.Bytes[2] << 8);
                }
            }
        }
    }
    const SavedImage& frame = gif->SavedImages[0];
    // A frame's own colour map takes precedence over the screen's. With neither, the picture stays
    // white.
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (facts && map)
        for (int i = 0; i < map->ColorCount; ++i)
            facts->firstPalette.push_back((uint32_t(map->Colors[i].Red) << 16) | (uint32_t(map->Colors[i].Green) << 8) |
                                          map->Colors[i].Blue);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &gcb);
    img.width = gif->SWidth;
    img.height = gif->SHeight;
    img.rgb.assign(size_t(img.width) * size_t(img.height) * 3, 255);
    const GifImageDesc& d = frame.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) {
            const int sx = d.Left + x, sy = d.Top + y;
            // Frames may reach past the logical screen; the overhang is dropped, as writing it
            // would run off the row or the buffer.
            if (sx >= img.width || sy >= img.height) continue;
            const int k = frame.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
            if (k == gcb.TransparentColor || !map || k >= map->ColorCount) continue;
            uint8_t* p = img.At(sx, sy);
            p[0] = map->Colors[k].Red;
            p[1] = map->Colors[k].Green;
            p[2] = map->Colors[k].Blue;
        }
    DGifCloseFile(gif, &err);
    return img;
}

// ---------------------------------------------------------------- programs

inline std::string Quoted(const std::string& s) {
    // A quote inside closes the string, adds an escaped quote and opens it again: a'b becomes
    // 'a'\''b'.
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A binary PPM (P6, maxval 255) from a command's standard output.
inline RgbImage ReadPpmFrom(const std::string& command) {
    RgbImage img;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return img;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    pclose(p);
    size_t at = 0;
    auto token = [&]() {
        while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else ++at;
        }
        std::string t;
        while (at < bytes.size() && !std::isspace(bytes[at])) t += char(bytes[at++]);
        return t;
    };
    if (token() != "P6") return img;
    // Each call consumes one token, so the order of these declarations must follow the header:
    // width, height, maxval.
    const int w = std::atoi(token().c_str()), h = std::atoi(token().c_str()), maxval = std::atoi(token().c_str());
    // Steps over exactly one whitespace byte. Skipping more could eat pixels whose values look
    // like whitespace. After "P6 2 1 255\n" the pixels start at byte 11.
    ++at;
    if (maxval != 255 || w <= 0 || h <= 0 || bytes.size() - at < size_t(w) * size_t(h) * 3) return img;
    img.width = w;
    img.height = h;
    img.rgb.assign(bytes.begin() + long(at), bytes.begin() + long(at + size_t(w) * size_t(h) * 3));
    return img;
}

inline RgbImage DecodeJpeg(const std::string& path) {
    return ReadPpmFrom("djpeg -ppm " + Quoted(path) + " 2>/dev/null");
}

// Any picture Pillow reads, as RGB (a BMP's alpha bits are not a picture's transparency).
inline RgbImage DecodeWithPillow(const std::string& path) {
    // The path travels as an argument, not inside the script, so quotes in a file name cannot
    // break the Python code.
    return ReadPpmFrom(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "im = Image.open(sys.argv[1]).convert('RGB'); sys.stdout.buffer.write(b'P6 %d %d 255\\n' % im.size); "
        "sys.stdout.buffer.write(im.tobytes())\" " +
        Quoted(path) + " 2>/dev/null");
}

// The file decoded by the oracle for its extension (in any letter case).
inline RgbImage DecodeAny(const std::string& path) {
    // Without a dot, rfind gives npos and npos + 1 is 0, so the whole path becomes the extension
    // and normally falls through to Pillow.
    std::string ext = path.substr(path.rfind('.') + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") return DecodePng(path);
    if (ext == "gif") return DecodeGif(path);
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return DecodeJpeg(path);
    return DecodeWithPillow(path);
}

}  // namespace vorlix::testing
