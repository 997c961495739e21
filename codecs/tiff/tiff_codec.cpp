#include "codecs/tiff/tiff_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "codecs/encoded_file.h"
#include "codecs/library_rows.h"
#include "codecs/tiff/tiff_exif.h"
#include "pixels/color.h"
#include "pixels/meta/color_profile.h"
#include "pixels/meta/exif.h"

namespace vorlix {

namespace {

// libtiff reads through these from the stream, the file's first byte at the stream's
// position when it was handed over; it writes through them into memory.
struct Handle {
    TStream* stream = nullptr;
    int64_t base = 0;
    std::string error;  // libtiff's first error, in its words
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
    if (size <= 0) return 0;
    return static_cast<tmsize_t>(static_cast<Handle*>(h)->stream->Read(buffer, static_cast<size_t>(size)));
}

tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size) {
    if (size <= 0) return 0;
    try {
        static_cast<Handle*>(h)->stream->Write(buffer, static_cast<size_t>(size));
    } catch (const Exception&) {
        return 0;
    }
    return size;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    Handle& handle = *static_cast<Handle*>(h);
    const int64_t signedOffset = static_cast<int64_t>(offset);
    switch (whence) {
        case SEEK_SET:
            return static_cast<toff_t>(handle.stream->Seek(handle.base + signedOffset, SeekOrigin::Begin) -
                                       handle.base);
        case SEEK_CUR: return static_cast<toff_t>(handle.stream->Seek(signedOffset, SeekOrigin::Current) - handle.base);
        case SEEK_END: return static_cast<toff_t>(handle.stream->Seek(signedOffset, SeekOrigin::End) - handle.base);
        default: return static_cast<toff_t>(-1);
    }
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t h) {
    Handle& handle = *static_cast<Handle*>(h);
    return static_cast<toff_t>(handle.stream->Size() - handle.base);
}

int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    Handle& handle = *static_cast<Handle*>(user);
    if (handle.error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        handle.error = (module && *module ? std::string(module) + ": " : std::string()) + text;
    }
    return 1;  // handled: nothing reaches libtiff's own handler, which prints
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// No allocation of libtiff's own above this, whatever a directory claims.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t(256) << 20;

using TiffPtr = TLibraryPtr<TIFF, TIFFClose>;

TiffPtr Open(Handle& handle, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw EOutOfMemory();
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &handle);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &handle);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    TIFF* tif = TIFFClientOpenExt("TIFF", mode, &handle, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                  UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return TiffPtr(tif);
}

[[noreturn]] void Raise(const Handle& handle, const char* what) {
    throw ETiff("TIFF error: " + (handle.error.empty() ? std::string(what) : handle.error));
}

struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t extraCount = 0, inkset = INKSET_CMYK, sampleFormat = SAMPLEFORMAT_UINT;
    bool associatedAlpha = false;  // the first extra sample is alpha premultiplied into the colours
    bool tiled = false;
};

Layout ReadLayout(TIFF* tif) {
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.inkset);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &l.extraCount, &kinds);
    l.associatedAlpha = l.extraCount > 0 && kinds && kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    l.tiled = TIFFIsTiled(tif) != 0;
    return l;
}

// What a page's samples are read as: indexes of a palette (palette and gray pictures of
// one sample), CMYK samples for a profile, RGB or gray samples of 8 or 16 bits with or
// without alpha as they are stored, or RGBA through libtiff's general reader.
enum class ReadAs { Indexes, Cmyk, Samples, Rgba };

bool FloatSamples(const Layout& l) { return l.sampleFormat == SAMPLEFORMAT_IEEEFP; }

// RGB or gray samples with at most alpha beside them, at a depth the sample reader takes
// (8 or 16 bits, or floating point of 16, 32 or 64).
bool PlainSamples(const Layout& l) {
    const int colours = l.photometric == PHOTOMETRIC_RGB ? 3 : l.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    const bool depth = FloatSamples(l) ? l.bits == 16 || l.bits == 32 || l.bits == 64 : l.bits == 8 || l.bits == 16;
    return colours && depth && l.extraCount <= 1 && l.samples == colours + l.extraCount;
}

// Such samples in strips of one plane each: read plane by plane and put together, at
// their own depth.
bool PlanesOfSamples(const Layout& l) { return l.planar == PLANARCONFIG_SEPARATE && !l.tiled && PlainSamples(l); }

// libtiff's readers take every sample for an unsigned integer: a page of signed or complex
// samples would come out as noise, and one of floating-point samples is read here only as
// interleaved RGB or gray samples of 16, 32 or 64 bits.
void RequireReadableSamples(const Layout& l) {
    const char* refused = nullptr;
    if (l.sampleFormat == SAMPLEFORMAT_INT) refused = "pages of signed samples are not read";
    else if (l.sampleFormat == SAMPLEFORMAT_COMPLEXINT || l.sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP)
        refused = "pages of complex samples are not read";
    else if (FloatSamples(l) && !(PlainSamples(l) && (l.planar == PLANARCONFIG_CONTIG || PlanesOfSamples(l))))
        refused = "floating-point samples are read only as RGB or gray in one plane, 16, 32 or 64 bits each";
    if (refused) throw ETiff(std::string("TIFF error: ") + refused, ErrorKind::Unsupported);
}

ReadAs ReadAsFor(const Layout& l, bool hasProfile, bool keepDepth) {
    if (FloatSamples(l)) return ReadAs::Samples;
    if (l.planar != PLANARCONFIG_CONTIG) return PlanesOfSamples(l) ? ReadAs::Samples : ReadAs::Rgba;
    const bool oneSample = l.samples == 1 && l.extraCount == 0;
    const bool gray = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    if (oneSample && l.photometric == PHOTOMETRIC_PALETTE && l.bits <= 8) return ReadAs::Indexes;
    // 16-bit gray kept at 16 bits is read as samples.
    if (oneSample && gray && (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8 || (l.bits == 16 && !keepDepth)))
        return ReadAs::Indexes;
    if (hasProfile && l.photometric == PHOTOMETRIC_SEPARATED && l.inkset == INKSET_CMYK && l.bits == 8 &&
        l.samples == 4 && l.extraCount == 0)
        return ReadAs::Cmyk;
    const int colours = l.photometric == PHOTOMETRIC_RGB ? 3 : l.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
    if (colours && (l.bits == 8 || l.bits == 16) && l.extraCount <= 1 && l.samples == colours + l.extraCount)
        return ReadAs::Samples;
    return ReadAs::Rgba;
}

// A tile a writer may make for any picture: 1024 x 1024 pixels of four 32-bit samples.
constexpr uint64_t kMaxTileBytes = uint64_t(16) << 20;

// The page's stored rows, one after another, each as libtiff's scanline holds it; strips
// and tiles alike. Calls row(y, bytes) for each row.
template <class Row>
void ReadStoredRows(TIFF* tif, const Layout& l, Handle& handle, Row row) {
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    if (lineBytes <= 0) Raise(handle, "the rows have no size");
    if (l.planar == PLANARCONFIG_SEPARATE) {
        // A band of each plane's strip at a time (lineBytes is one plane's row), its
        // samples put together as a page of one plane holds them.
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        const uint32_t band = std::clamp<uint32_t>(rowsPerStrip, 1, l.height);
        const size_t sampleBytes = l.bits / 8u, samples = l.samples;
        std::vector<uint8_t> planes(size_t(lineBytes) * band * samples), line(size_t(lineBytes) * samples);
        for (uint32_t top = 0; top < l.height; top += band) {
            const uint32_t rows = std::min(band, l.height - top);
            const tmsize_t want = lineBytes * tmsize_t(rows);
            for (uint16_t p = 0; p < l.samples; ++p)
                if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, p), planes.data() + size_t(want) * p, want) <
                    want)
                    Raise(handle, "a strip cannot be read");
            for (uint32_t r = 0; r < rows; ++r) {
                for (size_t p = 0; p < samples; ++p) {
                    const uint8_t* in = planes.data() + size_t(want) * p + size_t(lineBytes) * r;
                    for (size_t x = 0; x < l.width; ++x)
                        std::memcpy(line.data() + (x * samples + p) * sampleBytes, in + x * sampleBytes, sampleBytes);
                }
                row(top + r, line.data());
            }
        }
        return;
    }
    if (!l.tiled) {
        std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
        for (uint32_t y = 0; y < l.height; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0) Raise(handle, "a row cannot be read");
            row(y, line.data());
        }
        return;
    }
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileBytes = TIFFTileSize(tif), tileRowBytes = TIFFTileRowSize(tif);
    if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 || tileRowBytes <= 0)
        Raise(handle, "the tiles have no size");
    // Tiles may be larger than the picture, as writers round them up, but the claim is the
    // file's: a tile of more bytes than the whole page (and than a generous tile) is refused
    // before its memory is made, and of a tile only the rows inside the page are decoded.
    const uint64_t pageBytes = uint64_t(lineBytes) * l.height;
    if (uint64_t(tileBytes) > std::max<uint64_t>(kMaxTileBytes, 4 * pageBytes))
        throw ETiff("TIFF error: the tiles (" + std::to_string(tileWidth) + " x " + std::to_string(tileHeight) +
                    ") are far larger than the picture");
    const uint32_t bandRows = std::min(tileHeight, l.height);
    const size_t bitsPerPixel = size_t(l.bits) * l.samples;
    std::vector<uint8_t> tile(static_cast<size_t>(tileRowBytes) * bandRows);
    // One band of tiles at a time, as full rows.
    std::vector<uint8_t> band(static_cast<size_t>(lineBytes) * bandRows);
    for (uint32_t top = 0; top < l.height; top += tileHeight) {
        const uint32_t rows = std::min(tileHeight, l.height - top);
        for (uint32_t left = 0; left < l.width; left += tileWidth) {
            const tmsize_t want = tileRowBytes * tmsize_t(rows);
            if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, 0), tile.data(), want) < want)
                Raise(handle, "a tile cannot be read");
            const size_t startBit = size_t(left) * bitsPerPixel;
            const size_t copyBits = size_t(std::min(tileWidth, l.width - left)) * bitsPerPixel;
            // Tiles start on a byte in every layout read this way (whole-byte samples, or
            // tile widths that are multiples of 16).
            for (uint32_t r = 0; r < rows; ++r)
                std::memcpy(band.data() + size_t(lineBytes) * r + startBit / 8, tile.data() + size_t(tileRowBytes) * r,
                            (copyBits + 7) / 8);
        }
        for (uint32_t r = 0; r < rows; ++r) row(top + r, band.data() + size_t(lineBytes) * r);
    }
}

TPalette GrayPalette(int entries, bool whiteIsZero) {
    TPalette palette(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * 255 / (entries - 1));
        const uint8_t g = whiteIsZero ? uint8_t(255 - v) : v;
        palette[size_t(i)] = RGBColor{g, g, g};
    }
    return palette;
}

TPalette ColorMap(TIFF* tif, int entries, Handle& handle) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) Raise(handle, "a palette picture without a colour map");
    // Colour maps are 16 bits a sample; some writers put 8-bit values there.
    bool eightBit = true;
    for (int i = 0; i < entries; ++i)
        if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
    const int shift = eightBit ? 0 : 8;
    TPalette palette(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        palette[size_t(i)] = RGBColor{uint8_t(r[i] >> shift), uint8_t(g[i] >> shift), uint8_t(b[i] >> shift)};
    return palette;
}

// Palette and gray pages as palette pictures: 1 and 4 bits a sample as they are stored
// (rows of packed indexes, high bits first, as a Bitmap holds them), 2, 3, 5, 6 and 7 bits
// spread to a byte, 16-bit gray cut to its high byte, 2-bit gray spread over the 8-bit ramp.
Bitmap ReadIndexes(TIFF* tif, const Layout& l, Handle& handle) {
    const bool gray = l.photometric != PHOTOMETRIC_PALETTE;
    const bool packed = l.bits == 1 || l.bits == 4;
    Bitmap working;
    working.SetPixelLayout(l.bits == 1   ? PixelLayout::Indexed1
                           : l.bits == 4 ? PixelLayout::Indexed4
                                         : PixelLayout::Indexed8);
    const int entries = packed || !gray ? 1 << l.bits : 256;
    working.SetPaletteEntries(gray ? GrayPalette(entries, l.photometric == PHOTOMETRIC_MINISWHITE)
                                   : ColorMap(tif, 1 << l.bits, handle));
    working.SetSize(static_cast<int>(l.width), static_cast<int>(l.height));
    const size_t packedBytes = (size_t(l.width) * l.bits + 7) / 8;
    const unsigned spread = gray ? 85 : 1;  // 2-bit gray onto the 8-bit ramp
    ReadStoredRows(tif, l, handle, [&](uint32_t y, const uint8_t* line) {
        uint8_t* out = working.Row(static_cast<int>(y));
        if (packed || l.bits == 8) {
            std::memcpy(out, line, packedBytes);
        } else if (l.bits == 16) {
            // Samples in the machine's order, as libtiff gives them.
            for (uint32_t x = 0; x < l.width; ++x) {
                uint16_t v;
                std::memcpy(&v, line + 2 * x, 2);
                out[x] = static_cast<uint8_t>(v >> 8);
            }
        } else {
            // 2, 3, 5, 6 or 7 bits an index, high bits first, across the bytes.
            const unsigned mask = (1u << l.bits) - 1;
            for (uint32_t x = 0; x < l.width; ++x) {
                const size_t bit = size_t(x) * l.bits;
                const unsigned pair =
                    unsigned(line[bit / 8]) << 8 | (bit / 8 + 1 < packedBytes ? line[bit / 8 + 1] : 0);
                out[x] = static_cast<uint8_t>(((pair >> (16 - l.bits - bit % 8)) & mask) * spread);
            }
        }
    });
    return working;
}

Bitmap NewBgr24(const Layout& l) {
    Bitmap working;
    working.SetPixelLayout(PixelLayout::Bgr24);
    working.SetSize(static_cast<int>(l.width), static_cast<int>(l.height));
    return working;
}

Bitmap ReadCmyk(TIFF* tif, const Layout& l, Handle& handle, const std::vector<uint8_t>& profile) {
    const TCmykToSrgb transform(profile, false);  // TIFF's 0 is no ink
    Bitmap working = NewBgr24(l);
    ReadStoredRows(tif, l, handle, [&](uint32_t y, const uint8_t* line) {
        transform.Convert(line, working.Row(static_cast<int>(y)), static_cast<int>(l.width));
    });
    return working;
}

// A half-precision float's value.
float HalfValue(uint16_t h) {
    const int exponent = (h >> 10) & 31, fraction = h & 1023;
    const float magnitude = exponent == 0    ? std::ldexp(float(fraction), -24)
                            : exponent == 31 ? (fraction ? NAN : INFINITY)
                                             : std::ldexp(float(fraction | 1024), exponent - 25);
    return (h & 0x8000) ? -magnitude : magnitude;
}

// A floating-point sample's 0 to 1, clamped, as 16 bits (what is not a number as 0).
uint32_t FloatTo16(double v) {
    if (!(v > 0)) return 0;
    return v >= 1 ? 65535u : uint32_t(std::lround(v * 65535));
}

// RGB and gray pages of 8 or 16 bits (or of floating-point samples, read as 16 bits from
// 0 to 1), with or without alpha, from their stored samples: into the layout that holds
// what the page has where the options keep it (alpha, 16 bits), otherwise over white and
// at 8 bits. Alpha premultiplied into the colours is taken out.
Bitmap ReadSamples(TIFF* tif, const Layout& l, Handle& handle, const TDecodeOptions& options) {
    const bool gray = l.photometric == PHOTOMETRIC_MINISBLACK;
    const bool alpha = l.extraCount == 1;
    const bool floats = FloatSamples(l), wide = l.bits != 8;
    const bool keepAlpha = alpha && options.KeepAlpha, deep = wide && options.KeepDepth;
    const PixelLayout layout = gray ? (deep ? (keepAlpha ? PixelLayout::GrayAlpha32 : PixelLayout::Gray16)
                                            : (keepAlpha ? PixelLayout::GrayAlpha16 : PixelLayout::Indexed8))
                                    : (deep ? (keepAlpha ? PixelLayout::Rgba64 : PixelLayout::Rgb48)
                                            : (keepAlpha ? PixelLayout::Bgra32 : PixelLayout::Bgr24));
    Bitmap working;
    working.SetPixelLayout(layout);
    if (layout == PixelLayout::Indexed8) working.SetPaletteEntries(GrayPalette(256, false));
    working.SetSize(static_cast<int>(l.width), static_cast<int>(l.height));
    const int samples = l.samples, colours = gray ? 1 : 3;
    const uint32_t top = wide ? 65535 : 255;
    const size_t sampleBytes = l.bits / 8u;
    const int outSamples = colours + (keepAlpha ? 1 : 0);
    std::vector<uint32_t> px(4);
    ReadStoredRows(tif, l, handle, [&](uint32_t y, const uint8_t* line) {
        uint8_t* out8 = working.Row(static_cast<int>(y));
        uint16_t* out16 = reinterpret_cast<uint16_t*>(out8);
        if (layout == PixelLayout::Bgr24 && !wide && !alpha) {
            // The common page, a plain photograph: its samples change places, nothing more.
            for (uint32_t x = 0; x < l.width; ++x, line += 3, out8 += 3) {
                out8[0] = line[2];
                out8[1] = line[1];
                out8[2] = line[0];
            }
            return;
        }
        for (uint32_t x = 0; x < l.width; ++x) {
            // The pixel's samples at their own depth, machine order as libtiff gives them.
            for (int c = 0; c < samples; ++c) {
                const uint8_t* at = line + (size_t(x) * samples + c) * sampleBytes;
                if (l.bits == 8) {
                    px[size_t(c)] = *at;
                } else if (l.bits == 16) {
                    uint16_t v;
                    std::memcpy(&v, at, 2);
                    px[size_t(c)] = floats ? FloatTo16(HalfValue(v)) : v;
                } else if (l.bits == 32) {
                    float v;
                    std::memcpy(&v, at, 4);
                    px[size_t(c)] = FloatTo16(v);
                } else {
                    double v;
                    std::memcpy(&v, at, 8);
                    px[size_t(c)] = FloatTo16(v);
                }
            }
            const uint32_t a = alpha ? px[size_t(colours)] : top;
            for (int c = 0; c < colours; ++c) {
                uint32_t v = px[size_t(c)];
                if (alpha && l.associatedAlpha) v = StraightSample(v, a, top);
                // Without alpha kept, over white.
                if (alpha && !keepAlpha) v = (v * a + top * (top - a) + top / 2) / top;
                px[size_t(c)] = v;
            }
            px[size_t(colours)] = a;
            if (deep) {
                for (int c = 0; c < outSamples; ++c) out16[size_t(x) * outSamples + c] = uint16_t(px[size_t(c)]);
                continue;
            }
            auto byte = [&](uint32_t v) { return uint8_t(wide ? (v * 255 + 32767) / 65535 : v); };
            if (gray) {
                for (int c = 0; c < outSamples; ++c) out8[size_t(x) * outSamples + c] = byte(px[size_t(c)]);
            } else {
                // B, G, R (, A).
                uint8_t* p = out8 + size_t(x) * outSamples;
                p[0] = byte(px[2]);
                p[1] = byte(px[1]);
                p[2] = byte(px[0]);
                if (keepAlpha) p[3] = byte(px[3]);
            }
        }
    });
    return working;
}

// The orientation libtiff's general reader is asked for so that it turns nothing: the
// rows come as stored, and the page's orientation is applied as an EXIF one is.
uint16_t StoredOrder(uint16_t orientation) {
    switch (orientation) {
        case ORIENTATION_TOPRIGHT:
        case ORIENTATION_RIGHTTOP: return ORIENTATION_TOPRIGHT;
        case ORIENTATION_BOTRIGHT:
        case ORIENTATION_RIGHTBOT: return ORIENTATION_BOTRIGHT;
        case ORIENTATION_BOTLEFT:
        case ORIENTATION_LEFTBOT: return ORIENTATION_BOTLEFT;
        default: return ORIENTATION_TOPLEFT;
    }
}

// Every other layout through libtiff's reader, which gives premultiplied RGBA: over white
// each sample gains what the alpha leaves of white.
Bitmap ReadRgba(TIFF* tif, const Layout& l, Handle& handle, uint16_t orientation) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) throw ETiff(std::string("TIFF error: ") + message);
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif, 1, message)) throw ETiff(std::string("TIFF error: ") + message);
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    image.req_orientation = StoredOrder(orientation);
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(l.width) * l.height);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    if (!TIFFRGBAImageGet(&image, raster.data(), l.width, l.height)) Raise(handle, "the picture cannot be read");
    Bitmap working = NewBgr24(l);
    for (uint32_t y = 0; y < l.height; ++y) {
        const uint32_t* in = raster.data() + size_t(y) * l.width;
        uint8_t* out = working.Row(static_cast<int>(y));
        for (uint32_t x = 0; x < l.width; ++x, out += 3) {
            const uint32_t p = in[x];
            const unsigned lift = 255u - TIFFGetA(p);
            out[0] = static_cast<uint8_t>(std::min(255u, TIFFGetB(p) + lift));
            out[1] = static_cast<uint8_t>(std::min(255u, TIFFGetG(p) + lift));
            out[2] = static_cast<uint8_t>(std::min(255u, TIFFGetR(p) + lift));
        }
    }
    return working;
}

std::vector<uint8_t> ByteField(TIFF* tif, uint32_t tag) {
    uint32_t count = 0;
    const uint8_t* data = nullptr;
    if (!TIFFGetField(tif, tag, &count, &data) || !data) return {};
    return {data, data + count};
}

bool IsTiffHeader(const uint8_t* b, size_t n) {
    if (n < 4) return false;
    const bool little = b[0] == 'I' && b[1] == 'I' && b[3] == 0 && (b[2] == 42 || b[2] == 43);
    const bool big = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
    return little || big;
}

// A gray ramp of every value the indexes reach, black first: written as a gray page.
int GrayBits(const Bitmap& picture) {
    const int bits = picture.BitsPerPixel();
    const TPalette& palette = picture.Palette();
    const size_t entries = size_t(1) << bits;
    if (palette.size() < entries) return 0;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t v = static_cast<uint8_t>(i * 255 / (entries - 1));
        if (palette[i].r != v || palette[i].g != v || palette[i].b != v) return 0;
    }
    return bits;
}

void Check(int ok, const Handle& handle, const char* what) {
    if (!ok) Raise(handle, what);
}

// The block's camera words, Exif and GPS directories joined to the first directory libtiff
// wrote (whose own entries win): the joined directory goes at the end of the file and the
// header points at it; the one it replaces stays behind, unread.
void AddExif(std::vector<uint8_t>& file, const std::vector<uint8_t>& exif, bool bigEndian, TWarnings& warnings) {
    const auto readerOf = [](const std::vector<uint8_t>& bytes) {
        return [&bytes](uint64_t offset, uint8_t* out, size_t n) {
            if (offset > bytes.size() || n > bytes.size() - offset) return false;
            std::copy_n(bytes.begin() + long(offset), n, out);
            return true;
        };
    };
    const auto u32 = [bigEndian](const uint8_t* p) {
        return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                         : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    if (file.size() < 8 || exif.size() < 8) return;
    const TExifReader written = readerOf(file), block = readerOf(exif);
    const size_t end = file.size();
    try {
        // The file's own entries are read before anything is added to it.
        const uint32_t at = MergeExifDirectories(
            {{&written, u32(&file[4]), {}}, {&block, u32(&exif[4]), IsExifFirstDirectoryTag}}, bigEndian, file);
        for (int i = 0; i < 4; ++i) file[4 + (bigEndian ? i : 3 - i)] = uint8_t(at >> (24 - 8 * i));
    } catch (const EBadMetadata& e) {
        file.resize(end);
        WarnDropped(warnings, WarningKind::ExifDropped, e);
    }
}

}  // namespace

const std::vector<std::string>& TTiffCodec::Extensions() const {
    static const std::vector<std::string> extensions = {".tiff", ".tif"};
    return extensions;
}

std::string TTiffCodec::LibraryVersion() const {
    // "LIBTIFF, Version 4.5.0\n..." : its first line's version.
    const std::string text = TIFFGetVersion();
    const size_t at = text.find("Version ");
    const size_t end = text.find('\n');
    return "libtiff " + (at == std::string::npos ? text.substr(0, end) : text.substr(at + 8, end - at - 8));
}

bool TTiffCodec::Sniff(const uint8_t* bytes, size_t size) const { return IsTiffHeader(bytes, size); }

bool TTiffCodec::Probe(TStream& stream, TPictureShape& shape) const {
    const int64_t start = stream.Position();
    uint8_t head[4];
    if (stream.Read(head, 4) != 4 || !IsTiffHeader(head, 4)) return false;
    stream.SetPosition(start);
    Handle handle{&stream, start, {}};
    // Directories only: libtiff reads no strip or tile until asked.
    TiffPtr tif = Open(handle, "rm");
    if (!tif) return false;
    const Layout l = ReadLayout(tif.get());
    shape.Width = l.width;
    shape.Height = l.height;
    shape.Frames = std::max<int>(1, static_cast<int>(std::min<tdir_t>(TIFFNumberOfDirectories(tif.get()), 65535)));
    // libtiff's RGBA raster beside the working picture, or the working picture and a row.
    shape.LoadBytesPerPixel = ReadAsFor(l, false, false) == ReadAs::Rgba ? 7 : 3;
    // Planes read a strip at a time, which may be the whole page.
    if (PlanesOfSamples(l)) shape.LoadBytesPerPixel += double(l.samples) * l.bits / 8;
    shape.OrientBytesPerPixel = 6;
    stream.SetPosition(start);
    return true;
}

TDecodedPicture TTiffCodec::Decode(TStream& stream, const TDecodeOptions& options) const {
    const int64_t start = stream.Position();
    Handle handle{&stream, start, {}};
    TiffPtr tif = Open(handle, "rm");
    if (!tif) Raise(handle, "not a TIFF file");
    const Layout l = ReadLayout(tif.get());
    if (l.width == 0 || l.height == 0) Raise(handle, "the first page has no pixels");
    const TPixelLimit limit(options.MaxPixels);
    CheckPixelLimit(l.width, l.height);
    RequireReadableSamples(l);

    TDecodedPicture result;
    result.Frames = std::max<int>(1, static_cast<int>(std::min<tdir_t>(TIFFNumberOfDirectories(tif.get()), 65535)));
    if (result.Frames > 1 && !TIFFSetDirectory(tif.get(), 0)) Raise(handle, "the first page cannot be read again");

    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    std::vector<uint8_t> profile = ByteField(tif.get(), TIFFTAG_ICCPROFILE);
    bool cmykProfile = false;
    if (!profile.empty()) {
        try {
            cmykProfile = CheckColorProfile(profile) == TProfileSpace::Cmyk;
        } catch (const EBadMetadata&) {
        }
    }
    const ReadAs readAs = ReadAsFor(l, cmykProfile, options.KeepDepth);
    // The reader the page needs: all but libtiff's general one read the rows as they are
    // stored, and give them in that order.
    if (readAs == ReadAs::Indexes) result.Picture = ReadIndexes(tif.get(), l, handle);
    else if (readAs == ReadAs::Cmyk) result.Picture = ReadCmyk(tif.get(), l, handle, profile);
    else if (readAs == ReadAs::Samples) result.Picture = ReadSamples(tif.get(), l, handle, options);
    else result.Picture = ReadRgba(tif.get(), l, handle, orientation);

    result.Meta.Orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    if (options.Metadata) {
        TakeProfile(result.Meta, std::move(profile), result.Warnings);
        result.Meta.Xmp = ByteField(tif.get(), TIFFTAG_XMLPACKET);
        // The first page's camera words and its Exif and GPS directories, as an EXIF block.
        const TExifReader file = [&](uint64_t offset, uint8_t* out, size_t n) {
            const int64_t size = stream.Size() - start;
            if (offset > uint64_t(size) || n > uint64_t(size) - offset) return false;
            stream.SetPosition(start + int64_t(offset));
            return stream.Read(out, n) == n;
        };
        try {
            std::vector<uint8_t> exif =
                ExifBlockOfTiff(file, TIFFCurrentDirOffset(tif.get()), TIFFIsBigEndian(tif.get()));
            if (!exif.empty()) TakeExif(result.Meta, std::move(exif), result.Warnings);
        } catch (const EBadMetadata& e) {
            WarnDropped(result.Warnings, WarningKind::ExifDropped, e);
        }
    }
    return result;
}

std::unique_ptr<TGraphic> TTiffCodec::Encode(Bitmap&& picture, const TPictureMetadata& meta,
                                             const TEncodeOptions& options, TWarnings& warnings) const {
    if (picture.Empty()) throw ETiff("TIFF error: the picture has no pixels; nothing is written");
    const int width = picture.Width(), height = picture.Height();
    const bool indexed = IsIndexed(picture.Layout());
    // The layouts a TIFF file holds as they are; any other becomes 8-bit colour.
    const PixelLayout from = picture.Layout();
    const bool kept = indexed || from == PixelLayout::Bgra32 || from == PixelLayout::Rgb48 ||
                      from == PixelLayout::Rgba64 || from == PixelLayout::Gray16 || from == PixelLayout::GrayAlpha16 ||
                      from == PixelLayout::GrayAlpha32;
    if (!kept) picture.SetPixelLayout(PixelLayout::Bgr24);
    const PixelLayout layout = picture.Layout();
    const int gray = indexed ? GrayBits(picture) : 0;
    const bool alpha = HasAlpha(layout);
    const int bits = indexed ? picture.BitsPerPixel() : IsDeep(layout) ? 16 : 8;
    const int samples = indexed ? 1 : (IsGray(layout) ? 1 : 3) + (alpha ? 1 : 0);
    // Samples in the order a TIFF file keeps them: only the 8-bit colour layouts, stored
    // blue first, change their order.
    const bool bgr = layout == PixelLayout::Bgr24 || layout == PixelLayout::Bgra32;

    TMemoryStream out;
    Handle handle{&out, 0, {}};
    // The EXIF block as the picture written carries it; the file takes its byte order, so
    // that its directories are copied as they stand.
    const std::vector<uint8_t> exif = ExifToWrite(meta, width, height, warnings);
    const bool bigEndian = !exif.empty() && exif[0] == 'M';
    TiffPtr tif = Open(handle, bigEndian ? "wb" : "wl");
    if (!tif) Raise(handle, "the file cannot be made");
    TIFF* t = tif.get();
    Check(TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width)), handle, "the width is refused");
    Check(TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height)), handle, "the height is refused");
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    // The predictor works on whole samples: not on pictures of less than a byte a pixel.
    if (bits >= 8) TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    TIFFSetField(t, TIFFTAG_ZIPQUALITY, 6);
    // Readers that print or lay out pages ask for a resolution; the screen's customary one.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    std::vector<uint16_t> map;
    if (alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    if ((indexed && gray) || IsGray(layout)) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    } else if (indexed) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_PALETTE));
        const size_t entries = size_t(1) << bits;
        map.assign(entries * 3, 0);
        const TPalette& palette = picture.Palette();
        for (size_t i = 0; i < entries && i < palette.size(); ++i) {
            map[i] = uint16_t(palette[i].r * 257);
            map[entries + i] = uint16_t(palette[i].g * 257);
            map[2 * entries + i] = uint16_t(palette[i].b * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    }
    // Strips of about 4 MB: deflate starts anew in each, so short ones cost size (at 256 KB
    // the photographs came out larger than libvips's); readers hold one strip at a time.
    const tmsize_t lineBytes = (tmsize_t(width) * bits * samples + 7) / 8;
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                 uint32_t(std::max<tmsize_t>(1, (4 << 20) / std::max<tmsize_t>(1, lineBytes))));
    if (!meta.Icc.empty() && !indexed && !IsGray(layout))
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(meta.Icc.size()), meta.Icc.data());
    if (!meta.Xmp.empty()) TIFFSetField(t, TIFFTAG_XMLPACKET, uint32_t(meta.Xmp.size()), meta.Xmp.data());
    if (!meta.OrientationApplied && meta.Orientation > 1 && meta.Orientation <= 8)
        TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(meta.Orientation));

    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = picture.Row(y);
        if (!bgr) {
            std::memcpy(line.data(), row, line.size());
        } else {
            for (size_t x = 0; x < size_t(width); ++x) {
                const uint8_t* p = row + x * samples;
                uint8_t* q = line.data() + x * samples;
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                if (alpha) q[3] = p[3];
            }
        }
        if (TIFFWriteScanline(t, line.data(), uint32_t(y), 0) < 0) Raise(handle, "a row cannot be written");
    }
    picture.Clear();
    if (!TIFFWriteDirectory(t)) Raise(handle, "the directory cannot be written");
    tif.reset();
    std::vector<uint8_t> bytes = out.TakeBytes();
    if (!exif.empty()) AddExif(bytes, exif, bigEndian, warnings);
    if (!handle.error.empty()) Raise(handle, "");
    (void)options;
    return std::make_unique<TEncodedFile>(std::move(bytes), width, height, "TTiffImage");
}

const TCodec& TiffCodec() {
    static const TTiffCodec codec;
    return codec;
}

}  // namespace vorlix
