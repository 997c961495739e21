// Drawing onto a Bitmap: the plain copy, the key-colour copy and the alpha composition,
// all scaled by one nearest-pixel rule.
#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/png/png_image.h"
#include "pixels/packed_index.h"

namespace vorlix {

namespace {

// Blends s over d with weight a. Adding 255 before the shift keeps both ends exact: a = 255 gives
// s, a = 0 gives d, and equal s and d come back unchanged. For s = 200, d = 100, a = 128 the sum
// is 38555, which shifts to 150.
inline uint8_t Mix(int s, int d, int a) { return uint8_t((s * a + d * (255 - a) + 255) >> 8); }

// The part of the rectangle that lies on the canvas, and the source pixel of every
// canvas column and row in it.
struct Placement {
    // Half-open ranges, x1 and y1 excluded. The zero defaults already mean an empty placement. sx
    // and sy are indexed from x0 and y0, not from the canvas origin.
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::vector<int32_t> sx, sy;

    Placement(const Bitmap& canvas, TRect r, int32_t width, int32_t height) {
        // A rectangle given with its edges reversed is put in order, so the picture is never
        // mirrored.
        if (r.Left > r.Right) std::swap(r.Left, r.Right);
        if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
        const int64_t w = int64_t(r.Right) - r.Left, h = int64_t(r.Bottom) - r.Top;
        // Leaving here also keeps a zero extent from becoming a zero divisor in source below.
        if (w == 0 || h == 0) return;
        x0 = std::max(r.Left, 0);
        x1 = std::min(r.Right, canvas.Width());
        y0 = std::max(r.Top, 0);
        y1 = std::min(r.Bottom, canvas.Height());
        // A rectangle wholly off the canvas collapses to zero columns and rows, so Columns()
        // cannot go negative.
        if (x0 >= x1 || y0 >= y1) {
            x1 = x0;
            y1 = y0;
            return;
        }
        const bool scaled = w != width || h != height;
        // Canvas pixels per source pixel, from the unclipped size, so clipping does not change the
        // scale.
        const double fx = scaled ? double(w) / width : 1.0, fy = scaled ? double(h) / height : 1.0;
        // Divides the offset by the factor and cuts off the fraction; the clamp holds rounding
        // inside the picture. With 4 source columns over 10 canvas columns f is 2.5: columns 0 to
        // 2 take source 0, 3 and 4 take 1, 5 to 7 take 2, 8 and 9 take 3.
        auto source = [](int64_t i, double f, int32_t n) {
            int64_t s = int64_t((long double)i / (long double)f);
            return int32_t(std::clamp<int64_t>(s, 0, n - 1));
        };
        sx.resize(size_t(x1 - x0));
        // Offsets count from r.Left even when it is negative, so a picture hanging off the left
        // edge starts with its first visible column.
        for (int x = x0; x < x1; ++x) sx[size_t(x - x0)] = scaled ? source(x - r.Left, fx, width) : x - r.Left;
        sy.resize(size_t(y1 - y0));
        for (int y = y0; y < y1; ++y) sy[size_t(y - y0)] = scaled ? source(y - r.Top, fy, height) : y - r.Top;
    }
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    int Columns() const { return x1 - x0; }
};

// The pixels at columns sx of store row y as blue, green, red, 0 quadruplets, indexed
// stores through the colour table.
void StoreColumnsToBgrx(const TChunkIHDR& h, int32_t y, const std::vector<int32_t>& sx, uint8_t* out) {
    const uint8_t* row = h.StoreRow(y);
    const size_t n = sx.size();
    // A 24-bit store already holds blue, green, red, so its bytes are copied without a table.
    if (h.StoreBits() == 24) {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = row + 3 * size_t(sx[i]);
            out[4 * i] = p[0];
            out[4 * i + 1] = p[1];
            out[4 * i + 2] = p[2];
            out[4 * i + 3] = 0;
        }
        return;
    }
    const auto& table = h.ColorTable();
    const int bits = h.StoreBits();
    for (size_t i = 0; i < n; ++i) {
        const TRGBQuad& q = table[size_t(ReadPackedIndex(row, sx[i], bits))];
        out[4 * i] = q.b;
        out[4 * i + 1] = q.g;
        out[4 * i + 2] = q.r;
        out[4 * i + 3] = 0;
    }
}

}  // namespace

void TPNGObject::DrawOn(Bitmap& canvas, const TRect& rect) {
    if (Empty() || !HasHeader() || !HeaderChunk().HasStore()) return;
    canvas.TouchCanvas();
    const TChunkIHDR& h = HeaderChunk();
    // Every palette picture with a tRNS chunk goes through the per-index alpha: it is
    // exact for one transparent entry too, and never hides an opaque entry that merely
    // shares the transparent entry's colour.
    if (h.ColorType == ctPaletted && ChunkList.Find<TChunktRNS>()) return DrawAlpha(canvas, rect);
    switch (TransparencyKind()) {
        case NoTransparency: return DrawPlain(canvas, rect);
        case ColorKeyTransparency: return DrawKeyed(canvas, rect);
        case AlphaTransparency: return DrawAlpha(canvas, rect);
    }
}

// Overwrites the placed rectangle with the picture's colours, without looking at alpha or a key.
void TPNGObject::DrawPlain(Bitmap& canvas, const TRect& rect) const {
    const TChunkIHDR& h = HeaderChunk();
    Placement at(canvas, rect, h.Width, h.Height);
    if (at.Empty()) return;
    std::vector<uint8_t> out(size_t(at.Columns()) * 4);
    // No source row is -1, so the first pass converts. Enlarged pictures repeat rows, and each run
    // of equal rows is converted once: 2 rows drawn over 6 need two conversions.
    int32_t cached = -1;
    for (int y = at.y0; y < at.y1; ++y) {
        const int32_t sy = at.sy[size_t(y - at.y0)];
        if (sy != cached) {
            StoreColumnsToBgrx(h, sy, at.sx, out.data());
            cached = sy;
        }
        canvas.WriteRowBgrx(y, at.x0, at.Columns(), out.data());
    }
}

// Sets keep to 0 for each pixel of store row y that matches the transparent key and to nonzero for
// the others. keep needs room for the full picture width, as no scaling happens here.
void KeyedRow(const TPNGObject& png, const TChunktRNS& trns, int32_t y, uint8_t* keep) {
    const TChunkIHDR& h = png.HeaderChunk();
    const uint8_t* row = h.StoreRow(y);
    const uint8_t* low = h.HasLowBytes() ? h.LowRow(y) : nullptr;
    // Samples kept as the file has them match the key's own; others the key through the
    // gamma table, as the store holds them.
    const bool raw = png.KeepDeepSamples && h.BitDepth == 16;
    if (h.ColorType == ctGrayscale) {
        const uint16_t k = trns.KeySample(0);
        // -1 matches no stored index, so a key beyond the sample range leaves the row opaque: with
        // 4-bit samples a key of 16 hides nothing.
        int index = -1;
        int lowKey = -1;
        if (h.BitDepth == 16) {
            index = k >> 8;
            lowKey = k & 0xFF;
        } else if (k < (1 << h.BitDepth)) {
            // 2-bit samples were stored as entries 5s, so the key is moved the same way: key 2
            // looks for entry 10.
            index = h.BitDepth == 2 ? 5 * k : k;
        }
        // As for colour below: the low bytes decide only where the store keeps them.
        for (int32_t x = 0; x < h.Width; ++x)
            keep[size_t(x)] =
                !(ReadPackedIndex(row, x, h.StoreBits()) == index && (lowKey < 0 || !low || low[x] == lowKey));
        return;
    }
    // The decoder has already compared the file's own samples and left 0 or 255 for every pixel.
    // This has to come before the comparison through the gamma table, which could take other
    // colours for the key.
    if (h.HasKeyPlane()) {
        std::memcpy(keep, h.KeyRow(y), size_t(h.Width));
        return;
    }
    const auto& g = png.GammaIn;
    uint8_t hi[3], lo[3];
    bool possible = true;
    for (int c = 0; c < 3; ++c) {
        const uint16_t k = trns.KeySample(c);
        // An 8-bit sample cannot equal a key above 255. Without this test the mask below would
        // turn 0x0180 into 0x80 and hide pixels of that value.
        if (h.BitDepth != 16 && k > 255) possible = false;
        const uint8_t high = uint8_t(h.BitDepth == 16 ? k >> 8 : k & 0xFF), lowByte = uint8_t(k & 0xFF);
        hi[c] = raw ? high : g[high];
        lo[c] = raw ? lowByte : g[lowByte];
    }
    for (int32_t x = 0; x < h.Width; ++x) {
        const uint8_t* p = row + 3 * size_t(x);
        // The key runs red, green, blue while the store runs blue, green, red, hence the crossed
        // subscripts.
        bool key = possible && p[2] == hi[0] && p[1] == hi[1] && p[0] == hi[2];
        if (key && low) key = low[3 * x + 2] == lo[0] && low[3 * x + 1] == lo[1] && low[3 * x] == lo[2];
        keep[size_t(x)] = !key;
    }
}

void TPNGObject::DrawKeyed(Bitmap& canvas, const TRect& rect) const {
    const TChunkIHDR& h = HeaderChunk();
    const TChunktRNS* trns = ChunkList.Find<TChunktRNS>();
    if (!trns) return DrawPlain(canvas, rect);
    Placement at(canvas, rect, h.Width, h.Height);
    if (at.Empty()) return;
    const int n = at.Columns();
    std::vector<uint8_t> out(size_t(n) * 4), keep(static_cast<size_t>(n));
    // One flag per picture column, unlike keep, which has one per canvas column drawn.
    std::vector<uint8_t> rowKeep(static_cast<size_t>(h.Width));
    auto classify = [&](int32_t sy) { KeyedRow(*this, *trns, sy, rowKeep.data()); };

    int32_t cached = -1;
    for (int y = at.y0; y < at.y1; ++y) {
        const int32_t sy = at.sy[size_t(y - at.y0)];
        if (sy != cached) {
            StoreColumnsToBgrx(h, sy, at.sx, out.data());
            classify(sy);
            cached = sy;
            // Colours and flags are refreshed together under the same cached row, so they always
            // describe the same source row.
            for (int i = 0; i < n; ++i) keep[size_t(i)] = rowKeep[size_t(at.sx[size_t(i)])];
        }
        canvas.WriteRowBgrx(y, at.x0, n, out.data(), keep.data());
    }
}

// Mixes the picture into what the canvas already shows. Rows are not cached as in DrawPlain,
// because repeated source rows still meet different canvas rows. Only the high alpha bytes are
// used.
void TPNGObject::DrawAlpha(Bitmap& canvas, const TRect& rect) const {
    const TChunkIHDR& h = HeaderChunk();
    Placement at(canvas, rect, h.Width, h.Height);
    if (at.Empty()) return;
    const int n = at.Columns();

    // Palette pictures: colour and alpha of every index. An index without a palette entry
    // fails before the canvas is touched.
    TRGBQuad colors[256] = {};
    uint8_t alphas[256];
    // An index that gets no value from a tRNS chunk stays opaque.
    std::fill(std::begin(alphas), std::end(alphas), uint8_t(255));
    if (h.ColorType == ctPaletted) {
        const TChunkPLTE* plte = ChunkList.Find<TChunkPLTE>();
        // Without a palette this is 0, so any index drawn raises the error below.
        const int entries = plte ? std::min(plte->EntryCount, 256) : 0;
        for (int i = 0; i < entries; ++i) colors[i] = h.ColorTable()[size_t(i)];
        if (const TChunktRNS* trns = ChunkList.Find<TChunktRNS>())
            std::copy(trns->AlphaValues.begin(), trns->AlphaValues.end(), alphas);
        // A palette with an entry for every index the store can hold needs no scan.
        if (entries < (1 << h.StoreBits())) {
            // Only pixels that will be drawn are scanned, so a bad index that is clipped or scaled
            // away does no harm. With 10 entries in a 4-bit store, indexes 10 to 15 are the ones
            // that can fail.
            bool used[256] = {};
            for (int j = 0; j < int(at.sy.size()); ++j) {
                const uint8_t* row = h.StoreRow(at.sy[size_t(j)]);
                for (int i = 0; i < n; ++i) used[ReadPackedIndex(row, at.sx[size_t(i)], h.StoreBits())] = true;
            }
            for (int k = entries; k < 256; ++k)
                if (used[k]) throw EPngError(EPngError::Reason::NoSuchPaletteEntry);
        }
    }

    // Holds a full canvas row, since each row is read from column 0; the drawing then starts 4 *
    // x0 bytes in.
    std::vector<uint8_t> line;
    try {
        line.resize(size_t(canvas.Width()) * 4);
    } catch (const std::bad_alloc&) {
        throw EPNGOutMemory();
    }
    for (int y = at.y0; y < at.y1; ++y) {
        const int32_t sy = at.sy[size_t(y - at.y0)];
        const uint8_t* row = h.StoreRow(sy);
        canvas.ReadRowBgrx(y, line.data());
        uint8_t* d = line.data() + 4 * size_t(at.x0);
        switch (h.ColorType) {
            case ctTrueColorAlpha: {
                const uint8_t* alpha = h.AlphaRow(sy);
                for (int i = 0; i < n; ++i, d += 4) {
                    const int32_t sx = at.sx[size_t(i)];
                    const int a = alpha[sx];
                    const uint8_t* s = row + 3 * size_t(sx);
                    // The two shortcuts give the same bytes as Mix would and save the arithmetic.
                    // d still advances after continue, as the loop header moves it.
                    if (a == 0) continue;
                    if (a == 255) {
                        d[0] = s[0];
                        d[1] = s[1];
                        d[2] = s[2];
                    } else {
                        d[0] = Mix(s[0], d[0], a);
                        d[1] = Mix(s[1], d[1], a);
                        d[2] = Mix(s[2], d[2], a);
                    }
                }
                break;
            }
            case ctGrayscaleAlpha: {
                const uint8_t* alpha = h.AlphaRow(sy);
                for (int i = 0; i < n; ++i, d += 4) {
                    const int32_t sx = at.sx[size_t(i)];
                    const int a = alpha[sx], s = row[sx];
                    // The single gray sample serves as blue, green and red alike.
                    d[0] = Mix(s, d[0], a);
                    d[1] = Mix(s, d[1], a);
                    d[2] = Mix(s, d[2], a);
                }
                break;
            }
            case ctPaletted:
                for (int i = 0; i < n; ++i, d += 4) {
                    const int k = ReadPackedIndex(row, at.sx[size_t(i)], h.StoreBits());
                    const int a = alphas[k];
                    const TRGBQuad& s = colors[k];
                    d[0] = Mix(s.b, d[0], a);
                    d[1] = Mix(s.g, d[1], a);
                    d[2] = Mix(s.r, d[2], a);
                }
                break;
            default: break;
        }
        // Only the placed columns go back; the rest of the row was read but not changed.
        canvas.WriteRowBgrx(y, at.x0, n, line.data() + 4 * size_t(at.x0));
    }
}

}  // namespace vorlix
