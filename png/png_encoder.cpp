// Writing the image data: lines from the store, the filter choice, deflate, and the
// output cut into IDAT chunks of IdatLimit bytes.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "image/packed_index.h"
#include "png/png_image.h"

namespace vorlix {

namespace {

// Deflate output goes straight into the chunk buffer; a full buffer is one IDAT chunk.
// The buffer grows towards the limit as output arrives, so a large IdatLimit costs
// memory only for data that exist.
class IdatWriter {
public:
    IdatWriter(TStream& stream, int level, size_t limit)
        : stream_(stream), limit_(limit), buffer_(std::min<size_t>(limit, size_t(1) << 20)) {
        if (deflateInit2(&z_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw EPNGZLIBError(ZlibErrorText(Z_STREAM_ERROR));
    }
    ~IdatWriter() { deflateEnd(&z_); }
    IdatWriter(const IdatWriter&) = delete;
    IdatWriter& operator=(const IdatWriter&) = delete;

    void Feed(const uint8_t* bytes, size_t n) {
        z_.next_in = const_cast<uint8_t*>(bytes);
        z_.avail_in = uInt(n);
        while (z_.avail_in > 0) Run(Z_NO_FLUSH);
    }

    void Finish() {
        // Stops on Z_STREAM_END, and on an error too: a broken stream must not be
        // written out as if it were complete.
        while (Run(Z_FINISH) != Z_STREAM_END) {
        }
        if (used_ > 0) WriteChunk();
    }

private:
    int Run(int flush) {
        if (used_ == buffer_.size()) {
            if (buffer_.size() < limit_) buffer_.resize(std::min(limit_, buffer_.size() * 2));
            else WriteChunk();
        }
        z_.next_out = buffer_.data() + used_;
        z_.avail_out = uInt(buffer_.size() - used_);
        int ret = deflate(&z_, flush);
        used_ = buffer_.size() - z_.avail_out;
        if (ret < 0 && ret != Z_BUF_ERROR) throw EPNGZLIBError(ZlibErrorText(ret));
        return ret;
    }

    void WriteChunk() {
        stream_.WriteU32BE(uint32_t(used_));
        stream_.Write(kIDAT.data(), 4);
        stream_.Write(buffer_.data(), used_);
        stream_.WriteU32BE(ChunkCrc(kIDAT, buffer_.data(), used_));
        used_ = 0;
    }

    TStream& stream_;
    z_stream z_{};
    size_t limit_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
};

// Bytes i at which the line repeats the byte before or two before: runs and short
// periods, what deflate likes.
int Score(const uint8_t* c, size_t length) {
    int score = 0;
    for (size_t i = 2; i < length; ++i) score += (c[i] == c[i - 1] || c[i] == c[i - 2]);
    return score;
}

void FilterLine(int type, const uint8_t* x, const uint8_t* p, uint8_t* out, size_t length, size_t step) {
    const size_t head = std::min(step, length);
    switch (type) {
        case 1:
            std::memcpy(out, x, head);
            for (size_t i = step; i < length; ++i) out[i] = uint8_t(x[i] - x[i - step]);
            break;
        case 2:
            for (size_t i = 0; i < length; ++i) out[i] = uint8_t(x[i] - p[i]);
            break;
        case 3:
            for (size_t i = 0; i < head; ++i) out[i] = uint8_t(x[i] - (p[i] >> 1));
            for (size_t i = step; i < length; ++i) out[i] = uint8_t(x[i] - ((x[i - step] + p[i]) >> 1));
            break;
        case 4:
            for (size_t i = 0; i < head; ++i) out[i] = uint8_t(x[i] - p[i]);
            for (size_t i = step; i < length; ++i)
                out[i] = uint8_t(x[i] - PaethPredictor(x[i - step], p[i], p[i - step]));
            break;
        default: break;
    }
}

// Builds the PNG line of picture row y from the pixels at columns first, first + step, ...
class LineBuilder {
public:
    LineBuilder(const TChunkIHDR& h, int depth, const std::array<uint8_t, 256>& gamma)
        : h_(h), d_(depth), g_(gamma), zeros_(depth == 16 && !h.HasLowBytes() ? size_t(h.RowStride()) : 0, 0) {}

    void Build(uint8_t* line, size_t length, int32_t y, int32_t first, int32_t step, int32_t count) const {
        const uint8_t* row = h_.StoreRow(y);
        // The low bytes of 16-bit samples go back into the file: dropping them would lose
        // picture data and make a 16-bit tRNS key match nothing.
        const uint8_t* low = h_.HasLowBytes() ? h_.LowRow(y) : zeros_.data();
        switch (h_.ColorType) {
            case ctGrayscale:
            case ctPaletted:
                if (d_ == 16) {
                    for (int32_t i = 0; i < count; ++i) {
                        line[2 * i] = row[first + i * step];
                        line[2 * i + 1] = low[first + i * step];
                    }
                } else if (step == 1) {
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
                    if (d_ == 8) {
                        uint8_t* o = line + 3 * size_t(i);
                        o[0] = g_[s[2]], o[1] = g_[s[1]], o[2] = g_[s[0]];
                    } else {
                        const uint8_t* l = low + at;
                        uint8_t* o = line + 6 * size_t(i);
                        o[0] = g_[s[2]], o[1] = g_[l[2]], o[2] = g_[s[1]], o[3] = g_[l[1]], o[4] = g_[s[0]], o[5] = g_[l[0]];
                    }
                }
                break;
            case ctGrayscaleAlpha: {
                const uint8_t* alpha = h_.AlphaRow(y);
                for (int32_t i = 0; i < count; ++i) {
                    const int32_t x = first + i * step;
                    if (d_ == 8) {
                        line[2 * i] = row[x], line[2 * i + 1] = alpha[x];
                    } else {
                        uint8_t* o = line + 4 * size_t(i);
                        o[0] = row[x], o[1] = low[x], o[2] = alpha[x], o[3] = 0;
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
                        o[0] = g_[s[2]], o[1] = g_[s[1]], o[2] = g_[s[0]], o[3] = alpha[x];
                    } else {
                        const uint8_t* l = low + 3 * size_t(x);
                        uint8_t* o = line + 8 * size_t(i);
                        o[0] = g_[s[2]], o[1] = g_[l[2]], o[2] = g_[s[1]], o[3] = g_[l[1]];
                        o[4] = g_[s[0]], o[5] = g_[l[0]], o[6] = alpha[x], o[7] = 0;
                    }
                }
                break;
            }
            default: break;
        }
    }

private:
    const TChunkIHDR& h_;
    int d_;
    const std::array<uint8_t, 256>& g_;
    std::vector<uint8_t> zeros_;  // low bytes of a 16-bit store that has none, else empty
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
        if (score > best) best = score, choice = t;
    }
    return choice;
}

void TChunkIDAT::WriteBody(TStream& stream) const {
    const TChunkIHDR& h = owner_->HeaderChunk();
    if (!h.HasStore()) throw EPNGNoImageData();
    const int ct = h.ColorType, d = h.WrittenBitDepth();
    const int32_t width = h.Width, height = h.Height;
    const size_t step = size_t(PngPixelStep(ct, d));
    const size_t fullLength = size_t(PngLineLength(ct, d, width));
    const uint8_t set = owner_->FilterSet & 0x1F;

    // Each line buffer carries its filter type in byte 0 so one feed writes both.
    // previous: the last raw line; raw: the line being written (also the None candidate).
    std::vector<uint8_t> raw(fullLength + 1, 0), previous(fullLength + 1, 0);
    std::vector<uint8_t> candidates[5];
    for (int t = 1; t <= 4; ++t)
        if (set & (1 << t)) candidates[t].assign(fullLength + 1, uint8_t(t));

    IdatWriter out(stream, owner_->DeflateLevel, size_t(owner_->IdatLimit()));
    LineBuilder build(h, d, owner_->GammaOut);

    auto writeLine = [&](size_t length, int32_t y, int32_t first, int32_t columnStep, int32_t count) {
        build.Build(raw.data() + 1, length, y, first, columnStep, count);
        for (int t = 1; t <= 4; ++t)
            if (set & (1 << t)) FilterLine(t, raw.data() + 1, previous.data() + 1, candidates[t].data() + 1, length, step);
        const uint8_t* lines[5] = {raw.data() + 1, nullptr, nullptr, nullptr, nullptr};
        for (int t = 1; t <= 4; ++t)
            if (set & (1 << t)) lines[t] = candidates[t].data() + 1;
        const int choice = ChooseFilterType(set, lines, length);
        if (choice == 0) {
            raw[0] = 0;
            out.Feed(raw.data(), length + 1);
        } else {
            out.Feed(candidates[choice].data(), length + 1);
        }
        std::swap(raw, previous);  // this raw line is the next line's previous one
    };

    if (owner_->InterlaceKind == 0) {
        for (int32_t y = 0; y < height; ++y) writeLine(fullLength, y, 0, 1, width);
    } else {
        for (const Adam7Pass& p : kAdam7) {
            const int32_t passWidth = (width - p.firstColumn + p.columnStep - 1) / p.columnStep;
            const size_t length = size_t(PngLineLength(ct, d, passWidth));
            std::memset(previous.data(), 0, length + 1);
            if (length == 0) continue;
            for (int32_t y = p.firstRow; y < height; y += p.rowStep) writeLine(length, y, p.firstColumn, p.columnStep, passWidth);
        }
    }
    out.Finish();
}

}  // namespace vorlix
