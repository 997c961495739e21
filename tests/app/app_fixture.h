#pragma once
// A temporary folder of test pictures, removed afterwards, and a small BMP maker.
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "image/bitmap.h"

namespace vorlix::testing {

class TempFolder {
public:
    TempFolder() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vorlix-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A w x h picture in layout whose pixel (x, y) has a colour from x and y; indexed layouts
// take a palette of their own, not a standard one.
inline Bitmap Pattern(int w, int h, PixelLayout layout) {
    Bitmap b;
    if (IsIndexed(layout)) {
        b.SetPixelLayout(layout);
        const int n = 1 << BitsPerPixel(layout);
        TPalette p;
        for (int i = 0; i < n; ++i) p.push_back(RGBColor(uint8_t(7 + i * 37), uint8_t(200 - i * 13), uint8_t(i * 91)));
        b.SetPaletteEntries(p);
        b.SetSize(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.SetPixelColor(x, y, p[size_t((x * 3 + y * 5) % n)]);
        return b;
    }
    b.SetPixelLayout(layout);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixelColor(x, y, RGBColor(uint8_t(x * 9), uint8_t(y * 17), uint8_t(x ^ y)));
    return b;
}

}  // namespace vorlix::testing
