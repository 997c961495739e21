#pragma once
// What the route tests share: corpus copies and small pictures written here.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/conversion_run.h"
#include "app/route_steps.h"
#include "gif/gif_image.h"
#include "image/bitmap.h"

namespace vorlix::testing {

inline std::string Corpus(const std::string& rel) { return std::string(VORLIX_CORPUS_DIR) + "/" + rel; }

// A corpus file copied into dir under name; returns the copy's path.
inline std::string Put(const TempFolder& dir, const std::string& corpusRel, const std::string& name) {
    std::string to = dir / name;
    std::filesystem::copy_file(Corpus(corpusRel), to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return to;
}

inline std::vector<std::string> FileNames(const TempFolder& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A w x h RGBA PNG written by libpng.
inline void WriteRgbaPng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        FAIL() << "libpng could not write " << path;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, &rgba[size_t(y) * size_t(w) * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// The settings of the table: exact PNG output, a high JPEG quality, 256 GIF colours.
inline ConversionSettings TableSettings(int32_t target) {
    ConversionSettings s;
    s.TargetFormat = target;
    s.JpegQuality = 90;
    s.PngDepthIndex = 0;
    s.GifColorIndex = 0;
    return s;
}

}  // namespace vorlix::testing
