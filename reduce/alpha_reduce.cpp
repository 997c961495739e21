#include "reduce/alpha_reduce.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "reduce/color_lookup.h"
#include "reduce/color_quantizer.h"
#include "reduce/fixed_palettes.h"
#include "reduce/reduce_error.h"

namespace vorlix {

namespace {

// ---------------------------------------------------------------- pixels as keys

// A Bgra32 pixel as one word, every fully transparent pixel the same word 0 (their colours
// are lost: they share one entry). No pixel gives kNoKey, a clear pixel with a colour.
inline uint32_t KeyOf(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return p[3] == 0 ? 0u : v;
}
constexpr uint32_t kNoKey = 0x00FFFFFFu;
inline uint8_t KeyAlpha(uint32_t key) { return uint8_t(key >> 24); }

enum PixelClass : uint8_t { kClear = 0, kPartial = 1, kOpaque = 2 };
inline PixelClass ClassOf(uint8_t alpha) { return alpha == 0 ? kClear : alpha == 255 ? kOpaque : kPartial; }

// Open addressing over pixel words, a quarter full at most, each word with a number.
class TKeyTable {
public:
    explicit TKeyTable(int bits) : bits_(bits), keys_(size_t(1) << bits, kNoKey), values_(size_t(1) << bits, 0) {}
    // The slot of key: its own, or the empty one where it would go.
    size_t Slot(uint32_t key) const {
        size_t at = (key * 0x9E3779B1u) >> (32 - bits_);
        const size_t mask = keys_.size() - 1;
        while (keys_[at] != key && keys_[at] != kNoKey) at = (at + 1) & mask;
        return at;
    }
    bool Holds(size_t slot) const { return keys_[slot] != kNoKey; }
    void Put(size_t slot, uint32_t key, uint32_t value) {
        keys_[slot] = key;
        values_[slot] = value;
    }
    uint32_t Value(size_t slot) const { return values_[slot]; }
    size_t Capacity() const { return keys_.size(); }
    uint32_t KeyAt(size_t slot) const { return keys_[slot]; }

private:
    int bits_;
    std::vector<uint32_t> keys_;
    std::vector<uint32_t> values_;
};

// The distinct pixel words of a picture that has at most limit of them (limit <= 256);
// false as soon as it has more.
bool GatherFewKeys(const Bitmap& bgra, size_t limit, std::vector<uint32_t>& keys, TKeyTable& table, int minAlpha = 0) {
    uint32_t last = kNoKey;
    for (int y = 0; y < bgra.Height(); ++y) {
        const uint8_t* p = bgra.Row(y);
        for (int x = 0; x < bgra.Width(); ++x, p += 4) {
            if (p[3] < minAlpha) continue;
            const uint32_t key = KeyOf(p);
            if (key == last) continue;
            last = key;
            const size_t slot = table.Slot(key);
            if (table.Holds(slot)) continue;
            if (keys.size() == limit) return false;
            table.Put(slot, key, uint32_t(keys.size()));
            keys.push_back(key);
        }
    }
    return true;
}

// ---------------------------------------------------------------- premultiplied points

// A colour in the space colour and alpha are compared in: each colour sample times
// alpha / 255, then alpha, all 0..255.
using Point = std::array<float, 4>;

inline Point Premultiplied(uint32_t key) {
    const float a = float(KeyAlpha(key));
    const float k = a / 255.0f;
    return {float(key >> 16 & 255) * k, float(key >> 8 & 255) * k, float(key & 255) * k, a};
}

inline float Distance(const Point& p, const Point& q) {
    const float d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2], d3 = p[3] - q[3];
    return d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3;
}

// The nearest of a set of points, searched outward from the query along the axis on which
// the points lie furthest apart: a point further along that axis than the best distance
// found cannot win.
class TNearestPoint {
public:
    void Build(const std::vector<Point>& points, const std::vector<uint32_t>& ids) {
        float lo[4] = {1e9f, 1e9f, 1e9f, 1e9f}, hi[4] = {-1e9f, -1e9f, -1e9f, -1e9f};
        for (uint32_t id : ids)
            for (int c = 0; c < 4; ++c) {
                lo[c] = std::min(lo[c], points[id][c]);
                hi[c] = std::max(hi[c], points[id][c]);
            }
        axis_ = 0;
        for (int c = 1; c < 4; ++c)
            if (hi[c] - lo[c] > hi[axis_] - lo[axis_]) axis_ = c;
        std::vector<uint32_t> order = ids;
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return points[a][axis_] < points[b][axis_]; });
        points_.clear();
        ids_.clear();
        along_.clear();
        for (uint32_t id : order) {
            points_.push_back(points[id]);
            ids_.push_back(id);
            along_.push_back(points[id][axis_]);
        }
    }
    bool Empty() const { return ids_.empty(); }

    uint32_t Nearest(const Point& q) const {
        const float v = q[axis_];
        const size_t n = along_.size();
        size_t hi = size_t(std::lower_bound(along_.begin(), along_.end(), v) - along_.begin());
        size_t lo = hi;  // lo - 1 is the next one down
        float best = 3.4e38f;
        size_t bestAt = hi < n ? hi : n - 1;
        bool up = hi<n, down = lo> 0;
        while (up || down) {
            if (up) {
                const float d = along_[hi] - v;
                if (d * d >= best) {
                    up = false;
                } else {
                    const float e = Distance(points_[hi], q);
                    if (e < best) best = e, bestAt = hi;
                    up = ++hi < n;
                }
            }
            if (down) {
                const float d = v - along_[lo - 1];
                if (d * d >= best) {
                    down = false;
                } else {
                    const float e = Distance(points_[lo - 1], q);
                    if (e < best) best = e, bestAt = lo - 1;
                    down = --lo > 0;
                }
            }
        }
        return ids_[bestAt];
    }

private:
    int axis_ = 0;
    std::vector<Point> points_;
    std::vector<uint32_t> ids_;
    std::vector<float> along_;
};

// ---------------------------------------------------------------- gathering

// The picture's colours gathered into cells of one class each, a cell keeping its pixel
// count and the sums of its pixels, so its mean is exact: each distinct colour its own cell
// while there are few enough of them, else cells of 5 bits a premultiplied sample.
struct Cells {
    std::vector<Point> mean;
    std::vector<double> weight;
    std::vector<uint8_t> cls;
    uint64_t clear = 0;                // fully transparent pixels
    bool exact = false;                // each cell one colour
    std::unique_ptr<TKeyTable> table;  // a cell's key (CellKey) to its number
    uint32_t CellKey(const uint8_t* p) const;
    uint32_t CellOf(const uint8_t* p) const { return table->Value(table->Slot(CellKey(p))); }
};

constexpr size_t kExactCells = size_t(1) << 15;

inline uint32_t CoarseCell(const uint8_t* p) {
    // r x a / 2048 stands for the premultiplied r / 8: the cell, not the value.
    const uint32_t a = p[3];
    return uint32_t(ClassOf(uint8_t(a))) << 24 | (p[2] * a >> 11) << 15 | (p[1] * a >> 11) << 10 |
           (p[0] * a >> 11) << 5 | a >> 3;
}

uint32_t Cells::CellKey(const uint8_t* p) const { return exact ? KeyOf(p) : CoarseCell(p); }

// false when exact and the picture has more than kExactCells colours.
bool GatherCells(const Bitmap& bgra, bool exact, Cells& cells) {
    struct Sum {
        uint64_t n = 0, r = 0, g = 0, b = 0, a = 0;
    };
    std::vector<Sum> sums;
    int bits = 16;
    auto table = std::make_unique<TKeyTable>(bits);
    cells = Cells();
    cells.exact = exact;
    auto grow = [&] {
        auto bigger = std::make_unique<TKeyTable>(++bits);
        for (size_t s = 0; s < table->Capacity(); ++s)
            if (table->Holds(s)) {
                const uint32_t key = table->KeyAt(s);
                bigger->Put(bigger->Slot(key), key, table->Value(s));
            }
        table = std::move(bigger);
    };
    uint32_t lastKey = kNoKey, lastCell = 0;
    for (int y = 0; y < bgra.Height(); ++y) {
        const uint8_t* p = bgra.Row(y);
        for (int x = 0; x < bgra.Width(); ++x, p += 4) {
            const uint32_t a = p[3];
            if (a == 0) {
                ++cells.clear;
                continue;
            }
            const uint32_t key = KeyOf(p);
            if (key != lastKey) {
                const uint32_t cell = exact ? key : CoarseCell(p);
                size_t slot = table->Slot(cell);
                if (!table->Holds(slot)) {
                    if (exact && sums.size() == kExactCells) return false;
                    if ((sums.size() + 1) * 4 > table->Capacity()) {
                        grow();
                        slot = table->Slot(cell);
                    }
                    table->Put(slot, cell, uint32_t(sums.size()));
                    sums.emplace_back();
                    cells.cls.push_back(ClassOf(uint8_t(a)));
                }
                lastKey = key;
                lastCell = table->Value(slot);
            }
            Sum& s = sums[lastCell];
            ++s.n;
            s.r += p[2] * a;
            s.g += p[1] * a;
            s.b += p[0] * a;
            s.a += a;
        }
    }
    cells.mean.reserve(sums.size());
    for (const Sum& s : sums) {
        const double n = double(s.n);
        cells.mean.push_back({float(double(s.r) / (255.0 * n)), float(double(s.g) / (255.0 * n)),
                              float(double(s.b) / (255.0 * n)), float(double(s.a) / n)});
        cells.weight.push_back(n);
    }
    cells.table = std::move(table);
    return true;
}

// ---------------------------------------------------------------- the cut

// A set of cells of one class, cut in two where the squared error of the halves is least,
// until there are as many sets as entries: the set with the largest error is cut first.
struct Box {
    size_t begin, end;
    uint8_t cls;
    double error;
};

struct Moments {
    double w = 0;
    double s[4] = {}, q[4] = {};
    void Add(const Point& p, double weight) {
        w += weight;
        for (int c = 0; c < 4; ++c) {
            s[c] += weight * p[c];
            q[c] += weight * double(p[c]) * p[c];
        }
    }
    double Error() const {
        if (w <= 0) return 0;
        double e = 0;
        for (int c = 0; c < 4; ++c) e += q[c] - s[c] * s[c] / w;
        return std::max(e, 0.0);
    }
    Moments Plus(const Moments& o) const {
        Moments m;
        m.w = w + o.w;
        for (int c = 0; c < 4; ++c) {
            m.s[c] = s[c] + o.s[c];
            m.q[c] = q[c] + o.q[c];
        }
        return m;
    }
    Moments Minus(const Moments& o) const {
        Moments m;
        m.w = w - o.w;
        for (int c = 0; c < 4; ++c) {
            m.s[c] = s[c] - o.s[c];
            m.q[c] = q[c] - o.q[c];
        }
        return m;
    }
};

Moments MomentsOf(const Cells& cells, const std::vector<uint32_t>& order, size_t begin, size_t end) {
    Moments m;
    for (size_t i = begin; i < end; ++i) m.Add(cells.mean[order[i]], cells.weight[order[i]]);
    return m;
}

// Cuts boxes until there are `entries` or none can be cut; order holds the cells' ids,
// each box a range of it. A box is cut across the axis along which it spreads most, at
// the level that leaves the least squared error in its halves: the cells are counted into
// one bin a level, so a cut costs a pass over the box and not a sort.
std::vector<Box> CutBoxes(const Cells& cells, std::vector<uint32_t>& order, std::vector<Box> boxes, size_t entries) {
    constexpr int kBins = 256;
    std::vector<Moments> bins(kBins);
    while (boxes.size() < entries) {
        size_t pick = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].end - boxes[i].begin > 1 && boxes[i].error > 0 &&
                (pick == boxes.size() || boxes[i].error > boxes[pick].error))
                pick = i;
        if (pick == boxes.size()) break;
        const Box box = boxes[pick];
        const Moments whole = MomentsOf(cells, order, box.begin, box.end);
        int axis = 0;
        double spread = -1;
        for (int c = 0; c < 4; ++c) {
            const double v = whole.q[c] - whole.s[c] * whole.s[c] / whole.w;
            if (v > spread) spread = v, axis = c;
        }
        float lo = 1e9f, hi = -1e9f;
        for (size_t i = box.begin; i < box.end; ++i) {
            lo = std::min(lo, cells.mean[order[i]][axis]);
            hi = std::max(hi, cells.mean[order[i]][axis]);
        }
        const float scale = hi > lo ? float(kBins) / (hi - lo) * 0.999f : 0.0f;
        auto binOf = [&](uint32_t id) { return std::min(kBins - 1, int((cells.mean[id][axis] - lo) * scale)); };
        std::fill(bins.begin(), bins.end(), Moments{});
        for (size_t i = box.begin; i < box.end; ++i)
            bins[size_t(binOf(order[i]))].Add(cells.mean[order[i]], cells.weight[order[i]]);
        int cutBin = -1;
        double best = -1;
        Moments left, bestLeft;
        for (int b = 0; b + 1 < kBins; ++b) {
            left = left.Plus(bins[size_t(b)]);
            if (left.w <= 0 || left.w >= whole.w) continue;
            const double e = left.Error() + whole.Minus(left).Error();
            if (best < 0 || e < best) best = e, cutBin = b, bestLeft = left;
        }
        if (cutBin < 0) {
            // Every cell in one bin: too close to part along this axis; the box stays whole.
            boxes[pick].error = 0;
            continue;
        }
        const auto mid =
            std::partition(order.begin() + std::ptrdiff_t(box.begin), order.begin() + std::ptrdiff_t(box.end),
                           [&](uint32_t id) { return binOf(id) <= cutBin; });
        const size_t cut = size_t(mid - order.begin());
        boxes[pick] = Box{box.begin, cut, box.cls, bestLeft.Error()};
        boxes.push_back(Box{cut, box.end, box.cls, whole.Minus(bestLeft).Error()});
    }
    return boxes;
}

// ---------------------------------------------------------------- entries

struct Entry {
    RGBColor color;
    uint8_t alpha;
    uint8_t cls;
};

// The entry of a class nearest to a premultiplied mean: opaque entries keep alpha 255, the
// partly transparent ones 1..254, each colour sample the straight one.
Entry EntryOf(const Point& mean, uint8_t cls) {
    auto level = [](float v) { return uint8_t(std::clamp(std::lround(v), 0l, 255l)); };
    uint8_t alpha = cls == kOpaque ? 255 : uint8_t(std::clamp(std::lround(mean[3]), 1l, 254l));
    if (cls == kOpaque) return {RGBColor(level(mean[0]), level(mean[1]), level(mean[2])), 255, cls};
    const float k = 255.0f / float(alpha);
    return {RGBColor(level(mean[0] * k), level(mean[1] * k), level(mean[2] * k)), alpha, cls};
}

inline uint32_t EntryKey(const Entry& e) {
    return uint32_t(e.color.b) | uint32_t(e.color.g) << 8 | uint32_t(e.color.r) << 16 | uint32_t(e.alpha) << 24;
}

// Refines the boxes' means by moving each cell to its nearest mean of its class, a few
// rounds: the cut places the means well, this settles them where the colours are.
std::vector<Point> Settle(const Cells& cells, std::vector<Point> means, const std::vector<uint8_t>& meanClass,
                          bool anyClass) {
    constexpr int kRounds = 2;
    std::vector<uint32_t> owner(cells.mean.size());
    for (int round = 0; round < kRounds; ++round) {
        TNearestPoint byClass[3];
        for (int c = 0; c < 3; ++c) {
            std::vector<uint32_t> ids;
            for (uint32_t m = 0; m < means.size(); ++m)
                if (anyClass || meanClass[m] == c) ids.push_back(m);
            byClass[c].Build(means, ids);
        }
        std::vector<Moments> sums(means.size());
        for (size_t i = 0; i < cells.mean.size(); ++i) {
            const TNearestPoint& near = byClass[cells.cls[i]];
            if (near.Empty()) continue;
            owner[i] = near.Nearest(cells.mean[i]);
            sums[owner[i]].Add(cells.mean[i], cells.weight[i]);
        }
        bool moved = false;
        for (size_t m = 0; m < means.size(); ++m) {
            if (sums[m].w <= 0) continue;
            Point p;
            for (int c = 0; c < 4; ++c) p[c] = float(sums[m].s[c] / sums[m].w);
            if (Distance(p, means[m]) > 0.01f) moved = true;
            means[m] = p;
        }
        if (!moved) break;
    }
    return means;
}

// The palette order: the clear entry, the partly transparent ones by alpha, the opaque ones.
void SortEntries(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.cls != b.cls) return a.cls < b.cls;
        return a.cls == kPartial && a.alpha < b.alpha;
    });
}

TAlphaPalette PaletteOf(const std::vector<Entry>& entries) {
    TAlphaPalette out;
    for (const Entry& e : entries) {
        out.Colors.push_back(e.color);
        out.Alpha.push_back(e.alpha);
    }
    return out;
}

// An Indexed8 picture of the table (padded with black to 256 entries) and its alphas.
Bitmap IndexedPicture(int width, int height, const TPalette& colors, const std::vector<uint8_t>& alpha) {
    Bitmap out;
    out.SetPixelLayout(PixelLayout::Indexed8);
    TPalette table = colors;
    table.resize(256, kBlack);
    out.SetPaletteEntries(table);
    std::vector<uint8_t> a = alpha;
    while (!a.empty() && a.back() == 255) a.pop_back();
    out.SetPaletteAlpha(std::move(a));
    out.SetSize(width, height);
    return out;
}

// Each pixel's index. An opaque pixel gets its nearest opaque entry, by the lookup the
// opaque reduction uses (alpha is 255 on both sides, so the distance is the one of the
// colours). A partly transparent pixel gets the entry nearest to its cell (exactly its own
// where each colour is a cell of its own), among the entries of its class, or of any class
// where its own has none.
void MapPixels(const Bitmap& bgra, const std::vector<Entry>& entries, const Cells& cells, Bitmap& indexes) {
    std::vector<Point> points;
    for (const Entry& e : entries) points.push_back(Premultiplied(EntryKey(e)));
    TNearestPoint byClass[3];
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < entries.size(); ++i) all.push_back(i);
    TPalette opaque;
    std::vector<uint8_t> opaqueEntry;
    for (int c = 0; c < 3; ++c) {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < entries.size(); ++i)
            if (entries[i].cls == c) ids.push_back(i);
        byClass[c].Build(points, ids.empty() ? all : ids);
    }
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i].cls == kOpaque) {
            opaque.push_back(entries[i].color);
            opaqueEntry.push_back(uint8_t(i));
        }
    std::vector<uint8_t> cellEntry(cells.mean.size());
    for (size_t i = 0; i < cells.mean.size(); ++i) cellEntry[i] = uint8_t(byClass[cells.cls[i]].Nearest(cells.mean[i]));
    const int clearEntry = !entries.empty() && entries[0].cls == kClear ? 0 : -1;
    TSlowColorLookup lookup(opaque);
    for (int y = 0; y < bgra.Height(); ++y) {
        const uint8_t* p = bgra.Row(y);
        uint8_t* out = indexes.Row(y);
        const int w = bgra.Width();
        for (int x = 0; x < w;) {
            const uint8_t a = p[4 * x + 3];
            if (a == 255 && !opaque.empty()) {
                int end = x + 1;
                while (end < w && p[4 * end + 3] == 255) ++end;
                lookup.MapRow(p + 4 * x, out + x, end - x, 1, 4);
                for (int i = x; i < end; ++i) out[i] = opaqueEntry[out[i]];
                x = end;
                continue;
            }
            if (a == 0 && clearEntry >= 0) out[x] = uint8_t(clearEntry);
            else if (a == 0) out[x] = uint8_t(byClass[kClear].Nearest(Point{0, 0, 0, 0}));
            else out[x] = cellEntry[cells.CellOf(p + 4 * x)];
            ++x;
        }
    }
}

}  // namespace

TAlphaPalette QuantizeWithAlpha(const Bitmap& bgra, int entries, Bitmap& indexes) {
    entries = std::clamp(entries, 1, 256);
    const int w = bgra.Width(), h = bgra.Height();

    // Few enough distinct pixels: each its own entry.
    {
        std::vector<uint32_t> keys;
        TKeyTable table(12);
        if (GatherFewKeys(bgra, size_t(entries), keys, table)) {
            std::vector<Entry> list;
            for (uint32_t k : keys)
                list.push_back(
                    {RGBColor(uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)), KeyAlpha(k), ClassOf(KeyAlpha(k))});
            std::vector<size_t> order(list.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                if (list[a].cls != list[b].cls) return list[a].cls < list[b].cls;
                return list[a].cls == kPartial && list[a].alpha < list[b].alpha;
            });
            std::vector<uint8_t> place(list.size());
            std::vector<Entry> sorted;
            for (size_t i = 0; i < order.size(); ++i) {
                place[order[i]] = uint8_t(i);
                sorted.push_back(list[order[i]]);
            }
            TAlphaPalette out = PaletteOf(sorted);
            indexes = IndexedPicture(w, h, out.Colors, out.Alpha);
            uint32_t lastKey = kNoKey;
            uint8_t lastIndex = 0;
            for (int y = 0; y < h; ++y) {
                const uint8_t* p = bgra.Row(y);
                uint8_t* row = indexes.Row(y);
                for (int x = 0; x < w; ++x, p += 4) {
                    const uint32_t key = KeyOf(p);
                    if (key != lastKey) {
                        lastKey = key;
                        lastIndex = place[table.Value(table.Slot(key))];
                    }
                    row[x] = lastIndex;
                }
            }
            return out;
        }
    }

    Cells cells;
    if (!GatherCells(bgra, true, cells)) GatherCells(bgra, false, cells);
    // The clear entry first, where any pixel is clear; the rest cut from one box a class.
    const bool clear = cells.clear > 0 && entries >= 2;
    const size_t budget = size_t(entries) - (clear ? 1 : 0);
    std::vector<uint32_t> order(cells.mean.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_partition(order.begin(), order.end(), [&](uint32_t i) { return cells.cls[i] == kPartial; });
    const size_t partial = size_t(std::count(cells.cls.begin(), cells.cls.end(), uint8_t(kPartial)));
    std::vector<Box> boxes;
    // With a single entry for both classes their pixels share it.
    const bool shared = budget < 2 && partial > 0 && partial < order.size();
    if (shared) {
        boxes.push_back(Box{0, order.size(), kPartial, MomentsOf(cells, order, 0, order.size()).Error()});
    } else {
        if (partial > 0) boxes.push_back(Box{0, partial, kPartial, MomentsOf(cells, order, 0, partial).Error()});
        if (partial < order.size())
            boxes.push_back(
                Box{partial, order.size(), kOpaque, MomentsOf(cells, order, partial, order.size()).Error()});
    }
    boxes = CutBoxes(cells, order, std::move(boxes), budget);

    std::vector<Point> means;
    std::vector<uint8_t> meanClass;
    for (const Box& b : boxes) {
        const Moments m = MomentsOf(cells, order, b.begin, b.end);
        Point p;
        for (int c = 0; c < 4; ++c) p[c] = float(m.s[c] / m.w);
        means.push_back(p);
        meanClass.push_back(b.cls);
    }
    means = Settle(cells, std::move(means), meanClass, shared);

    std::vector<Entry> list;
    if (clear) list.push_back({kBlack, 0, kClear});
    for (size_t m = 0; m < means.size(); ++m) {
        // A shared entry is opaque only where its pixels nearly all are.
        uint8_t cls = meanClass[m];
        if (shared) cls = means[m][3] >= 254.5f ? uint8_t(kOpaque) : uint8_t(kPartial);
        list.push_back(EntryOf(means[m], cls));
    }
    SortEntries(list);
    TAlphaPalette out = PaletteOf(list);
    indexes = IndexedPicture(w, h, out.Colors, out.Alpha);
    MapPixels(bgra, list, cells, indexes);
    return out;
}

namespace {

// ---------------------------------------------------------------- one transparent entry

// The methods' palettes for the colours of the pixels kept: the entries, and the index the
// transparent one takes among them.
struct ThresholdPalette {
    TPalette table;  // up to 256 entries; the transparent one holds a colour never chosen
    int clearIndex = -1;
    bool arithmetic = true;  // the method's own lookup still fits the table
};

// The pixels of alpha kThresholdAlpha and above as runs for the quantizer.
void AddKeptPixels(TColorQuantizer& quantizer, const Bitmap& bgra) {
    for (int y = 0; y < bgra.Height(); ++y) {
        const uint8_t* p = bgra.Row(y);
        int x = 0;
        const int w = bgra.Width();
        while (x < w) {
            while (x < w && p[4 * x + 3] < kThresholdAlpha) ++x;
            const int start = x;
            while (x < w && p[4 * x + 3] >= kThresholdAlpha) ++x;
            if (x > start) quantizer.AddPixels(p + 4 * start, x - start, 4);
        }
    }
}

// The colours of the kept pixels, as the octree methods find them with `asked` entries.
TPalette KeptColors(const Bitmap& bgra, int asked) {
    std::vector<uint32_t> keys;
    TKeyTable table(12);
    if (GatherFewKeys(bgra, size_t(asked), keys, table, kThresholdAlpha)) {
        TPalette found;
        for (uint32_t k : keys) found.emplace_back(uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k));
        return found;
    }
    TColorQuantizer quantizer(asked, 8);
    AddKeptPixels(quantizer, bgra);
    return quantizer.CollectColors();
}

ThresholdPalette PaletteFor(const Bitmap& bgra, ReductionMethod method, int bits, const TPalette* given,
                            bool anyClear) {
    using R = ReductionMethod;
    ThresholdPalette out;
    const int reserve = anyClear ? 1 : 0;
    if (method == R::ReduceByOctree || method == R::ReduceByOctreeSystem) {
        const bool system = method == R::ReduceByOctreeSystem;
        const int colors = system ? 236 : 1 << std::clamp(bits, 0, 8);
        const int asked = std::max(1, colors - reserve);
        TPalette found = KeptColors(bgra, asked);
        if (found.size() > size_t(asked)) found.resize(size_t(asked));
        if (system) {
            const TPalette& s = StaticColors20();
            out.table.assign(256, kBlack);
            std::copy(s.begin(), s.begin() + 10, out.table.begin());
            std::copy(s.begin() + 10, s.end(), out.table.begin() + 246);
            std::copy(found.begin(), found.end(), out.table.begin() + 10);
            if (anyClear) out.clearIndex = 10 + asked;
        } else {
            out.table = found;
            if (anyClear) {
                out.clearIndex = int(out.table.size());
                out.table.push_back(kBlack);
            }
        }
        out.arithmetic = false;
        if (out.clearIndex > 0) out.table[size_t(out.clearIndex)] = out.table[0];
        return out;
    }
    switch (method) {
        case R::ReduceToSystem20: out.table = StaticColors20(); break;
        case R::ReduceToHalftone256: out.table = MakeHalftonePalette(); break;
        case R::ReduceToSystemGray4: out.table = MakeSystemGray4Palette(); break;
        case R::ReduceToBlackWhite: out.table = MakeBlackWhitePalette(); break;
        case R::ReduceToGrayRamp: out.table = MakeGrayRampPalette(); break;
        case R::ReduceToWebSafe216: out.table = MakeCubePalette(); break;
        case R::ReduceToGivenPalette:
            if (given) out.table.assign(given->begin(), given->begin() + std::min<size_t>(given->size(), 256));
            break;
        default: break;
    }
    if (anyClear && !out.table.empty()) {
        if (out.table.size() == 256) {
            // A palette that fills every index gives up its last entry; the colours are then
            // looked for among the others.
            out.clearIndex = 255;
            out.arithmetic = false;
        } else {
            out.clearIndex = int(out.table.size());
            out.table.push_back(kBlack);
        }
        // The same colour as entry 0, so the search, which takes the lower index of equals,
        // never picks it.
        out.table[size_t(out.clearIndex)] = out.table[0];
    }
    if (method == R::ReduceToGivenPalette || method == R::ReduceToSystem20 || method == R::ReduceToHalftone256 ||
        method == R::ReduceToSystemGray4)
        out.arithmetic = false;
    return out;
}

std::unique_ptr<TColorLookup> LookupFor(ReductionMethod method, const TPalette& table, bool arithmetic) {
    if (arithmetic) {
        switch (method) {
            case ReductionMethod::ReduceToBlackWhite: return std::make_unique<TMonochromeLookup>(table);
            case ReductionMethod::ReduceToGrayRamp: return std::make_unique<TGrayScaleLookup>(table);
            case ReductionMethod::ReduceToWebSafe216: return std::make_unique<TNetscapeColorLookup>(table);
            default: break;
        }
    }
    return std::make_unique<TSlowColorLookup>(table);
}

Bitmap ThresholdReduce(const Bitmap& bgra, ReductionMethod method, DitherMethod dither, int bits,
                       const TPalette* given) {
    const int w = bgra.Width(), h = bgra.Height();
    bool anyClear = false;
    for (int y = 0; y < h && !anyClear; ++y) {
        const uint8_t* p = bgra.Row(y);
        for (int x = 0; x < w; ++x)
            if (p[4 * x + 3] < kThresholdAlpha) {
                anyClear = true;
                break;
            }
    }
    ThresholdPalette palette = PaletteFor(bgra, method, bits, given, anyClear);
    if (palette.table.empty()) return Bitmap();
    std::unique_ptr<TColorLookup> lookup = LookupFor(method, palette.table, palette.arithmetic);
    std::unique_ptr<TDitherEngine> engine = MakeDitherEngine(dither, w, *lookup);
    if (!engine) return Bitmap();
    std::vector<uint8_t> alpha;
    if (palette.clearIndex >= 0) {
        alpha.assign(size_t(palette.clearIndex) + 1, 255);
        alpha[size_t(palette.clearIndex)] = 0;
        palette.table[size_t(palette.clearIndex)] = kBlack;
    }
    Bitmap out = IndexedPicture(w, h, palette.table, alpha);
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = bgra.Row(y);
        uint8_t* row = out.Row(y);
        engine->DitherRow(p, row, 4);
        if (palette.clearIndex >= 0)
            for (int x = 0; x < w; ++x)
                if (p[4 * x + 3] < kThresholdAlpha) row[x] = uint8_t(palette.clearIndex);
    }
    return out;
}

// The gray methods under Levels: the gray the method gives each colour, and its alpha.
Bitmap GrayWithAlpha(const Bitmap& bgra, ReductionMethod method, DitherMethod dither) {
    const int w = bgra.Width(), h = bgra.Height();
    TPalette table = method == ReductionMethod::ReduceToGrayRamp      ? MakeGrayRampPalette()
                     : method == ReductionMethod::ReduceToSystemGray4 ? MakeSystemGray4Palette()
                                                                      : MakeBlackWhitePalette();
    std::unique_ptr<TColorLookup> lookup = LookupFor(method, table, method != ReductionMethod::ReduceToSystemGray4);
    std::unique_ptr<TDitherEngine> engine = MakeDitherEngine(dither, w, *lookup);
    if (!engine) return Bitmap();
    Bitmap out;
    out.SetPixelLayout(PixelLayout::GrayAlpha16);
    out.SetSize(w, h);
    std::vector<uint8_t> index(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = bgra.Row(y);
        engine->DitherRow(p, index.data(), 4);
        uint8_t* row = out.Row(y);
        for (int x = 0; x < w; ++x) {
            row[2 * x] = table[index[size_t(x)]].r;
            row[2 * x + 1] = p[4 * x + 3];
        }
    }
    return out;
}

}  // namespace

Bitmap ReduceAlphaColors(Bitmap& bitmap, ReductionMethod method, DitherMethod dither, int bits, const TPalette* palette,
                         AlphaReduction how) {
    using R = ReductionMethod;
    if (bitmap.Empty()) throw EColorReduction("Invalid image dimensions");
    if (static_cast<uint8_t>(method) > static_cast<uint8_t>(R::ReduceToGivenPalette)) return Bitmap();
    if (static_cast<uint8_t>(dither) > static_cast<uint8_t>(DitherMethod::DitherBurkes)) return Bitmap();
    bitmap.SetPixelLayout(PixelLayout::Bgra32);
    if (how == AlphaReduction::Levels) {
        if (method == R::ReduceToGrayRamp || method == R::ReduceToSystemGray4 || method == R::ReduceToBlackWhite)
            return GrayWithAlpha(bitmap, method, dither);
        if (method == R::ReduceByOctree && dither == DitherMethod::DitherNearest) {
            Bitmap indexes;
            QuantizeWithAlpha(bitmap, 1 << std::clamp(bits, 0, 8), indexes);
            return indexes;
        }
    }
    return ThresholdReduce(bitmap, method, dither, bits, palette);
}

}  // namespace vorlix
