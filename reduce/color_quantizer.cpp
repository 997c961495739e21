/*
 * Boils a stream of pixels down to a limited set of average colours with an octree that grows and
 * folds as they arrive. Rows pass from AddImage through AddPixels to AddRun, which looks up a
 * pixel's leaf by the top five bits of each channel and adds to that leaf's 32-bit sums. Pixels
 * the table cannot place go down the tree in LeafOffPrefix or AddColor; AddColor alone makes nodes
 * and calls FoldNode. SumsOf joins the 32-bit and 64-bit sums, so colours can be collected between
 * rows without changing the tree.
 */
#include "reduce/color_quantizer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "reduce/dib.h"
#include "reduce/reduce_error.h"

namespace vorlix {

TColorQuantizer::TColorQuantizer(int colorLimit, int depth)
    : colorLimit_(std::max(colorLimit, 1)), treeDepth_(std::clamp(depth, 1, kMaxDepth)) {
    // nodes_ and recent_ must grow together, as one index serves both. The prefix table gets its
    // full 2^15 = 32768 entries here and is not resized later, so AddColor can hold a reference to
    // an entry while the pools grow.
    nodes_.reserve(64);
    nodes_.emplace_back();  // the unused slot 0
    recent_.reserve(64);
    recent_.emplace_back();
    prefix_.resize(size_t(1) << (3 * kPrefixBits));
}

// Reuses a free slot or extends both pools, which may move the nodes in memory. A node at
// treeDepth_ is a leaf from the start and counts at once; any other goes to the head of its
// level's list, which is why FoldNode meets the newest first.
uint32_t TColorQuantizer::NewNode(int level, uint32_t prefix) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
        nodes_[index] = TOctreeNode();
        recent_[index] = TRecentSums();
    } else {
        index = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
        recent_.emplace_back();
    }
    TOctreeNode& n = nodes_[index];
    n.Level = static_cast<uint8_t>(level);
    n.Prefix = prefix;
    if (level == treeDepth_) {
        n.LeafNode = true;
        ++leafTotal_;
    } else {
        n.NextInLevel = levelLists_[level];
        levelLists_[level] = index;
    }
    return index;
}

void TColorQuantizer::FreeNode(uint32_t index) { free_.push_back(index); }

namespace {

// A pixel as one word: blue in the low byte, then green, then red.
inline uint32_t WordOf(uint8_t r, uint8_t g, uint8_t b) { return b | (uint32_t(g) << 8) | (uint32_t(r) << 16); }

// The slot takes one bit of each channel, the highest at level 0: red counts 4, green 2, blue 1.
// Red 200, green 100, blue 50 give bits 1, 0, 0 and slot 4 at level 0, then 1, 1, 0 and slot 6 at
// level 1.
inline unsigned ChildOf(uint32_t bgr, int level) {
    const int shift = 7 - level;
    return (((bgr >> (16 + shift)) & 1u) << 2) | (((bgr >> (8 + shift)) & 1u) << 1) | ((bgr >> shift) & 1u);
}

}  // namespace

// Red ends up in the highest five bits of the key. Red 200, green 100, blue 50 shorten to 25, 12
// and 6, so the key is 25 * 1024 + 12 * 32 + 6 = 25990. The masks also drop the word's top byte,
// which may belong to the next pixel.
inline uint32_t TColorQuantizer::PrefixOf(uint32_t bgr) {
    constexpr int drop = 8 - kPrefixBits;
    constexpr uint32_t mask = (1u << kPrefixBits) - 1;
    return ((bgr >> drop) & mask) | ((bgr >> (8 + drop - kPrefixBits)) & (mask << kPrefixBits)) |
           ((bgr >> (16 + drop - 2 * kPrefixBits)) & (mask << (2 * kPrefixBits)));
}

void TColorQuantizer::AddColor(uint8_t r, uint8_t g, uint8_t b) {
    deepColour_ = kNoColour;  // the tree may change
    const uint32_t bgr = WordOf(r, g, b);
    const uint32_t key = PrefixOf(bgr);
    PrefixEntry& known = prefix_[key];
    uint32_t node;
    if (known.tag != kNoEntry) {
        node = known.node;
    } else {
        if (!treeRoot_) treeRoot_ = NewNode(0, key);
        node = treeRoot_;
    }
    while (!nodes_[node].LeafNode) {
        const int level = nodes_[node].Level;
        // One node of level 5 serves the whole prefix, so the entry is set to it and later pixels
        // skip the levels above.
        if (level == kPrefixBits) {
            known.tag = kInnerEntry;
            known.node = node;
        }
        const unsigned child = ChildOf(bgr, level);
        uint32_t next = nodes_[node].Children[child];
        if (!next) {
            next = NewNode(level + 1, key);  // may grow the pool: index, never a reference, across it
            nodes_[node].Children[child] = next;
        }
        node = next;
    }
    TOctreeNode& leaf = nodes_[node];
    ++leaf.PixelTotal;
    leaf.RedTotal += r;
    leaf.GreenTotal += g;
    leaf.BlueTotal += b;
    if (leaf.Level <= kPrefixBits) {
        known.tag = kLeafEntry;
        known.node = node;
    }
    // One fold may not be enough: a node with a single child becomes a leaf without lowering the
    // total.
    while (leafTotal_ > colorLimit_)
        if (!FoldNode()) break;
}

TColorQuantizer::Sums TColorQuantizer::SumsOf(uint32_t index) const {
    const TOctreeNode& n = nodes_[index];
    Sums s{n.PixelTotal, n.RedTotal, n.GreenTotal, n.BlueTotal};
    for (const auto& lane : recent_[index].Lane) {
        s.blue += lane[0];
        s.green += lane[1];
        s.red += lane[2];
        // The fourth sum gained 255 per pixel, so the division is exact: 765 means three pixels.
        s.pixels += lane[3] / 255;
    }
    return s;
}

void TColorQuantizer::CarryRecentSums() {
    for (size_t i = 1; i < nodes_.size(); ++i) {
        const Sums s = SumsOf(uint32_t(i));
        TOctreeNode& n = nodes_[i];
        n.PixelTotal = s.pixels;
        n.RedTotal = s.red;
        n.GreenTotal = s.green;
        n.BlueTotal = s.blue;
        recent_[i] = TRecentSums();
    }
    sinceCarry_ = 0;
}

// A node of level 5 or above has just become a leaf, its children freed: every prefix
// under it leads to it now.
void TColorQuantizer::LeadPrefixesTo(uint32_t index) {
    const TOctreeNode& n = nodes_[index];
    // A node at level 3 leaves 2 bits per channel, so low is 3 and 4 * 4 * 4 = 64 entries are led
    // to it; at level 5 it is one entry.
    const int free = kPrefixBits - n.Level;  // bits of each channel below the node
    const uint32_t low = (1u << free) - 1, channel = (1u << kPrefixBits) - 1;
    const uint32_t base = n.Prefix & ~(low | (low << kPrefixBits) | (low << (2 * kPrefixBits))) &
                          (channel | (channel << kPrefixBits) | (channel << (2 * kPrefixBits)));
    for (uint32_t r = 0; r <= low; ++r)
        for (uint32_t g = 0; g <= low; ++g)
            for (uint32_t b = 0; b <= low; ++b) {
                PrefixEntry& e = prefix_[base | (r << (2 * kPrefixBits)) | (g << kPrefixBits) | b];
                e.tag = kLeafEntry;
                e.node = index;
            }
}

bool TColorQuantizer::FoldNode() {
    // An inner node stays on its level's list until it folds. With the deeper lists empty, the
    // children of the node found here are therefore leaves, and their sums cover every pixel below
    // it.
    int level = treeDepth_ - 1;
    while (level > 0 && !levelLists_[level]) --level;
    uint32_t index = levelLists_[level];
    if (!index) return false;  // only the root is left, already a leaf
    levelLists_[level] = nodes_[index].NextInLevel;
    TOctreeNode& node = nodes_[index];
    node.NextInLevel = 0;
    int64_t red = 0, green = 0, blue = 0;
    int children = 0;
    for (uint32_t& slot : node.Children) {
        if (!slot) continue;
        const Sums child = SumsOf(slot);
        node.PixelTotal += child.pixels;
        red += child.red;
        green += child.green;
        blue += child.blue;
        FreeNode(slot);
        slot = 0;
        ++children;
    }
    node.LeafNode = true;
    node.RedTotal = red;
    node.GreenTotal = green;
    node.BlueTotal = blue;
    leafTotal_ = leafTotal_ - children + 1;
    if (node.Level <= kPrefixBits) LeadPrefixesTo(index);
    return true;
}

void TColorQuantizer::AddPixels(const uint8_t* bgr, int count, int bytesPerPixel) {
    while (count > 0) {
        // The run stops at the carry limit, so a lane takes at most 2^24 pixels, and 2^24 * 255 =
        // 4278190080 still fits in 32 bits. sinceCarry_ returns to 0 at the limit, so a run has at
        // least one pixel.
        const int run = int(std::min<int64_t>(count, kCarryEvery - sinceCarry_));
        AddRun(bgr, run, bytesPerPixel);
        bgr += ptrdiff_t(run) * bytesPerPixel;
        count -= run;
        sinceCarry_ += run;
        if (sinceCarry_ == kCarryEvery) CarryRecentSums();
    }
}

// Where a pixel goes whose prefix entry is no current leaf: the leaf below the entry's
// node if the tree holds one for it, or else into the tree by AddColor (returns 0 then).
uint32_t TColorQuantizer::LeafOffPrefix(uint32_t bgr, uint32_t key) {
    // kNoColour has its top byte set, so no masked 24-bit colour matches it.
    if ((bgr & 0xffffffu) == deepColour_) return deepLeaf_;
    PrefixEntry& known = prefix_[key];
    if (known.tag == kInnerEntry) {
        uint32_t node = known.node;
        do node = nodes_[node].Children[ChildOf(bgr, nodes_[node].Level)];
        while (node && !nodes_[node].LeafNode);
        if (node) {
            // Remembered only while the tree stands still: AddColor, which may fold this leaf
            // away, forgets it first.
            deepColour_ = bgr & 0xffffffu;
            deepLeaf_ = node;
            return node;
        }
    }
    AddColor(uint8_t(bgr >> 16), uint8_t(bgr >> 8), uint8_t(bgr));
    return 0;
}

// Pixels whose prefix entry leads to a leaf without a new node are added into the recent
// sums; the rest go through AddColor, which may grow and fold the tree.
void TColorQuantizer::AddRun(const uint8_t* bgr, int count, int bytesPerPixel) {
    // Locals, not members: the stores into the sums could otherwise be taken to change them.
    const PrefixEntry* prefix = nullptr;
    const TOctreeNode* nodes = nullptr;
    TRecentSums* recent = nullptr;
    auto pools = [&] {
        prefix = prefix_.data();
        nodes = nodes_.data();
        recent = recent_.data();
    };
    pools();
    auto add = [&](uint32_t word, int lane) {
        const uint32_t key = PrefixOf(word);
        const PrefixEntry known = prefix[key];
        uint32_t node = known.node;
        if (known.tag != kLeafEntry) [[unlikely]] {
            // Mostly a node of level 5 with leaves right below it.
            const uint32_t below = known.tag == kInnerEntry ? nodes[node].Children[ChildOf(word, kPrefixBits)] : 0;
            if (below && nodes[below].LeafNode) {
                node = below;
            } else {
                node = LeafOffPrefix(word, key);
                // AddColor may have moved the pools, so the local pointers are taken again. A
                // result of 0 means it has already counted the pixel.
                pools();
                if (!node) return;
            }
        }
        uint32_t* sums = recent[node].Lane[lane];
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        // The top byte set to 255 feeds the count, and the two unpacks widen the four bytes to
        // 32-bit values. The aligned load and store rely on the alignment of TRecentSums and on a
        // lane being 16 bytes.
        __m128i more = _mm_cvtsi32_si128(int(word | 0xff000000u));
        more = _mm_unpacklo_epi16(_mm_unpacklo_epi8(more, zero), zero);
        auto* at = reinterpret_cast<__m128i*>(sums);
        _mm_store_si128(at, _mm_add_epi32(_mm_load_si128(at), more));
#else
        sums[0] += word & 0xff;
        sums[1] += (word >> 8) & 0xff;
        sums[2] += (word >> 16) & 0xff;
        sums[3] += 255;
#endif
    };
    // A pixel is read as one 32-bit word, blue in its low byte; the last one of three
    // bytes is read bytewise, as the word could reach past the end of the row.
    auto word = [](const uint8_t* p) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    // Of 10 pixels of three bytes, 9 are read as words, 8 of them in the loop of four, and the
    // tenth bytewise. A big-endian machine reads them all bytewise, as a loaded word would have
    // blue at the wrong end.
    const int wordwise = std::endian::native != std::endian::little ? 0 : bytesPerPixel >= 4 ? count : count - 1;
    const ptrdiff_t step = bytesPerPixel;
    int x = 0;
    for (; x + 4 <= wordwise; x += 4, bgr += 4 * step) {
        add(word(bgr), 0);
        add(word(bgr + step), 1);
        add(word(bgr + 2 * step), 2);
        add(word(bgr + 3 * step), 3);
    }
    for (; x < count; ++x, bgr += step) add(x < wordwise ? word(bgr) : WordOf(bgr[2], bgr[1], bgr[0]), x & 3);
}

void TColorQuantizer::AddImage(TDIBReader& source) {
    if (source.Format() != PixelLayout::Bgr24) throw EColorReduction("Unsupported PixelFormat");
    const int w = source.Width(), h = source.Height();
    if (w <= 0 || h <= 0) return;
    for (int y = 0; y < h; ++y) AddPixels(source.SourceRow(y), w, 3);
}

template <class Visit>
void TColorQuantizer::Walk(uint32_t index, Visit& visit) const {
    const TOctreeNode& n = nodes_[index];
    if (n.LeafNode) {
        visit(index);
        return;
    }
    for (uint32_t child : n.Children)
        if (child) Walk(child, visit);
}

int TColorQuantizer::CollectColors(uint8_t* table, int capacity) const {
    int written = 0;
    if (!treeRoot_) return 0;
    auto visit = [&](uint32_t index) {
        // Leaves past capacity are passed over, so a short table gets the first ones in tree
        // order.
        if (written >= capacity) return;
        uint8_t* e = table + 4 * written;
        const Sums leaf = SumsOf(index);
        if (leaf.pixels > 0) {
            e[0] = uint8_t(leaf.blue / leaf.pixels);
            e[1] = uint8_t(leaf.green / leaf.pixels);
            e[2] = uint8_t(leaf.red / leaf.pixels);
        } else {
            e[0] = e[1] = e[2] = 0;
        }
        e[3] = 0;
        ++written;
    };
    Walk(treeRoot_, visit);
    return written;
}

TPalette TColorQuantizer::CollectColors() const {
    std::vector<uint8_t> table(4 * size_t(std::max(leafTotal_, 0)));
    int n = CollectColors(table.data(), leafTotal_);
    TPalette p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) p[i] = RGBColor(table[4 * i + 2], table[4 * i + 1], table[4 * i]);
    return p;
}

}  // namespace vorlix
