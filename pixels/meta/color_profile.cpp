#include "pixels/meta/color_profile.h"

#include <lcms2.h>

#include <cstring>
#include <vector>

#include "pixels/meta/exif.h"

namespace vorlix {

namespace {

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile OpenProfile(const std::vector<uint8_t>& bytes) {
    Profile p(bytes.empty() ? nullptr : cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
    if (!p) throw EBadMetadata("Colour profile not readable");
    return p;
}

TProfileSpace SpaceOf(void* profile) {
    switch (cmsGetColorSpace(profile)) {
        case cmsSigRgbData: return TProfileSpace::Rgb;
        case cmsSigGrayData: return TProfileSpace::Gray;
        case cmsSigCmykData: return TProfileSpace::Cmyk;
        default: return TProfileSpace::Other;
    }
}

Transform ToSrgb(void* from, cmsUInt32Number inFormat, cmsUInt32Number outFormat, cmsUInt32Number flags) {
    Profile srgb(cmsCreate_sRGBProfile());
    Transform t(srgb ? cmsCreateTransform(from, inFormat, srgb.get(), outFormat, INTENT_PERCEPTUAL, flags) : nullptr);
    if (!t) throw EBadMetadata("Colour profile not usable");
    return t;
}

// A transform gives every pixel what its colour alone makes it, and a photograph has few
// colours for its pixels (two to four in a hundred are new): each colour goes through
// Little CMS once, kept in a direct-mapped table of colours already turned. The colours a
// row has not met before are gathered and turned in one call, with the same transform,
// so every pixel gets the very bytes the transform would have given it.
class TSeenColors {
public:
    TSeenColors(void* transform, int bytesPerPixel) : transform_(transform), step_(size_t(bytesPerPixel)) {}

    void ConvertRow(uint8_t* row, int width) {
        missed_.clear();
        for (int x = 0; x < width; ++x) {
            uint8_t* p = row + size_t(x) * step_;
            const uint32_t color = Color(p);
            const uint32_t slot = Slot(color);
            if (keys_[slot] == color) {
                const uint32_t v = values_[slot];
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
                p[2] = uint8_t(v >> 16);
            } else {
                missed_.push_back(x);
            }
        }
        if (missed_.empty()) return;
        gathered_.resize(missed_.size() * step_);
        for (size_t i = 0; i < missed_.size(); ++i)
            std::memcpy(&gathered_[i * step_], row + size_t(missed_[i]) * step_, step_);
        cmsDoTransform(transform_, gathered_.data(), gathered_.data(), cmsUInt32Number(missed_.size()));
        for (size_t i = 0; i < missed_.size(); ++i) {
            uint8_t* p = row + size_t(missed_[i]) * step_;
            const uint8_t* q = &gathered_[i * step_];
            const uint32_t color = Color(p);
            const uint32_t slot = Slot(color);
            keys_[slot] = color;
            values_[slot] = Color(q);
            std::memcpy(p, q, 3);  // an alpha byte came through as it was
        }
    }

private:
    static constexpr int kBits = 18;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;  // no colour of 24 bits
    static uint32_t Color(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
    static uint32_t Slot(uint32_t color) { return (color * 0x9E3779B1u) >> (32 - kBits); }

    void* transform_;
    size_t step_;
    std::vector<uint32_t> keys_ = std::vector<uint32_t>(size_t(1) << kBits, kNone);
    std::vector<uint32_t> values_ = std::vector<uint32_t>(size_t(1) << kBits, 0);
    std::vector<int> missed_;
    std::vector<uint8_t> gathered_;
};

}  // namespace

TProfileSpace CheckColorProfile(const std::vector<uint8_t>& profile) { return SpaceOf(OpenProfile(profile).get()); }

namespace {

// A picture with alpha or 16-bit samples: its colours turned, alpha as it was. Gray ones
// become colour ones (sRGB has no gray), 8 bits through a table of every level.
void ConvertKeptToSrgb(Bitmap& bitmap, void* from, bool gray) {
    const PixelLayout layout = bitmap.Layout();
    const bool alpha = HasAlpha(layout);
    const int w = bitmap.Width();
    if (!IsDeep(layout)) {
        bitmap.SetPixelLayout(PixelLayout::Bgra32);
        if (!gray) {
            Transform t = ToSrgb(from, TYPE_BGRA_8, TYPE_BGRA_8, cmsFLAGS_COPY_ALPHA);
            TSeenColors seen(t.get(), 4);
            for (int y = 0; y < bitmap.Height(); ++y) seen.ConvertRow(bitmap.Row(y), w);
            return;
        }
        Transform t = ToSrgb(from, TYPE_GRAY_8, TYPE_RGB_8, 0);
        uint8_t levels[256], table[256 * 3];
        for (int i = 0; i < 256; ++i) levels[i] = uint8_t(i);
        cmsDoTransform(t.get(), levels, table, 256);
        for (int y = 0; y < bitmap.Height(); ++y) {
            uint8_t* p = bitmap.Row(y);
            for (int x = 0; x < w; ++x, p += 4) {
                const uint8_t* c = table + 3 * p[1];
                p[0] = c[2];
                p[1] = c[1];
                p[2] = c[0];
            }
        }
        return;
    }
    bitmap.SetPixelLayout(alpha ? PixelLayout::Rgba64 : PixelLayout::Rgb48);
    const int step = alpha ? 4 : 3;
    if (!gray) {
        const cmsUInt32Number format = alpha ? TYPE_RGBA_16 : TYPE_RGB_16;
        Transform t = ToSrgb(from, format, format, alpha ? cmsFLAGS_COPY_ALPHA : 0);
        for (int y = 0; y < bitmap.Height(); ++y)
            cmsDoTransform(t.get(), bitmap.Row(y), bitmap.Row(y), cmsUInt32Number(w));
        return;
    }
    Transform t = ToSrgb(from, TYPE_GRAY_16, TYPE_RGB_16, 0);
    std::vector<uint16_t> levels(static_cast<size_t>(w)), colors(size_t(w) * 3);
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint16_t* p = reinterpret_cast<uint16_t*>(bitmap.Row(y));
        for (int x = 0; x < w; ++x) levels[size_t(x)] = p[step * x + 1];  // green, as at 8 bits
        cmsDoTransform(t.get(), levels.data(), colors.data(), cmsUInt32Number(w));
        for (int x = 0; x < w; ++x) std::memcpy(p + step * x, &colors[3 * size_t(x)], 6);
    }
}

}  // namespace

void ConvertToSrgb(Bitmap& bitmap, const std::vector<uint8_t>& profile) {
    Profile from = OpenProfile(profile);
    const TProfileSpace space = SpaceOf(from.get());
    if (space != TProfileSpace::Rgb && space != TProfileSpace::Gray)
        throw EBadMetadata("Colour profile of neither RGB nor gray colours");
    const bool gray = space == TProfileSpace::Gray;
    if (HasAlpha(bitmap.Layout()) || IsDeep(bitmap.Layout())) return ConvertKeptToSrgb(bitmap, from.get(), gray);
    if (IsIndexed(bitmap.Layout()) || gray) {
        // A gray profile speaks of one value per colour; a palette is turned as a list of
        // colours. Either way the colours go through a table of what each one becomes.
        if (!IsIndexed(bitmap.Layout())) bitmap.SetPixelLayout(PixelLayout::Bgr24);
        Transform t = ToSrgb(from.get(), gray ? TYPE_GRAY_8 : TYPE_RGB_8, TYPE_RGB_8, 0);
        if (IsIndexed(bitmap.Layout())) {
            TPalette palette = bitmap.Palette();
            std::vector<uint8_t> in, out(palette.size() * 3);
            for (const RGBColor& c : palette) {
                if (gray) in.push_back(c.r);
                else in.insert(in.end(), {c.r, c.g, c.b});
            }
            cmsDoTransform(t.get(), in.data(), out.data(), cmsUInt32Number(palette.size()));
            for (size_t i = 0; i < palette.size(); ++i)
                palette[i] = RGBColor(out[3 * i], out[3 * i + 1], out[3 * i + 2]);
            bitmap.SetPaletteEntries(palette);
            return;
        }
        uint8_t levels[256], table[256 * 3];
        for (int i = 0; i < 256; ++i) levels[i] = uint8_t(i);
        cmsDoTransform(t.get(), levels, table, 256);
        // Gray pictures drawn as colour pixels carry the level in every channel.
        for (int y = 0; y < bitmap.Height(); ++y) {
            uint8_t* p = bitmap.Row(y);
            for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
                const uint8_t* c = table + 3 * p[1];
                p[0] = c[2];
                p[1] = c[1];
                p[2] = c[0];
            }
        }
        return;
    }
    const int bits = bitmap.BitsPerPixel();
    if (bits != 24 && bits != 32) bitmap.SetPixelLayout(PixelLayout::Bgr24);
    const bool four = bitmap.BitsPerPixel() == 32;
    const cmsUInt32Number format = four ? TYPE_BGRA_8 : TYPE_BGR_8;
    Transform t = ToSrgb(from.get(), format, format, four ? cmsFLAGS_COPY_ALPHA : 0);
    TSeenColors seen(t.get(), four ? 4 : 3);
    for (int y = 0; y < bitmap.Height(); ++y) seen.ConvertRow(bitmap.Row(y), bitmap.Width());
}

TCmykToSrgb::TCmykToSrgb(const std::vector<uint8_t>& profile, bool inverted) {
    Profile from = OpenProfile(profile);
    if (SpaceOf(from.get()) != TProfileSpace::Cmyk) throw EBadMetadata("Colour profile not for CMYK");
    transform_ = ToSrgb(from.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, TYPE_BGR_8, 0).release();
}

TCmykToSrgb::~TCmykToSrgb() {
    if (transform_) cmsDeleteTransform(transform_);
}

void TCmykToSrgb::Convert(const uint8_t* cmyk, uint8_t* bgr, int pixels) const {
    cmsDoTransform(transform_, cmyk, bgr, cmsUInt32Number(pixels));
}

}  // namespace vorlix
