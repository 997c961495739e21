// The filtered resize runs columns first, then rows: the column pass reads whole source rows
// of bytes, whatever their layout, as long vectors (every sample of a row is treated alike),
// and leaves one row of 16-bit samples of the full source width; the row pass then picks the
// taps of each target pixel out of that row. The weights of both passes are integers made
// once per picture, so the loops are multiply-adds and nothing else.
#include "pixels/resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
// The same passes on 256-bit vectors, chosen at run time where the processor has them.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(VORLIX_RESIZE_SSE2_ONLY)
#define VORLIX_RESIZE_AVX2 1
#include <immintrin.h>
#endif
#endif

#include "platform/exceptions.h"
#include "platform/strings.h"

namespace vorlix {

namespace {

// The samples between the passes carry this many bits below the 8 of a sample, so that
// rounding to 8 bits happens once, at the end.
constexpr int kMidBits = 4;

double Sinc(double x) {
    if (x == 0) return 1;
    x *= 3.14159265358979323846;
    return std::sin(x) / x;
}

double Support(ResizeFilter filter) {
    switch (filter) {
        case ResizeFilter::Triangle: return 1;
        case ResizeFilter::Lanczos3: return 3;
        default: return 0.5;
    }
}

double Kernel(ResizeFilter filter, double t) {
    switch (filter) {
        case ResizeFilter::Box: return t >= -0.5 && t < 0.5 ? 1 : 0;
        case ResizeFilter::Triangle: return std::max(0.0, 1 - std::fabs(t));
        case ResizeFilter::Lanczos3: return t > -3 && t < 3 ? Sinc(t) * Sinc(t / 3) : 0;
        default: return 0;
    }
}

// The weights of one axis: target pixel i takes the source pixels start[i] ..
// start[i] + taps - 1, weighted real[i * taps ...] (adding up to 1).
struct RealWeights {
    int taps = 0;
    double sumAbs = 0;  // the largest sum of the weights' magnitudes of one target pixel
    double maxAbs = 0;  // the largest weight's magnitude
    std::vector<int32_t> start;
    std::vector<double> real;
};

// tapMultiple: the taps are padded with zero weights to a multiple of it (a pass that takes
// two or four at a time then needs no odd end; it may read pixels past the source, weighted 0).
RealWeights MakeRealWeights(int srcSize, int dstSize, ResizeFilter filter, int tapMultiple) {
    const double widen = std::max(double(srcSize) / dstSize, 1.0);
    const double reach = Support(filter) * widen;
    std::vector<int64_t> lo(static_cast<size_t>(dstSize)), hi(static_cast<size_t>(dstSize));
    std::vector<double> centre(static_cast<size_t>(dstSize));
    int64_t most = 1;
    for (int i = 0; i < dstSize; ++i) {
        // The target pixel's centre in source coordinates, exact where it falls on a half.
        const double u = double(2 * int64_t(i) + 1) * srcSize / (2.0 * dstSize);
        centre[i] = u;
        lo[i] = std::max<int64_t>(0, int64_t(std::ceil(u - reach - 0.5)));
        hi[i] = std::min<int64_t>(srcSize - 1, int64_t(std::floor(u + reach - 0.5)));
        if (hi[i] < lo[i]) lo[i] = hi[i] = std::clamp<int64_t>(int64_t(u), 0, srcSize - 1);
        most = std::max(most, hi[i] - lo[i] + 1);
    }
    RealWeights axis;
    axis.taps = int((most + tapMultiple - 1) / tapMultiple * tapMultiple);
    const size_t taps = size_t(axis.taps);
    axis.real.assign(size_t(dstSize) * taps, 0.0);
    axis.start.resize(size_t(dstSize));
    for (int i = 0; i < dstSize; ++i) {
        // A window that would run past the end starts earlier, its first weights 0.
        const int64_t first = std::max<int64_t>(0, std::min<int64_t>(lo[i], int64_t(srcSize) - axis.taps));
        axis.start[i] = int32_t(first);
        double* w = &axis.real[size_t(i) * taps + size_t(lo[i] - first)];
        const int64_t n = hi[i] - lo[i] + 1;
        double sum = 0;
        for (int64_t j = 0; j < n; ++j) sum += w[j] = Kernel(filter, (double(lo[i] + j) + 0.5 - centre[i]) / widen);
        if (sum <= 1e-9) {
            // Nothing under the filter: the nearest pixel alone.
            std::fill(w, w + n, 0.0);
            w[std::clamp<int64_t>(int64_t(centre[i]), lo[i], hi[i]) - lo[i]] = sum = 1;
        }
        double sumAbs = 0;
        for (int64_t j = 0; j < n; ++j) {
            w[j] /= sum;
            axis.maxAbs = std::max(axis.maxAbs, std::fabs(w[j]));
            sumAbs += std::fabs(w[j]);
        }
        axis.sumAbs = std::max(axis.sumAbs, sumAbs);
    }
    return axis;
}

// The same weights as integers of `bits` fraction bits, which add up to exactly 1 << bits.
struct AxisWeights {
    int taps = 0;
    int bits = 0;
    double sumAbs = 0;
    std::vector<int32_t> start;
    std::vector<int16_t> weights;
};

// inputMax: the largest magnitude of a sample the weights will multiply, so that no sum
// leaves 32 bits.
AxisWeights MakeWeights(int srcSize, int dstSize, ResizeFilter filter, int tapMultiple, double inputMax) {
    RealWeights real = MakeRealWeights(srcSize, dstSize, filter, tapMultiple);
    AxisWeights axis;
    axis.taps = real.taps;
    axis.sumAbs = real.sumAbs;
    axis.start = std::move(real.start);
    // As many fraction bits as a 16-bit weight and a 32-bit sum allow.
    axis.bits = 24;
    while (axis.bits > 1 && (real.maxAbs * double(1 << axis.bits) + 1 > 32767 ||
                             real.sumAbs * double(1 << axis.bits) * (inputMax + 1) > 2147483647.0 / 2))
        --axis.bits;
    // Each weight rounded from the running sum, so that the errors never pile up and the
    // integers add up to 1 << bits exactly.
    axis.weights.resize(real.real.size());
    const double one = double(1 << axis.bits);
    const size_t taps = size_t(axis.taps);
    for (size_t i = 0; i < axis.start.size(); ++i) {
        double running = 0;
        int64_t given = 0;
        for (size_t t = 0; t < taps; ++t) {
            running += real.real[i * taps + t] * one;
            const int64_t now = std::llround(running);
            axis.weights[i * taps + t] = int16_t(now - given);
            given = now;
        }
    }
    return axis;
}

// Prepares source row y, as the column pass reads it, into out.
using PrepareRow = std::function<void(int y, uint8_t* out)>;

// The source rows the column pass reads: straight from the picture, or prepared one by one
// into a ring that holds every row one target row needs.
class SourceRows {
public:
    SourceRows(const TPlane& plane, int ringRows, size_t rowBytes, PrepareRow prepare)
        : plane_(plane), prepare_(std::move(prepare)) {
        if (!prepare_) return;
        rowBytes_ = rowBytes;
        ring_.resize(size_t(ringRows) * rowBytes_);
        held_.assign(size_t(ringRows), -1);
    }
    const uint8_t* Row(int y) {
        if (!prepare_) return plane_.Pixels + plane_.Stride * y;
        const size_t slot = size_t(y) % held_.size();
        uint8_t* row = ring_.data() + slot * rowBytes_;
        if (held_[slot] != y) {
            prepare_(y, row);
            held_[slot] = y;
        }
        return row;
    }

private:
    TPlane plane_;
    PrepareRow prepare_;
    size_t rowBytes_ = 0;
    std::vector<uint8_t> ring_;
    std::vector<int> held_;
};

#if defined(__SSE2__)
inline uint32_t WeightPair(const int16_t* w) { return uint32_t(uint16_t(w[0])) | (uint32_t(uint16_t(w[1])) << 16); }
#endif

inline int16_t SaturateToInt16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

// out[j] = the rows' samples j weighted, for from <= j < lanes, shifted down to kMidBits.
void ColumnPass(const uint8_t* const* rows, const int16_t* w, int taps, int from, int lanes, int shift, int16_t* out) {
    const int32_t half = shift > 0 ? 1 << (shift - 1) : 0;
    int j = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(half);
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (; j + 16 <= lanes; j += 16) {
        __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int k = 0; k < taps; k += 2) {
            // Two rows interleaved byte by byte, so that one multiply-add weighs a sample of each.
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + j));
            const bool pair = k + 1 < taps;
            const __m128i q = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + j)) : zero;
            const __m128i wk = _mm_set1_epi32(int32_t(pair ? WeightPair(w + k) : uint32_t(uint16_t(w[k]))));
            const __m128i lo = _mm_unpacklo_epi8(p, q), hi = _mm_unpackhi_epi8(p, q);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wk));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wk));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wk));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wk));
        }
        a0 = _mm_sra_epi32(_mm_add_epi32(a0, round), count);
        a1 = _mm_sra_epi32(_mm_add_epi32(a1, round), count);
        a2 = _mm_sra_epi32(_mm_add_epi32(a2, round), count);
        a3 = _mm_sra_epi32(_mm_add_epi32(a3, round), count);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(a0, a1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j + 8), _mm_packs_epi32(a2, a3));
    }
#endif
    for (; j < lanes; ++j) {
        int32_t acc = 0;
        for (int k = 0; k < taps; ++k) acc += int32_t(w[k]) * rows[k][j];
        out[j] = SaturateToInt16((acc + half) >> shift);
    }
}

#if defined(VORLIX_RESIZE_AVX2)
// Sixteen samples widened to 16 bits.
__attribute__((target("avx2"))) inline __m256i Widen(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The column pass 32 samples at a time: the same sums, so the same samples, as above.
__attribute__((target("avx2"))) void ColumnPassAvx2(const uint8_t* const* rows, const int16_t* w, int taps, int lanes,
                                                    int shift, int16_t* out) {
    const int32_t half = shift > 0 ? 1 << (shift - 1) : 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(half);
    const __m128i count = _mm_cvtsi32_si128(shift);
    int j = 0;
    for (; j + 32 <= lanes; j += 32) {
        __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int k = 0; k < taps; k += 2) {
            const bool pair = k + 1 < taps;
            const __m256i wk = _mm256_set1_epi32(int32_t(pair ? WeightPair(w + k) : uint32_t(uint16_t(w[k]))));
            // Samples widened to 16 bits, two rows interleaved: within each 128-bit half, a
            // multiply-add weighs a sample of each row; the packs below put them back in order.
            const __m256i p0 = Widen(rows[k] + j), p1 = Widen(rows[k] + j + 16);
            const __m256i q0 = pair ? Widen(rows[k + 1] + j) : zero;
            const __m256i q1 = pair ? Widen(rows[k + 1] + j + 16) : zero;
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(p0, q0), wk));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(p0, q0), wk));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(p1, q1), wk));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(p1, q1), wk));
        }
        a0 = _mm256_sra_epi32(_mm256_add_epi32(a0, round), count);
        a1 = _mm256_sra_epi32(_mm256_add_epi32(a1, round), count);
        a2 = _mm256_sra_epi32(_mm256_add_epi32(a2, round), count);
        a3 = _mm256_sra_epi32(_mm256_add_epi32(a3, round), count);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_packs_epi32(a0, a1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j + 16), _mm256_packs_epi32(a2, a3));
    }
    ColumnPass(rows, w, taps, j, lanes, shift, out);
}
#endif

// out holds four bytes a target pixel: the channels-sample pixels of mid weighted, rounded
// and clamped to 0..255 (the bytes past the channels are left undefined).
template <int Channels>
void RowPass(const int16_t* mid, const AxisWeights& axis, int width, uint8_t* out) {
    const int shift = axis.bits + kMidBits;
    const int32_t half = 1 << (shift - 1);
    const int taps = axis.taps;
#if defined(__SSE2__)
    const __m128i round = _mm_set1_epi32(half);
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int x = 0; x < width; ++x) {
        const int16_t* p = mid + Channels * axis.start[x];
        const int16_t* w = &axis.weights[size_t(x) * size_t(taps)];
        __m128i acc = _mm_setzero_si128();
        for (int t = 0; t < taps; t += 2) {
            // Four samples of each of two pixels, interleaved: one multiply-add weighs both.
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + Channels * t));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + Channels * (t + 1)));
            acc = _mm_add_epi32(acc,
                                _mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_set1_epi32(int32_t(WeightPair(w + t)))));
        }
        acc = _mm_sra_epi32(_mm_add_epi32(acc, round), count);
        const __m128i packed = _mm_packs_epi32(acc, acc);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(packed, packed));
        std::memcpy(out + 4 * x, &bytes, 4);
    }
#else
    for (int x = 0; x < width; ++x) {
        const int16_t* p = mid + Channels * axis.start[x];
        const int16_t* w = &axis.weights[size_t(x) * size_t(taps)];
        for (int c = 0; c < Channels; ++c) {
            int32_t acc = 0;
            for (int t = 0; t < taps; ++t) acc += int32_t(w[t]) * p[Channels * t + c];
            out[4 * x + c] = uint8_t(std::clamp<int32_t>(SaturateToInt16((acc + half) >> shift), 0, 255));
        }
    }
#endif
}

#if defined(VORLIX_RESIZE_AVX2)
// The row pass four taps at a time: pixels t and t + 1 in one 128-bit half, t + 2 and t + 3 in
// the other, their samples paired by a shuffle for the multiply-add; the same sums as above.
template <int Channels>
__attribute__((target("avx2"))) void RowPassAvx2(const int16_t* mid, const AxisWeights& axis, int width, uint8_t* out) {
    const int shift = axis.bits + kMidBits;
    const __m128i round = _mm_set1_epi32(1 << (shift - 1));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const int taps = axis.taps;
    // Byte pair c of the shuffled half: sample c of the first pixel, then of the second
    // (Channels samples on); samples past the channels become 0.
    alignas(32) int8_t order[32];
    for (int half = 0; half < 2; ++half)
        for (int c = 0; c < 4; ++c)
            for (int b = 0; b < 2; ++b) {
                const bool used = c < Channels;
                order[16 * half + 4 * c + b] = int8_t(used ? 2 * c + b : -1);
                order[16 * half + 4 * c + 2 + b] = int8_t(used ? 2 * (Channels + c) + b : -1);
            }
    const __m256i shuffle = _mm256_load_si256(reinterpret_cast<const __m256i*>(order));
    const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    for (int x = 0; x < width; ++x) {
        const int16_t* p = mid + Channels * axis.start[x];
        const int16_t* w = &axis.weights[size_t(x) * size_t(taps)];
        __m256i acc = _mm256_setzero_si256();
        for (int t = 0; t < taps; t += 4) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + Channels * t));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + Channels * (t + 2)));
            const __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), shuffle);
            // Weights t, t + 1 across the first half, t + 2, t + 3 across the second.
            const __m256i wv = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + t))), spread);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(v, wv));
        }
        __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        sum = _mm_sra_epi32(_mm_add_epi32(sum, round), count);
        const __m128i packed = _mm_packs_epi32(sum, sum);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(packed, packed));
        std::memcpy(out + 4 * x, &bytes, 4);
    }
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The two passes of one resize, a target row at a time: the weights of both axes and the
// row between the passes.
class TwoPasses {
public:
    TwoPasses(int srcWidth, int srcHeight, int channels, int dstWidth, int dstHeight, ResizeFilter filter)
        : channels_(channels), dstWidth_(dstWidth), columns_(MakeWeights(srcHeight, dstHeight, filter, 1, 255)) {
        across_ = MakeWeights(srcWidth, dstWidth, filter, 4, columns_.sumAbs * 255 * (1 << kMidBits) + 1);
        lanes_ = srcWidth * channels;
        // Past the source's samples: zeros for the taps of weight 0 that a padded window
        // reads, and the fourth sample a three-sample pixel's load takes along.
        mid_.assign(size_t(srcWidth + across_.taps + 2) * size_t(channels) + 4, 0);
        out_.resize(size_t(dstWidth) * 4 + 4);
    }
    // The source rows one target row needs, and the first of them for target row y.
    int Taps() const { return columns_.taps; }
    int FirstRow(int y) const { return columns_.start[y]; }
    // Target row y as four bytes a pixel (the first `channels` of them set), from rows[k],
    // source row FirstRow(y) + k.
    const uint8_t* Row(int y, const uint8_t* const* rows) {
        const int16_t* w = &columns_.weights[size_t(y) * size_t(columns_.taps)];
#if defined(VORLIX_RESIZE_AVX2)
        if (HasAvx2()) {
            ColumnPassAvx2(rows, w, columns_.taps, lanes_, columns_.bits - kMidBits, mid_.data());
            switch (channels_) {
                case 1: RowPassAvx2<1>(mid_.data(), across_, dstWidth_, out_.data()); break;
                case 2: RowPassAvx2<2>(mid_.data(), across_, dstWidth_, out_.data()); break;
                case 3: RowPassAvx2<3>(mid_.data(), across_, dstWidth_, out_.data()); break;
                default: RowPassAvx2<4>(mid_.data(), across_, dstWidth_, out_.data()); break;
            }
            return out_.data();
        }
#endif
        ColumnPass(rows, w, columns_.taps, 0, lanes_, columns_.bits - kMidBits, mid_.data());
        switch (channels_) {
            case 1: RowPass<1>(mid_.data(), across_, dstWidth_, out_.data()); break;
            case 2: RowPass<2>(mid_.data(), across_, dstWidth_, out_.data()); break;
            case 3: RowPass<3>(mid_.data(), across_, dstWidth_, out_.data()); break;
            default: RowPass<4>(mid_.data(), across_, dstWidth_, out_.data()); break;
        }
        return out_.data();
    }

private:
    int channels_, dstWidth_, lanes_ = 0;
    AxisWeights columns_, across_;
    std::vector<int16_t> mid_;
    std::vector<uint8_t> out_;
};

// Every target row of a dstWidth x dstHeight picture, in order, as four bytes a pixel (the
// first `channels` of them set), handed to emit(y, row). The source's pixels have channels
// samples of a byte, as they are or as prepare makes them.
template <class Emit>
void Resample(const TPlane& source, int channels, const PrepareRow& prepare, int dstWidth, int dstHeight,
              ResizeFilter filter, Emit emit) {
    TwoPasses passes(source.Width, source.Height, channels, dstWidth, dstHeight, filter);
    SourceRows rows(source, passes.Taps(), size_t(source.Width) * size_t(channels), prepare);
    std::vector<const uint8_t*> taps(size_t(passes.Taps()));
    for (int y = 0; y < dstHeight; ++y) {
        for (int k = 0; k < passes.Taps(); ++k) taps[k] = rows.Row(passes.FirstRow(y) + k);
        emit(y, passes.Row(y, taps.data()));
    }
}

inline uint8_t Premultiplied(uint8_t c, uint8_t a) { return uint8_t((c * a + 127) / 255); }
// Filtered premultiplied, a colour can come out above its alpha, which no colour can be.
inline uint8_t Straight(uint8_t c, uint8_t a) { return a ? uint8_t((std::min(c, a) * 255 + a / 2) / a) : 0; }

void CheckSizes(int srcWidth, int srcHeight, int dstWidth, int dstHeight, ResizeFilter filter) {
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1)
        throw EInvalidOperation(
            Format("Cannot resize %d x %d pixels to %d x %d", srcWidth, srcHeight, dstWidth, dstHeight));
    if (filter == ResizeFilter::Nearest) throw EInvalidOperation("The resampler has no nearest-pixel filter");
}

TPlane PlaneOf(Bitmap& bitmap) {
    TPlane plane;
    plane.Pixels = bitmap.Row(0);
    plane.Stride = bitmap.TopDown() ? bitmap.RowStride() : -ptrdiff_t(bitmap.RowStride());
    plane.Width = bitmap.Width();
    plane.Height = bitmap.Height();
    return plane;
}

int SamplesOf(PlaneFormat format) {
    switch (format) {
        case PlaneFormat::GrayAlpha16: return 2;
        case PlaneFormat::Bgr24: return 3;
        default: return 4;
    }
}

void PremultiplyRow(uint8_t* row, int width, int samples) {
    const int colours = samples - 1;
    for (int x = 0; x < width; ++x, row += samples)
        for (int c = 0; c < colours; ++c) row[c] = Premultiplied(row[c], row[colours]);
}

// A target row of format from the four bytes a pixel the passes give.
void EmitRow(PlaneFormat format, const uint8_t* px, uint8_t* d, int width) {
    switch (format) {
        case PlaneFormat::Bgr24:
            for (int x = 0; x < width; ++x, d += 3, px += 4) std::memcpy(d, px, 3);
            return;
        case PlaneFormat::Bgrx32:
            for (int x = 0; x < width; ++x, d += 4, px += 4) {
                std::memcpy(d, px, 3);
                d[3] = 0;
            }
            return;
        case PlaneFormat::Bgra32:
        case PlaneFormat::GrayAlpha16: {
            const int samples = SamplesOf(format), colours = samples - 1;
            for (int x = 0; x < width; ++x, d += samples, px += 4) {
                const uint8_t a = px[colours];
                for (int c = 0; c < colours; ++c) d[c] = Straight(px[c], a);
                d[colours] = a;
            }
            return;
        }
    }
}

PixelLayout LayoutOf(PlaneFormat format) {
    switch (format) {
        case PlaneFormat::Bgr24: return PixelLayout::Bgr24;
        case PlaneFormat::Bgrx32: return PixelLayout::Bgrx32;
        case PlaneFormat::Bgra32: return PixelLayout::Bgra32;
        case PlaneFormat::GrayAlpha16: return PixelLayout::GrayAlpha16;
    }
    return PixelLayout::Bgr24;
}

// 16-bit samples: resampled in floating point, since every bit is what such a picture is
// kept for, and it is rare enough that speed counts less. channels samples a pixel, the
// last one alpha where alpha is set.
void ResampleDeep(const Bitmap& source, Bitmap& target, int channels, bool alpha, ResizeFilter filter) {
    const int srcWidth = source.Width(), dstWidth = target.Width();
    const RealWeights columns = MakeRealWeights(source.Height(), target.Height(), filter, 1);
    const RealWeights across = MakeRealWeights(srcWidth, dstWidth, filter, 1);
    const size_t lanes = size_t(srcWidth) * size_t(channels), taps = size_t(columns.taps);
    const int colours = alpha ? channels - 1 : channels;
    // The rows one target row needs, as premultiplied floats.
    std::vector<float> ring(taps * lanes);
    std::vector<int> held(taps, -1);
    auto rowOf = [&](int y) {
        float* row = &ring[size_t(y) % taps * lanes];
        if (held[size_t(y) % taps] == y) return row;
        held[size_t(y) % taps] = y;
        const uint16_t* s = reinterpret_cast<const uint16_t*>(source.Row(y));
        for (size_t x = 0; x < lanes; x += size_t(channels)) {
            const float a = alpha ? s[x + size_t(colours)] / 65535.0f : 1.0f;
            for (int c = 0; c < colours; ++c) row[x + size_t(c)] = s[x + size_t(c)] * a;
            if (alpha) row[x + size_t(colours)] = s[x + size_t(colours)];
        }
        return row;
    };
    std::vector<float> mid(lanes);
    std::vector<double> sum(static_cast<size_t>(channels));
    for (int y = 0; y < target.Height(); ++y) {
        std::fill(mid.begin(), mid.end(), 0.0f);
        for (size_t k = 0; k < taps; ++k) {
            const float w = float(columns.real[size_t(y) * taps + k]);
            if (w == 0) continue;
            const float* r = rowOf(columns.start[y] + int(k));
            for (size_t j = 0; j < lanes; ++j) mid[j] += w * r[j];
        }
        uint16_t* out = reinterpret_cast<uint16_t*>(target.Row(y));
        for (int x = 0; x < dstWidth; ++x, out += channels) {
            const float* p = &mid[size_t(across.start[x]) * size_t(channels)];
            const double* w = &across.real[size_t(x) * size_t(across.taps)];
            std::fill(sum.begin(), sum.end(), 0.0);
            for (int t = 0; t < across.taps; ++t)
                for (int c = 0; c < channels; ++c) sum[c] += w[t] * p[t * channels + c];
            const double a = alpha ? std::clamp(sum[colours], 0.0, 65535.0) : 65535.0;
            for (int c = 0; c < colours; ++c) {
                const double v = std::clamp(sum[c], 0.0, a);
                out[c] = uint16_t(a > 0 ? std::lround(v * 65535.0 / a) : 0);
            }
            if (alpha) out[colours] = uint16_t(std::lround(a));
        }
    }
}

}  // namespace

void ResamplePlane(const TPlane& source, const TPlane& target, PlaneFormat format, ResizeFilter filter) {
    CheckSizes(source.Width, source.Height, target.Width, target.Height, filter);
    const int samples = SamplesOf(format);
    const bool alpha = format == PlaneFormat::Bgra32 || format == PlaneFormat::GrayAlpha16;
    // Straight alpha is filtered premultiplied, so that the colour of a transparent pixel
    // never bleeds into its neighbours.
    const PrepareRow premultiply = [&](int y, uint8_t* out) {
        std::memcpy(out, source.Pixels + source.Stride * y, size_t(source.Width) * size_t(samples));
        PremultiplyRow(out, source.Width, samples);
    };
    Resample(source, samples, alpha ? premultiply : nullptr, target.Width, target.Height, filter,
             [&](int y, const uint8_t* px) { EmitRow(format, px, target.Pixels + target.Stride * y, target.Width); });
}

struct TRowResampler::Impl {
    Impl(int srcWidth, int srcHeight, PlaneFormat format, int dstWidth, int dstHeight, ResizeFilter filter)
        : format(format),
          samples(SamplesOf(format)),
          rowBytes(size_t(srcWidth) * size_t(samples)),
          srcWidth(srcWidth),
          srcHeight(srcHeight),
          passes(srcWidth, srcHeight, samples, dstWidth, dstHeight, filter),
          ring(size_t(passes.Taps()) * rowBytes),
          taps(size_t(passes.Taps())) {
        target.SetPixelLayout(LayoutOf(format));
        target.SetSize(dstWidth, dstHeight);
    }
    PlaneFormat format;
    int samples;
    size_t rowBytes;
    int srcWidth, srcHeight;
    TwoPasses passes;
    std::vector<uint8_t> ring;  // the last Taps() source rows, row r at r % Taps()
    std::vector<const uint8_t*> taps;
    int received = 0, made = 0;
    Bitmap target;
};

TRowResampler::TRowResampler(int srcWidth, int srcHeight, PlaneFormat format, int dstWidth, int dstHeight,
                             ResizeFilter filter) {
    CheckSizes(srcWidth, srcHeight, dstWidth, dstHeight, filter);
    impl_ = std::make_unique<Impl>(srcWidth, srcHeight, format, dstWidth, dstHeight, filter);
}

TRowResampler::~TRowResampler() = default;

size_t TRowResampler::RingBytes(int srcWidth, int srcHeight, PlaneFormat format, int dstHeight, ResizeFilter filter) {
    return size_t(MakeRealWeights(srcHeight, dstHeight, filter, 1).taps) * size_t(srcWidth) * size_t(SamplesOf(format));
}

uint8_t* TRowResampler::NextRow() {
    Impl& r = *impl_;
    if (r.received >= r.srcHeight) throw EInvalidOperation("The resampler has every source row already");
    return &r.ring[size_t(r.received % r.passes.Taps()) * r.rowBytes];
}

void TRowResampler::Push() {
    Impl& r = *impl_;
    if (r.format == PlaneFormat::Bgra32 || r.format == PlaneFormat::GrayAlpha16)
        PremultiplyRow(NextRow(), r.srcWidth, r.samples);
    ++r.received;
    // Every target row whose source rows have all come: they are the last Taps() of them.
    const int taps = r.passes.Taps();
    while (r.made < r.target.Height() && r.passes.FirstRow(r.made) + taps <= r.received) {
        for (int k = 0; k < taps; ++k) r.taps[k] = &r.ring[size_t((r.passes.FirstRow(r.made) + k) % taps) * r.rowBytes];
        EmitRow(r.format, r.passes.Row(r.made, r.taps.data()), r.target.Row(r.made), r.target.Width());
        ++r.made;
    }
}

Bitmap TRowResampler::Take() {
    if (impl_->made < impl_->target.Height()) throw EInvalidOperation("The resampler lacks source rows");
    return std::move(impl_->target);
}

Bitmap ResizePicture(Bitmap& source, int width, int height, ResizeFilter filter) {
    if (width < 1 || height < 1) throw EInvalidOperation(Format("Cannot resize to %d x %d pixels", width, height));
    if (filter == ResizeFilter::Nearest || source.Empty()) {
        Bitmap fresh = BlankLike(source, width, height);
        fresh.StretchDrawGraphic(TRect(0, 0, width, height), &source);
        return fresh;
    }
    const PixelLayout layout = source.Layout();
    Bitmap target;
    if (IsDeep(layout)) {
        target.SetPixelLayout(layout);
        target.SetSize(width, height);
        const int channels = BitsPerPixel(layout) / 16;
        ResampleDeep(source, target, channels, HasAlpha(layout), filter);
        return target;
    }
    PlaneFormat format = PlaneFormat::Bgr24;
    bool direct = true;
    switch (layout) {
        case PixelLayout::Bgr24: break;
        case PixelLayout::DeviceFormat:
        case PixelLayout::Bgrx32: format = PlaneFormat::Bgrx32; break;
        case PixelLayout::Bgra32: format = PlaneFormat::Bgra32; break;
        case PixelLayout::GrayAlpha16: format = PlaneFormat::GrayAlpha16; break;
        default: direct = false; break;
    }
    target.SetPixelLayout(direct ? layout : PixelLayout::Bgr24);
    target.SetSize(width, height);
    const TPlane from = PlaneOf(source), to = PlaneOf(target);
    if (direct) {
        ResamplePlane(from, to, format, filter);
        return target;
    }
    // Indexed, 16-bit and bit-field pixels are read as colours, a row at a time.
    CheckSizes(from.Width, from.Height, width, height, filter);
    const PrepareRow asColours = [&](int y, uint8_t* out) { source.ReadRowBgrx(y, out); };
    Resample(from, 4, asColours, width, height, filter, [&](int y, const uint8_t* px) {
        uint8_t* d = target.Row(y);
        for (int x = 0; x < width; ++x, d += 3, px += 4) std::memcpy(d, px, 3);
    });
    return target;
}

}  // namespace vorlix
