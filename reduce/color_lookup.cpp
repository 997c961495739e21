#include "reduce/color_lookup.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace vorlix {

TSlowColorLookup::TSlowColorLookup(const TPalette& palette)
    : TColorLookup(palette), entries_(palette.begin(), palette.begin() + std::min<size_t>(palette.size(), 256)) {
    colorCount_ = static_cast<int>(entries_.size());
    kind_ = LookupKind::Slow;
    for (size_t i = 0; i < entries_.size(); ++i) {
        // A repeated colour can never beat its first occurrence.
        bool seen = false;
        for (uint8_t d : distinct_)
            if (entries_[d] == entries_[i]) {
                seen = true;
                break;
            }
        if (!seen) distinct_.push_back(static_cast<uint8_t>(i));
    }
    cellSlot_.assign(kCellCount, kUnbuilt);
    // The whole palette as a list of its own, for cells built once the budget is spent.
    scratch_.assign(distinct_.begin(), distinct_.end());
    fullSlot_ = AppendQuads(scratch_);
}

uint32_t TSlowColorLookup::AppendQuads(const std::vector<int32_t>& keys) {
    const auto first = static_cast<uint32_t>(quads_.size());
    for (size_t k = 0; k < keys.size(); k += 4) {
        Quad q{};
        for (size_t j = 0; j < 4; ++j) {
            const int32_t key = k + j < keys.size() ? keys[k + j] : keys[0];
            const RGBColor& c = entries_[key & 255];
            q.key[j] = key;
            q.rg[2 * j] = c.r;
            q.rg[2 * j + 1] = c.g;
            q.b0[2 * j] = c.b;
        }
        quads_.push_back(q);
    }
    return (first << 9) | static_cast<uint32_t>(quads_.size() - first);
}

// An entry can be nearest somewhere in a box only if its smallest distance to the box
// does not exceed the largest distance of the entry that is best at its worst: any other
// is strictly farther than that one everywhere in the box. Appends those of `from` that
// pass to `out` as nearD << 8 | index.
void TSlowColorLookup::Survivors(int r0, int g0, int b0, int span, const uint8_t* from, size_t count,
                                 std::vector<int32_t>& out) const {
    int nearD[256];
    int bound = INT_MAX;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t i = from[k];
        const RGBColor& e = entries_[i];
        int a = AxisNear(e.r, r0, r0 + span), b = AxisNear(e.g, g0, g0 + span), c = AxisNear(e.b, b0, b0 + span);
        nearD[k] = a * a + b * b + c * c;
        int x = AxisFar(e.r, r0, r0 + span), y = AxisFar(e.g, g0, g0 + span), z = AxisFar(e.b, b0, b0 + span);
        bound = std::min(bound, x * x + y * y + z * z);
    }
    for (size_t k = 0; k < count; ++k)
        if (nearD[k] <= bound) out.push_back((nearD[k] << 8) | from[k]);
}

const std::vector<uint8_t>& TSlowColorLookup::CoarseList(int coarse) {
    std::vector<uint8_t>& list = coarse_[coarse];
    if (coarseBuilt_[coarse]) return list;
    constexpr int per = 256 >> kCoarseShift;
    int r0 = (coarse / (per * per)) << kCoarseShift, g0 = ((coarse / per) % per) << kCoarseShift,
        b0 = (coarse % per) << kCoarseShift;
    std::vector<int32_t> keys;
    Survivors(r0, g0, b0, (1 << kCoarseShift) - 1, distinct_.data(), distinct_.size(), keys);
    // Ascending index, as the tie rule between equal distances needs.
    for (int32_t k : keys) list.push_back(uint8_t(k & 255));
    coarseBuilt_[coarse] = true;
    return list;
}

void TSlowColorLookup::BuildCell(int cell) {
    // Odd palettes can make every entry a candidate of every cell; past the budget a cell
    // scans the whole palette instead, which keeps the table's size fixed.
    constexpr size_t kQuadBudget = size_t(1) << 17;
    if (quads_.size() + 64 > kQuadBudget) {
        cellSlot_[cell] = fullSlot_;
        return;
    }
    int cr = cell / (kCellsPerAxis * kCellsPerAxis), cg = (cell / kCellsPerAxis) % kCellsPerAxis,
        cb = cell % kCellsPerAxis;
    // Only entries that can be nearest in the enclosing coarse box can be nearest here.
    constexpr int down = kCoarseShift - kCellShift, per = 256 >> kCoarseShift;
    const std::vector<uint8_t>& parent = CoarseList(((cr >> down) * per + (cg >> down)) * per + (cb >> down));
    scratch_.clear();
    Survivors(cr << kCellShift, cg << kCellShift, cb << kCellShift, (1 << kCellShift) - 1, parent.data(), parent.size(),
              scratch_);
    std::sort(scratch_.begin(), scratch_.end());
    cellSlot_[cell] = AppendQuads(scratch_);
}

namespace {

// A pixel's colour as red << 16 | green << 8 | blue, from its blue, green, red bytes.
uint32_t PixelColor(const uint8_t* p) { return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]); }

// The same from one 32-bit load, which reads the byte after the pixel too.
uint32_t PixelColorWide(const uint8_t* p) {
    if constexpr (std::endian::native != std::endian::little) return PixelColor(p);
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word & 0xFFFFFFu;
}

}  // namespace

void TSlowColorLookup::MapRow(const uint8_t* src, uint8_t* dst, int count, int step, int bytesPerPixel) {
    if (count <= 0) return;
    if (distinct_.empty()) {  // what Map answers for an empty palette
        for (int i = 0; i < count; ++i) dst[static_cast<ptrdiff_t>(i) * step] = 0;
        return;
    }
    if (misses_.size() < static_cast<size_t>(count)) misses_.resize(static_cast<size_t>(count));
    int32_t* const misses = misses_.data();
    if (rowMemo_.empty()) rowMemo_.assign(size_t(1) << kRowMemoBits, 0);
    uint16_t* const memo = rowMemo_.data();
    const ptrdiff_t srcStep = static_cast<ptrdiff_t>(bytesPerPixel) * step;
    // First every pixel the memo answers, without a branch: a miss leaves a stale index and
    // goes on a list. The memo's loads then never wait behind a mispredicted search.
    int missed = 0;
    auto answer = [&](int i, uint32_t color) {
        const uint32_t mix = RowMemoMix(color);
        const uint32_t entry = memo[RowMemoSlot(mix)];
        dst[static_cast<ptrdiff_t>(i) * step] = uint8_t(entry);
        misses[missed] = i;
        missed += (entry & ~255u) != RowMemoTag(mix);
    };
    // The pixel at the highest address is read byte by byte: a wide read would end past it.
    const int last = step > 0 ? count - 1 : 0;
    answer(last, PixelColor(src + srcStep * last));
    const int begin = step > 0 ? 0 : 1, end = step > 0 ? count - 1 : count;
    const uint8_t* p = src + srcStep * begin;
    // The memo is too large for the nearest caches and its slots are scattered: asking for
    // a slot a few pixels ahead has it at hand when its pixel comes.
    constexpr int kAhead = 8;
    int i = begin;
    for (; i + kAhead < end; ++i, p += srcStep) {
        __builtin_prefetch(memo + RowMemoSlot(RowMemoMix(PixelColorWide(p + kAhead * srcStep))));
        answer(i, PixelColorWide(p));
    }
    for (; i < end; ++i, p += srcStep) answer(i, PixelColorWide(p));
    // Then the misses. A colour met twice in the row is found in the memo the second time.
    for (int k = 0; k < missed; ++k) {
        const int i = misses[k];
        const uint8_t* q = src + srcStep * i;
        const int r = q[2], g = q[1], b = q[0];
        const uint32_t mix = RowMemoMix(PixelColor(q));
        uint16_t& entry = memo[RowMemoSlot(mix)];
        const uint32_t tag = RowMemoTag(mix);
        if ((entry & ~255u) != tag) entry = uint16_t(tag | Search(r, g, b));
        dst[static_cast<ptrdiff_t>(i) * step] = uint8_t(entry);
    }
}

}  // namespace vorlix
