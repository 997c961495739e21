#include "convert/memory_budget.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "codecs/sniff.h"
#include "convert/routes.h"
#include "pixels/big_endian.h"
#include "pixels/little_endian.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "platform/stream.h"

namespace vorlix {

TMemoryBudget::TReservation::~TReservation() {
    if (budget_) budget_->Release(bytes_);
}

TMemoryBudget::TReservation TMemoryBudget::Reserve(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return ticket == serving_ && (held_ == 0 || held_ + bytes <= limit_); });
    held_ += bytes;
    ++serving_;
    changed_.notify_all();  // the next request may fit as well
    return TReservation(this, bytes);
}

void TMemoryBudget::Release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

uint64_t DefaultMemoryBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t memory = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : uint64_t(4) << 30;
    std::ifstream group("/sys/fs/cgroup/memory.max");
    std::string allowed;
    if (group >> allowed && !allowed.empty() && allowed != "max") {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(allowed.c_str(), &end, 10);
        if (end && *end == '\0' && v > 0) memory = std::min<uint64_t>(memory, v);
    }
    return memory / 2;
}

namespace {

using Kind = PictureKind;

// Bytes per pixel a route holds at its peak, measured on every route with a margin: while
// the source is decoded and drawn (per source pixel; a PNG adds its decoded store), and
// while the target is made and encoded (per pixel of the resized picture).
constexpr double kLoadBytes = 4.5;
constexpr double kGifLoadBytes = 7.5;
double WriteBytes(Kind target) {
    switch (target) {
        case Kind::Jpeg: return 8.5;
        case Kind::Png: return 7.5;
        case Kind::Gif: return 8.5;
        default: return 6.5;
    }
}
constexpr double kMargin = 1.15;
constexpr uint64_t kBaseBytes = 16ull << 20;  // a file's buffers besides its pictures

// What the header tells: the picture's size, the bytes per source pixel while loading, and
// for an animation the bytes its frames hold (twice: the source and the copy carried over).
struct SourceShape {
    int64_t width = 0, height = 0;
    double loadBytes = kLoadBytes;
    // A photo turned upright by its EXIF orientation is held twice while it turns: the
    // working picture's bytes per pixel, doubled.
    double orientBytes = 0;
    uint64_t frameBytes = 0;
    bool animated = false;
};

bool ReadPngHeader(TStream& s, SourceShape& shape) {
    uint8_t b[26];
    if (s.Read(b, sizeof b) != sizeof b || b[0] != 0x89 || b[1] != 'P' || std::string(b + 12, b + 16) != "IHDR")
        return false;
    shape.width = BE32(b + 16);
    shape.height = BE32(b + 20);
    const int depth = b[24], colorType = b[25];
    const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    shape.loadBytes = kLoadBytes + std::max(1, channels * depth / 8);
    shape.orientBytes = 2 * 4;
    return true;
}

bool ReadBmpHeader(TStream& s, SourceShape& shape) {
    uint8_t b[26];
    if (s.Read(b, sizeof b) != sizeof b || b[0] != 'B' || b[1] != 'M') return false;
    if (LE32(b + 14) == 12) {
        shape.width = LE16(b + 18);
        shape.height = LE16(b + 20);
    } else {
        shape.width = static_cast<int32_t>(LE32(b + 18));
        shape.height = std::abs(int64_t(static_cast<int32_t>(LE32(b + 22))));
    }
    return shape.width > 0;
}

bool ReadJpegHeader(TStream& s, SourceShape& shape) {
    uint8_t b[9];
    if (s.Read(b, 2) != 2 || b[0] != 0xFF || b[1] != 0xD8) return false;
    for (int segments = 0; segments < 10000; ++segments) {
        if (s.Read(b, 2) != 2 || b[0] != 0xFF) return false;
        while (b[1] == 0xFF)  // fill bytes before a marker
            if (s.Read(b + 1, 1) != 1) return false;
        const uint8_t marker = b[1];
        if (s.Read(b + 2, 2) != 2) return false;
        const uint16_t length = BE16(b + 2);
        if (length < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (s.Read(b, 5) != 5) return false;
            shape.height = BE16(b + 1);
            shape.width = BE16(b + 3);
            shape.orientBytes = 2 * 3;
            return true;
        }
        s.Seek(length - 2, SeekOrigin::Current);
    }
    return false;
}

// Skips a chain of GIF sub-blocks; false at the end of the stream.
bool SkipSubBlocks(TStream& s) {
    for (;;) {
        uint8_t n;
        if (s.Read(&n, 1) != 1) return false;
        if (n == 0) return true;
        s.Seek(n, SeekOrigin::Current);
    }
}

// The screen from the header and every frame's size from a walk over the blocks, which
// skips the pixel data unread.
bool ReadGifHeader(TStream& s, SourceShape& shape) {
    uint8_t b[13];
    if (s.Read(b, sizeof b) != sizeof b || b[0] != 'G' || b[1] != 'I' || b[2] != 'F') return false;
    shape.width = LE16(b + 6);
    shape.height = LE16(b + 8);
    shape.loadBytes = kGifLoadBytes;
    if (b[10] & 0x80) s.Seek(3 * (2 << (b[10] & 7)), SeekOrigin::Current);
    int frames = 0;
    uint64_t frameBytes = 0;
    for (;;) {
        uint8_t block;
        if (s.Read(&block, 1) != 1 || block == 0x3B) break;
        if (block == 0x21) {
            if (s.Read(&block, 1) != 1 || !SkipSubBlocks(s)) break;
        } else if (block == 0x2C) {
            uint8_t d[10];
            if (s.Read(d, 9) != 9) break;
            ++frames;
            frameBytes += uint64_t(LE16(d + 4)) * LE16(d + 6);
            if (d[8] & 0x80) s.Seek(3 * (2 << (d[8] & 7)), SeekOrigin::Current);
            if (s.Read(d, 1) != 1 || !SkipSubBlocks(s)) break;
        } else {
            break;  // loading stops here too
        }
    }
    shape.animated = frames >= 2;
    if (shape.animated) shape.frameBytes = 2 * frameBytes;
    return true;
}

}  // namespace

uint64_t EstimateWorkingMemory(const std::string& path, const ConversionSettings& settings) {
    // The name picks the route (and so the target under keep), the first bytes the decoder.
    const Kind named = KindOfExtension(LowerExtension(path));
    if (named == Kind::None) return kBaseBytes;
    SourceShape shape;
    try {
        TFileStream s(path, FileMode::Read);
        const Kind sniffed = SniffKind(s);
        const Kind source = sniffed == Kind::None ? named : sniffed;
        const bool read = source == Kind::Png    ? ReadPngHeader(s, shape)
                          : source == Kind::Bmp  ? ReadBmpHeader(s, shape)
                          : source == Kind::Jpeg ? ReadJpegHeader(s, shape)
                                                 : ReadGifHeader(s, shape);
        if (!read) return kBaseBytes;
    } catch (const std::exception&) {
        return kBaseBytes;  // it fails on opening
    }
    // Past the pixel limit the decoder refuses the picture before holding it.
    if (shape.width <= 0 || shape.height <= 0 || shape.width > INT32_MAX || shape.height > INT32_MAX ||
        shape.width * shape.height > MaxPixels())
        return kBaseBytes;
    const int64_t pixels = shape.width * shape.height;
    const Kind target = settings.TargetFormat == ToJpeg  ? Kind::Jpeg
                        : settings.TargetFormat == ToPng ? Kind::Png
                        : settings.TargetFormat == ToGif ? Kind::Gif
                                                         : named;
    int64_t width = 0, height = 0;
    // An animation carried over as it is holds no working picture of its own.
    if (!(shape.animated && target == Kind::Gif)) {
        ResizedSize(static_cast<int>(shape.width), static_cast<int>(shape.height), settings, width, height);
    }
    // A resized picture past the limit is refused before it is made.
    const double resized =
        width > 0 && height > 0 && double(width) * double(height) <= double(MaxPixels()) ? double(width) * height : 0;
    const double load = double(pixels) * std::max(shape.loadBytes, settings.AutoOrient ? shape.orientBytes : 0.0);
    const double peak = std::max(load, resized * WriteBytes(target)) + double(shape.frameBytes);
    return kBaseBytes + static_cast<uint64_t>(peak * kMargin);
}

}  // namespace vorlix
