// Writing the image data: lines from the store, the filter choice, deflate, and the
// output cut into IDAT chunks of IdatLimit bytes.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "codecs/png/png_image.h"
#include "pixels/packed_index.h"

namespace vorlix {

namespace {

// libdeflate compresses a whole buffer at once, several times faster than zlib's stream
// at the same ratio; its output is cut into IDAT chunks of at most limit bytes.
void WriteIdatChunks(TStream& stream, const std::vector<uint8_t>& filtered, int level, size_t limit) {
    // zlib's levels 0 to 9 onto libdeflate's 0 to 12. The middle of the scale, the default
    // 7 among them, shares libdeflate's 5: on our photographs it packs within 2 % of zlib's
    // 7 and 0.5 % of libdeflate's 6 at seven eighths of 6's time, about four times faster
    // than zlib. Along this scale no step up gives a larger file.
    static constexpr int kEngineLevel[10] = {0, 1, 2, 3, 4, 5, 5, 5, 7, 9};
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> engine(
        libdeflate_alloc_compressor(kEngineLevel[std::min(level, 9)]), libdeflate_free_compressor);
    if (!engine) throw EPNGOutMemory();
    // Only the pages the output reaches are ever touched, so the bound costs address space,
    // not memory.
    std::vector<uint8_t> packed(libdeflate_zlib_compress_bound(engine.get(), filtered.size()));
    const size_t n =
        libdeflate_zlib_compress(engine.get(), filtered.data(), filtered.size(), packed.data(), packed.size());
    if (n == 0) throw EPNGZLIBError(ZlibErrorText(Z_BUF_ERROR));
    for (size_t at = 0; at < n; at += limit) {
        const size_t part = std::min(limit, n - at);
        stream.WriteU32BE(uint32_t(part));
        stream.Write(kIDAT.data(), 4);
        stream.Write(packed.data() + at, part);
        stream.WriteU32BE(ChunkCrc(kIDAT, packed.data() + at, part));
    }
}

// Bytes i at which the line repeats the byte before or two before: runs and short
// periods, what deflate likes. Counted sixteen positions at a time, each lane's count in
// a byte for at most 255 rounds.
int Score(const uint8_t* c, size_t length) {
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    int score = 0;
    size_t i = 2;
    while (i + 16 <= length) {
        Bytes16 count = {};
        for (int round = 0; round < 255 && i + 16 <= length; ++round, i += 16) {
            Bytes16 x, one, two;
            std::memcpy(&x, c + i, 16);
            std::memcpy(&one, c + i - 1, 16);
            std::memcpy(&two, c + i - 2, 16);
            count -= Bytes16((x == one) | (x == two));  // a lane that matches is -1
        }
        for (int k = 0; k < 16; ++k) score += count[k];
    }
    for (; i < length; ++i) score += (c[i] == c[i - 1]) | (c[i] == c[i - 2]);
    return score;
}

void FilterLine(PngFilter type, const uint8_t* x, const uint8_t* p, uint8_t* out, size_t length, size_t step) {
    const size_t head = std::min(step, length);
    switch (type) {
        case PngFilter::Sub:
            std::memcpy(out, x, head);
            for (size_t i = step; i < length; ++i) out[i] = uint8_t(x[i] - x[i - step]);
            break;
        case PngFilter::Up:
            for (size_t i = 0; i < length; ++i) out[i] = uint8_t(x[i] - p[i]);
            break;
        case PngFilter::Average:
            for (size_t i = 0; i < head; ++i) out[i] = uint8_t(x[i] - (p[i] >> 1));
            for (size_t i = step; i < length; ++i) out[i] = uint8_t(x[i] - ((x[i - step] + p[i]) >> 1));
            break;
        case PngFilter::Paeth:
            for (size_t i = 0; i < head; ++i) out[i] = uint8_t(x[i] - p[i]);
            for (size_t i = step; i < length; ++i)
                out[i] = uint8_t(x[i] - PaethPredictor(x[i - step], p[i], p[i - step]));
            break;
        case PngFilter::None: break;
    }
}

// Builds the PNG line of picture row y from the pixels at columns first, first + step, ...
class LineBuilder {
public:
    LineBuilder(const TChunkIHDR& h, int depth, const std::array<uint8_t, 256>& gamma)
        : h_(h), d_(depth), g_(gamma), zeros_(depth == 16 ? size_t(std::max<int64_t>(h.RowStride(), h.Width)) : 0, 0) {}

    void Build(uint8_t* line, size_t length, int32_t y, int32_t first, int32_t step, int32_t count) const {
        const uint8_t* row = h_.StoreRow(y);
        // The low bytes of 16-bit samples go back into the file: dropping them would lose
        // picture data and make a 16-bit tRNS key match nothing.
        const uint8_t* low = h_.HasLowBytes() ? h_.LowRow(y) : zeros_.data();
        const uint8_t* alphaLow = h_.HasAlphaLowBytes() ? h_.AlphaLowRow(y) : zeros_.data();
        switch (h_.ColorType) {
            case ctGrayscale:
            case ctPaletted:
                if (d_ == 16) {
                    for (int32_t i = 0; i < count; ++i) {
                        line[2 * i] = row[first + i * step];
                        line[2 * i + 1] = low[first + i * step];
                    }
                } else if (step == 1 && d_ == h_.StoreBits()) {
                    std::memcpy(line, row, length);
                } else if (d_ == 8) {
                    for (int32_t i = 0; i < count; ++i) line[i] = row[first + i * step];
                } else {
                    std::memset(line, 0, length);
                    const int sb = h_.StoreBits();
                    for (int32_t i = 0; i < count; ++i) {
                        const int32_t x = first + i * step;
                        const int v = ReadPackedIndex(row, x, sb);
                        const int64_t bit = int64_t(i) * d_;
                        line[bit >> 3] |= uint8_t(v << (8 - d_ - int(bit & 7)));
                    }
                }
                break;
            case ctTrueColor:
                for (int32_t i = 0; i < count; ++i) {
                    const size_t at = 3 * size_t(first + i * step);
                    const uint8_t* s = row + at;
                    if (d_ == 8) PutRgb(line + 3 * size_t(i), s);
                    else PutRgb16(line + 6 * size_t(i), s, low + at);
                }
                break;
            case ctGrayscaleAlpha: {
                const uint8_t* alpha = h_.AlphaRow(y);
                for (int32_t i = 0; i < count; ++i) {
                    const int32_t x = first + i * step;
                    if (d_ == 8) {
                        line[2 * i] = row[x];
                        line[2 * i + 1] = alpha[x];
                    } else {
                        uint8_t* o = line + 4 * size_t(i);
                        o[0] = row[x];
                        o[1] = low[x];
                        o[2] = alpha[x];
                        o[3] = alphaLow[x];
                    }
                }
                break;
            }
            case ctTrueColorAlpha: {
                const uint8_t* alpha = h_.AlphaRow(y);
                for (int32_t i = 0; i < count; ++i) {
                    const int32_t x = first + i * step;
                    const uint8_t* s = row + 3 * size_t(x);
                    if (d_ == 8) {
                        uint8_t* o = line + 4 * size_t(i);
                        PutRgb(o, s);
                        o[3] = alpha[x];
                    } else {
                        uint8_t* o = line + 8 * size_t(i);
                        PutRgb16(o, s, low + 3 * size_t(x));
                        o[6] = alpha[x];
                        o[7] = alphaLow[x];
                    }
                }
                break;
            }
            default: break;
        }
    }

private:
    // One pixel's samples, stored blue first, written red first through the gamma table.
    void PutRgb(uint8_t* o, const uint8_t* s) const {
        o[0] = g_[s[2]];
        o[1] = g_[s[1]];
        o[2] = g_[s[0]];
    }
    // The same at 16 bits: each high byte (s) followed by its low byte (l).
    void PutRgb16(uint8_t* o, const uint8_t* s, const uint8_t* l) const {
        o[0] = g_[s[2]];
        o[1] = g_[l[2]];
        o[2] = g_[s[1]];
        o[3] = g_[l[1]];
        o[4] = g_[s[0]];
        o[5] = g_[l[0]];
    }

    const TChunkIHDR& h_;
    int d_;
    const std::array<uint8_t, 256>& g_;
    std::vector<uint8_t> zeros_;  // low bytes of a 16-bit store that has none (a row of 0), else empty
};

}  // namespace

int ChooseFilterType(uint8_t filterSet, const uint8_t* const candidates[5], size_t length) {
    const uint8_t set = filterSet & 0x1F;
    if (set == 0 || set == 1) return 0;
    for (int t = 0; t <= 4; ++t)
        if (set == (1 << t)) return t;
    // The best starts as None with score 0, so None wins when nothing scores, and the
    // lower type wins a tie.
    int choice = 0, best = 0;
    for (int t = 0; t <= 4; ++t) {
        if (!(set & (1 << t))) continue;
        const int score = Score(candidates[t], length);
        if (score > best) {
            best = score;
            choice = t;
        }
    }
    return choice;
}

uint8_t TChunkIHDR::WrittenBitDepth() const {
    if (BitDepth != 2) return BitDepth;
    // The store keeps 2-bit pictures with 4 bits a pixel. A palette that fits in four
    // entries is packed back to 2 bits; a 2-bit gray picture goes out at 4.
    if (ColorType == ctPaletted) {
        const TChunkPLTE* plte = owner_->ChunkList.Find<TChunkPLTE>();
        if (plte && plte->EntryCount <= 4) return 2;
    }
    return 4;
}

namespace {

uint8_t EffectiveFilterSet(const TChunkIHDR& h, std::optional<uint8_t> chosen) {
    if (chosen) return *chosen & 0x1F;
    // Palette indexes and packed samples are no numbers that predict each other: their
    // lines deflate best as they are. Gray and colour samples do, and each line takes the
    // filter that suits it.
    if (h.ColorType == ctPaletted || h.BitDepth < 8) return 1 << int(PngFilter::None);
    return 0x1F;
}

}  // namespace

void TChunkIDAT::WriteBody(TStream& stream) const {
    const TChunkIHDR& h = owner_->HeaderChunk();
    if (!h.HasStore()) throw EPNGNoImageData();
    const int ct = h.ColorType, d = h.WrittenBitDepth();
    const int32_t width = h.Width, height = h.Height;
    const size_t step = size_t(PngPixelStep(ct, d));
    const size_t fullLength = size_t(PngLineLength(ct, d, width));
    const uint8_t set = EffectiveFilterSet(h, owner_->FilterSet);
    auto allowed = [set](int t) { return (set & (1 << t)) != 0; };

    // The whole filtered picture is gathered, each line its filter byte and its bytes,
    // and deflated in one call.
    size_t total = 0;
    if (owner_->InterlaceKind == 0) {
        total = size_t(height) * (fullLength + 1);
    } else {
        for (const Adam7Pass& p : kAdam7) {
            const int32_t passWidth = (width - p.firstColumn + p.columnStep - 1) / p.columnStep;
            const size_t length = size_t(PngLineLength(ct, d, passWidth));
            const int32_t rows = height > p.firstRow ? (height - p.firstRow + p.rowStep - 1) / p.rowStep : 0;
            if (length > 0) total += size_t(rows) * (length + 1);
        }
    }
    std::vector<uint8_t> filtered(total);
    size_t used = 0;

    // previous: the last raw line; raw: the line being written (also the None candidate).
    std::vector<uint8_t> raw(fullLength, 0), previous(fullLength, 0);
    std::vector<uint8_t> candidates[5];
    for (int t = 1; t <= 4; ++t)
        if (allowed(t)) candidates[t].assign(fullLength, 0);
    LineBuilder build(h, d, owner_->GammaOut);

    auto writeLine = [&](size_t length, int32_t y, int32_t first, int32_t columnStep, int32_t count) {
        build.Build(raw.data(), length, y, first, columnStep, count);
        const uint8_t* lines[5] = {raw.data(), nullptr, nullptr, nullptr, nullptr};
        for (int t = 1; t <= 4; ++t) {
            if (!allowed(t)) continue;
            FilterLine(PngFilter(t), raw.data(), previous.data(), candidates[t].data(), length, step);
            lines[t] = candidates[t].data();
        }
        const int choice = ChooseFilterType(set, lines, length);
        filtered[used] = uint8_t(choice);
        std::memcpy(filtered.data() + used + 1, lines[choice], length);
        used += length + 1;
        std::swap(raw, previous);  // this raw line is the next line's previous one
    };

    if (owner_->InterlaceKind == 0) {
        for (int32_t y = 0; y < height; ++y) writeLine(fullLength, y, 0, 1, width);
    } else {
        for (const Adam7Pass& p : kAdam7) {
            const int32_t passWidth = (width - p.firstColumn + p.columnStep - 1) / p.columnStep;
            const size_t length = size_t(PngLineLength(ct, d, passWidth));
            std::memset(previous.data(), 0, length);
            if (length == 0) continue;
            for (int32_t y = p.firstRow; y < height; y += p.rowStep)
                writeLine(length, y, p.firstColumn, p.columnStep, passWidth);
        }
    }
    // Freed before deflating: the filtered picture and its compressed copy are the only
    // large buffers while the engine runs.
    raw = {};
    previous = {};
    for (auto& c : candidates) c = {};
    WriteIdatChunks(stream, filtered, owner_->DeflateLevel, size_t(owner_->IdatLimit()));
}

}  // namespace vorlix
