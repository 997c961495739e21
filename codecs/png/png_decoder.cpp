// Reading the image data: inflate across IDAT chunks, undo the line filters and Adam7,
// and convert every sample into the store.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "codecs/png/png_image.h"
#include "pixels/big_endian.h"
#include "pixels/color.h"
#include "pixels/packed_index.h"

namespace vorlix {

int64_t PngLineLength(int colorType, int bitDepth, int64_t width) {
    switch (colorType) {
        case ctGrayscale:
        case ctPaletted: return (width * bitDepth + 7) / 8;
        case ctTrueColor: return width * bitDepth * 3 / 8;
        case ctGrayscaleAlpha: return width * bitDepth * 2 / 8;
        case ctTrueColorAlpha: return width * bitDepth * 4 / 8;
        default: return 0;
    }
}

int PngPixelStep(int colorType, int bitDepth) {
    int step = 1;
    switch (colorType) {
        case ctGrayscale: step = bitDepth == 16 ? 2 : 1; break;
        case ctTrueColor: step = bitDepth * 3 / 8; break;
        case ctGrayscaleAlpha: step = bitDepth / 4; break;
        case ctTrueColorAlpha: step = bitDepth / 2; break;
        default: break;
    }
    return std::max(step, 1);
}

namespace {

constexpr size_t kInputBlock = 65535;

// The IDAT chunks of one run presented as one stream of inflated bytes, each chunk's
// CRC checked as its end is passed.
class LineDataReader {
public:
    LineDataReader(TStream& stream, const TChunkTypeCode& type, uint32_t length)
        : stream_(stream), input_(kInputBlock) {
        crc_ = uint32_t(crc32(0, type.data(), 4));
        position_ = stream.Position();
        size_ = stream.Size();
        chunkEnd_ = position_ + length;
        if (inflateInit(&z_) != Z_OK) throw EPNGZLIBError(ZlibErrorText(Z_MEM_ERROR));
    }
    ~LineDataReader() { inflateEnd(&z_); }
    LineDataReader(const LineDataReader&) = delete;
    LineDataReader& operator=(const LineDataReader&) = delete;

    // Fills buffer with n inflated bytes; fewer only when the data have run out.
    size_t Fill(uint8_t* buffer, size_t n) {
        z_.next_out = buffer;
        z_.avail_out = uInt(n);
        while (z_.avail_out > 0 && !ended_) {
            while (position_ == chunkEnd_ && z_.avail_in == 0) NextChunk();
            if (z_.avail_in == 0) {
                const size_t got = ReadSlice();
                if (got == 0) break;
                z_.next_in = input_.data();
                z_.avail_in = uInt(got);
            }
            int ret = inflate(&z_, Z_NO_FLUSH);
            if (ret < 0) throw EPNGZLIBError(ZlibErrorText(ret));
            // A finished stream or one asking for a preset dictionary gives no more rows:
            // the decoding ends as with exhausted data.
            if (ret == Z_STREAM_END || ret == Z_NEED_DICT) ended_ = true;
        }
        return n - z_.avail_out;
    }

    // Takes the rest of the current payload into the CRC, then checks the CRC that
    // follows it, so the stream ends up after this chunk whatever the rows needed.
    void FinishChunk() {
        while (position_ < chunkEnd_)
            if (ReadSlice() == 0) break;
        CheckCrc();
    }

private:
    // Reads up to a block of the current payload into input_ and the CRC; returns the
    // bytes read, 0 at the payload's end or the stream's.
    size_t ReadSlice() {
        const size_t want = size_t(std::min<int64_t>(chunkEnd_ - position_, int64_t(kInputBlock)));
        const size_t got = stream_.Read(input_.data(), want);
        crc_ = uint32_t(crc32(crc_, input_.data(), uInt(got)));
        position_ += int64_t(got);
        return got;
    }

    void CheckCrc() {
        uint8_t stored[4] = {};
        position_ += int64_t(stream_.Read(stored, 4));
        if (BE32(stored) != crc_) throw EPngInvalidCRC();
    }

    void NextChunk() {
        CheckCrc();
        uint8_t head[8];
        size_t got = stream_.Read(head, 8);
        position_ += int64_t(got);
        if (got < 8) throw EPngUnexpectedEnd();
        const uint32_t length = BE32(head);
        TChunkTypeCode type = {head[4], head[5], head[6], head[7]};
        if (type != kIDAT) throw EPNGMissingMultipleIDAT();
        if (length > 0x7FFFFFFFu || int64_t(length) > size_ - position_) throw EPngUnexpectedEnd();
        crc_ = uint32_t(crc32(0, kIDAT.data(), 4));
        chunkEnd_ = position_ + length;
    }

    TStream& stream_;
    z_stream z_{};
    std::vector<uint8_t> input_;
    uint32_t crc_ = 0;
    int64_t position_ = 0, size_ = 0, chunkEnd_ = 0;
    bool ended_ = false;
};

// Average and Paeth for whole pixels of N bytes: the left and upper-left samples stay in
// registers instead of being read back from the line just written.
template <PngFilter type, size_t N>
void UnfilterPixels(uint8_t* x, const uint8_t* b, size_t length) {
    int left[N] = {}, upperLeft[N] = {};
    for (size_t i = 0; i + N <= length; i += N) {
        for (size_t k = 0; k < N; ++k) {
            const int up = b[i + k];
            const int predicted =
                type == PngFilter::Paeth ? PaethPredictor(left[k], up, upperLeft[k]) : (left[k] + up) >> 1;
            left[k] = uint8_t(x[i + k] + predicted);
            x[i + k] = uint8_t(left[k]);
            upperLeft[k] = up;
        }
    }
}

void Unfilter(uint8_t* line, const uint8_t* prev, size_t length, size_t step) {
    uint8_t* x = line + 1;
    const uint8_t* b = prev + 1;
    const PngFilter type = PngFilter(line[0]);
    if (length % step == 0 && (step == 3 || step == 4)) {
        const bool three = step == 3;
        if (type == PngFilter::Paeth)
            return three ? UnfilterPixels<PngFilter::Paeth, 3>(x, b, length)
                         : UnfilterPixels<PngFilter::Paeth, 4>(x, b, length);
        if (type == PngFilter::Average)
            return three ? UnfilterPixels<PngFilter::Average, 3>(x, b, length)
                         : UnfilterPixels<PngFilter::Average, 4>(x, b, length);
    }
    switch (type) {
        case PngFilter::Sub:
            for (size_t i = step; i < length; ++i) x[i] = uint8_t(x[i] + x[i - step]);
            break;
        case PngFilter::Up:
            for (size_t i = 0; i < length; ++i) x[i] = uint8_t(x[i] + b[i]);
            break;
        case PngFilter::Average: {
            const size_t head = std::min(step, length);
            for (size_t i = 0; i < head; ++i) x[i] = uint8_t(x[i] + (b[i] >> 1));
            for (size_t i = step; i < length; ++i) x[i] = uint8_t(x[i] + ((x[i - step] + b[i]) >> 1));
            break;
        }
        case PngFilter::Paeth: {
            const size_t head = std::min(step, length);
            for (size_t i = 0; i < head; ++i) x[i] = uint8_t(x[i] + b[i]);  // a = c = 0: the predictor is b
            for (size_t i = step; i < length; ++i)
                x[i] = uint8_t(x[i] + PaethPredictor(x[i - step], b[i], b[i - step]));
            break;
        }
        default: break;  // None, and unknown types, leave the bytes as they are
    }
}

// One unfiltered line of count samples, for picture row y at columns first, first + step, ...
struct LineSpan {
    const uint8_t* line;
    int32_t y, first, step, count;
    int32_t Column(int32_t i) const { return first + i * step; }
};

// Puts unfiltered lines into the store, one function per colour type and sample size.
class SampleConverter {
public:
    SampleConverter(TChunkIHDR& h, const std::array<uint8_t, 256>& gamma) : h_(h), g_(gamma) {
        for (int i = 0; i < 256; ++i) identity_ = identity_ && gamma[size_t(i)] == i;
    }

    void Put(const uint8_t* line, int32_t y, int32_t first, int32_t step, int32_t count) const {
        const LineSpan s{line, y, first, step, count};
        const bool deep = h_.BitDepth == 16;
        switch (h_.ColorType) {
            case ctGrayscale:
            case ctPaletted: PutIndexes(s); break;
            case ctTrueColor:
                deep ? PutTrueColor16(s) : PutTrueColor8(s);
                if (keyed_) MarkKey(s);
                break;
            case ctGrayscaleAlpha: deep ? PutGrayAlpha16(s) : PutPairs(s, h_.AlphaRow(s.y)); break;
            case ctTrueColorAlpha: deep ? PutTrueColorAlpha16(s) : PutTrueColorAlpha8(s); break;
            default: break;
        }
    }

    // The pixels whose samples are the transparent key (R, G, B) go into the key plane.
    void MarkKeyPlane(const uint16_t key[3]) {
        std::copy(key, key + 3, key_);
        keyed_ = true;
    }

private:
    void MarkKey(LineSpan s) const {
        uint8_t* plane = h_.KeyRow(s.y);
        const bool deep = h_.BitDepth == 16;
        for (int32_t i = 0; i < s.count; ++i) {
            bool key = true;
            for (int c = 0; c < 3; ++c) {
                const uint16_t v =
                    deep ? uint16_t(s.line[6 * i + 2 * c] << 8 | s.line[6 * i + 2 * c + 1]) : s.line[3 * i + c];
                key = key && v == key_[c];
            }
            plane[s.Column(i)] = key ? 0 : 255;
        }
    }

    // Gray and palette samples are store indexes.
    void PutIndexes(LineSpan s) const {
        const int d = h_.BitDepth;
        if (d == 16) PutPairs(s, h_.LowRow(s.y));
        else if (s.step == 1 && (d == 1 || d == 4 || d == 8)) PutPackedLine(s);
        else if (d == 8) PutIndexes8(s);
        else PutPackedIndexes(s);
    }

    // Two bytes a sample: the first to the store, the second to another plane (a 16-bit
    // index's low byte, an 8-bit gray sample's alpha).
    void PutPairs(LineSpan s, uint8_t* second) const {
        uint8_t* row = h_.StoreRow(s.y);
        for (int32_t i = 0; i < s.count; ++i) {
            const int32_t c = s.Column(i);
            row[c] = s.line[2 * i];
            second[c] = s.line[2 * i + 1];
        }
    }

    // Store and line share the packing (2-bit samples move to the 4-bit store).
    void PutPackedLine(LineSpan s) const {
        std::memcpy(h_.StoreRow(s.y), s.line, size_t(PngLineLength(h_.ColorType, h_.BitDepth, s.count)));
    }

    void PutIndexes8(LineSpan s) const {
        uint8_t* row = h_.StoreRow(s.y);
        for (int32_t i = 0; i < s.count; ++i) row[s.Column(i)] = s.line[i];
    }

    // Samples of 1, 2 or 4 bits, one by one.
    void PutPackedIndexes(LineSpan s) const {
        const int d = h_.BitDepth;
        uint8_t* row = h_.StoreRow(s.y);
        // 2-bit gray sample s is the ramp entry 5s (17 x 5s = 85s: white stays white).
        const int scale = (d == 2 && h_.ColorType == ctGrayscale) ? 5 : 1;
        const int sb = h_.StoreBits();
        const int mask = (1 << d) - 1;
        for (int32_t i = 0; i < s.count; ++i) {
            const int64_t bit = int64_t(i) * d;
            const int v = (s.line[bit >> 3] >> (8 - d - int(bit & 7))) & mask;
            WritePackedIndex(row, s.Column(i), sb, v * scale);
        }
    }

    void PutTrueColor8(LineSpan s) const {
        uint8_t* row = h_.StoreRow(s.y);
        if (identity_ && s.step == 1) {
            for (int32_t i = 0; i < s.count; ++i) {
                uint8_t* p = row + 3 * size_t(i);
                const uint8_t* v = s.line + 3 * size_t(i);
                p[0] = v[2];
                p[1] = v[1];
                p[2] = v[0];
            }
            return;
        }
        for (int32_t i = 0; i < s.count; ++i) {
            uint8_t* p = row + 3 * size_t(s.Column(i));
            const uint8_t* v = s.line + 3 * size_t(i);
            p[0] = g_[v[2]];
            p[1] = g_[v[1]];
            p[2] = g_[v[0]];
        }
    }

    // The high bytes of a 16-bit colour go to the store, the low ones beside it.
    void PutColor16(uint8_t* row, uint8_t* low, size_t o, const uint8_t* v) const {
        row[o] = g_[v[4]];
        low[o] = g_[v[5]];
        row[o + 1] = g_[v[2]];
        low[o + 1] = g_[v[3]];
        row[o + 2] = g_[v[0]];
        low[o + 2] = g_[v[1]];
    }

    void PutTrueColor16(LineSpan s) const {
        uint8_t* row = h_.StoreRow(s.y);
        uint8_t* low = h_.LowRow(s.y);
        for (int32_t i = 0; i < s.count; ++i) PutColor16(row, low, 3 * size_t(s.Column(i)), s.line + 6 * size_t(i));
    }

    void PutGrayAlpha16(LineSpan s) const {
        uint8_t* row = h_.StoreRow(s.y);
        uint8_t* low = h_.LowRow(s.y);
        uint8_t* alpha = h_.AlphaRow(s.y);
        uint8_t* alphaLow = h_.AlphaLowRow(s.y);
        for (int32_t i = 0; i < s.count; ++i) {
            const int32_t c = s.Column(i);
            row[c] = s.line[4 * i];
            low[c] = s.line[4 * i + 1];
            alpha[c] = s.line[4 * i + 2];
            alphaLow[c] = s.line[4 * i + 3];
        }
    }

    void PutTrueColorAlpha8(LineSpan s) const {
        uint8_t* row = h_.StoreRow(s.y);
        uint8_t* alpha = h_.AlphaRow(s.y);
        if (identity_ && s.step == 1) {
            for (int32_t i = 0; i < s.count; ++i) {
                uint8_t* p = row + 3 * size_t(i);
                const uint8_t* v = s.line + 4 * size_t(i);
                p[0] = v[2];
                p[1] = v[1];
                p[2] = v[0];
                alpha[i] = v[3];
            }
            return;
        }
        for (int32_t i = 0; i < s.count; ++i) {
            const int32_t c = s.Column(i);
            uint8_t* p = row + 3 * size_t(c);
            const uint8_t* v = s.line + 4 * size_t(i);
            p[0] = g_[v[2]];
            p[1] = g_[v[1]];
            p[2] = g_[v[0]];
            alpha[c] = v[3];
        }
    }

    void PutTrueColorAlpha16(LineSpan s) const {
        uint8_t* row = h_.StoreRow(s.y);
        uint8_t* low = h_.LowRow(s.y);
        uint8_t* alpha = h_.AlphaRow(s.y);
        uint8_t* alphaLow = h_.AlphaLowRow(s.y);
        for (int32_t i = 0; i < s.count; ++i) {
            const int32_t c = s.Column(i);
            const uint8_t* v = s.line + 8 * size_t(i);
            PutColor16(row, low, 3 * size_t(c), v);
            alpha[c] = v[6];
            alphaLow[c] = v[7];
        }
    }

    TChunkIHDR& h_;
    const std::array<uint8_t, 256>& g_;
    bool identity_ = true;
    bool keyed_ = false;
    uint16_t key_[3] = {};
};

}  // namespace

std::unique_ptr<TChunk> TChunkIDAT::CreateSameKind(TPNGObject* owner) const {
    return std::make_unique<TChunkIDAT>(owner);
}

void TChunkIDAT::ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) {
    TChunkIHDR& h = owner_->HeaderChunk();
    if (!h.HasStore()) throw EPngInvalidIHDR();
    const auto& gamma = owner_->GammaIn;
    // Deep samples kept as the file has them go through no byte table.
    std::array<uint8_t, 256> identity;
    for (int i = 0; i < 256; ++i) identity[size_t(i)] = uint8_t(i);
    const bool raw = owner_->KeepDeepSamples && h.BitDepth == 16;
    // Gray stores get a ramp over every store entry: 2-bit samples sit at entries 5s of
    // the 4-bit store.
    if (h.ColorType == ctGrayscale || h.ColorType == ctGrayscaleAlpha)
        h.SetDisplayPalette(GrayRamp(1 << h.StoreBits(), gamma));

    const int ct = h.ColorType, d = h.BitDepth;
    const int32_t width = h.Width, height = h.Height;
    const size_t step = size_t(PngPixelStep(ct, d));
    const size_t fullLength = size_t(PngLineLength(ct, d, width));
    LineDataReader reader(stream, type, length);
    // Two lines that swap roles: byte 0 the filter type, then the line.
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(fullLength + 1, 0),
                                       std::vector<uint8_t>(fullLength + 1, 0)};
    int current = 1;
    SampleConverter convert(h, raw ? identity : gamma);
    // A truecolour key is told from the file's own samples where the curve could send
    // others onto the key's.
    const TChunktRNS* trns = owner_->ChunkList.Find<TChunktRNS>();
    if (ct == ctTrueColor && trns && !raw && gamma != identity) {
        const uint16_t key[3] = {trns->KeySample(0), trns->KeySample(1), trns->KeySample(2)};
        h.PrepareKeyPlane();
        convert.MarkKeyPlane(key);
    }

    // Returns false when the data have run out; the rest of the picture keeps the store's fill.
    bool endedEarly = false;
    auto readLine = [&](size_t lineLength) {
        uint8_t* line = buffers[current].data();
        size_t got = reader.Fill(line, lineLength + 1);
        if (got < lineLength + 1) endedEarly = true;
        if (got == 0) return false;
        if (got < lineLength + 1) std::memset(line + got, 0, lineLength + 1 - got);
        Unfilter(line, buffers[1 - current].data(), lineLength, step);
        return true;
    };

    if (owner_->InterlaceKind == 0) {
        for (int32_t y = 0; y < height; ++y) {
            if (!readLine(fullLength)) break;
            convert.Put(buffers[current].data() + 1, y, 0, 1, width);
            current = 1 - current;
        }
    } else {
        for (const Adam7Pass& p : kAdam7) {
            const int32_t passWidth = (width - p.firstColumn + p.columnStep - 1) / p.columnStep;
            const size_t lineLength = size_t(PngLineLength(ct, d, passWidth));
            std::memset(buffers[1 - current].data(), 0, lineLength + 1);
            if (lineLength == 0) continue;
            for (int32_t y = p.firstRow; y < height; y += p.rowStep) {
                if (!readLine(lineLength)) break;
                convert.Put(buffers[current].data() + 1, y, p.firstColumn, p.columnStep, passWidth);
                current = 1 - current;
            }
        }
    }
    reader.FinishChunk();
    DataEndedEarly = endedEarly;
}

}  // namespace vorlix
