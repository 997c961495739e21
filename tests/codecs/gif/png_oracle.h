#pragma once
// The expected frames of the GIF suite are PNG files; libpng reads them (an independent
// reader, not our PNG codec), composited over white.
#include <png.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "pixels/bitmap.h"

namespace giftest {

struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, row after row
    vorlix::RGBColor At(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return vorlix::RGBColor(p[0], p[1], p[2]);
    }
};

inline bool ReadPngOverWhite(const std::string& path, RgbPicture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (size_t i = 0; i < static_cast<size_t>(out.width) * out.height; ++i) {
        const int a = rgba[4 * i + 3];
        for (int c = 0; c < 3; ++c)
            out.rgb[3 * i + c] = static_cast<uint8_t>((rgba[4 * i + c] * a + 255 * (255 - a) + 127) / 255);
    }
    return true;
}

// Number of pixels where the bitmap differs from the picture (sizes must match).
inline int CountDifferences(const vorlix::Bitmap& bmp, const RgbPicture& pic, std::string* first = nullptr) {
    if (bmp.Width() != pic.width || bmp.Height() != pic.height) return -1;
    int diff = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (!(bmp.PixelColor(x, y) == pic.At(x, y))) {
                if (diff == 0 && first) {
                    const auto a = bmp.PixelColor(x, y);
                    const auto b = pic.At(x, y);
                    // A stream, not a chain of string +: GCC 12 at -O3 warns falsely (-Wrestrict) inside the chain.
                    std::ostringstream text;
                    text << "(" << x << "," << y << ") ours " << int(a.r) << "," << int(a.g) << "," << int(a.b)
                         << " expected " << int(b.r) << "," << int(b.g) << "," << int(b.b);
                    *first = text.str();
                }
                ++diff;
            }
    return diff;
}

}  // namespace giftest
