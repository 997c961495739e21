#include "reduce/color_quantizer.h"

#include <algorithm>

#include "image/gif_exception.h"
#include "reduce/dib.h"

namespace vorlix {

TColorQuantizer::TColorQuantizer(int colorLimit, int depth)
    : colorLimit_(std::max(colorLimit, 1)), treeDepth_(std::clamp(depth, 1, kMaxDepth)) {
    nodes_.reserve(64);
    nodes_.emplace_back();  // the unused slot 0
    prefix_.resize(size_t(1) << (3 * kPrefixBits));
}

void TColorQuantizer::Reshaped() {
    if (++generation_ == 0) {  // after a wrap an old entry could look current
        std::fill(prefix_.begin(), prefix_.end(), PrefixEntry());
        generation_ = 1;
    }
}

uint32_t TColorQuantizer::NewNode(int level) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
        nodes_[index] = TOctreeNode();
    } else {
        index = static_cast<uint32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    TOctreeNode& n = nodes_[index];
    n.Level = static_cast<uint8_t>(level);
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

void TColorQuantizer::AddColor(uint8_t r, uint8_t g, uint8_t b) {
    constexpr int drop = 8 - kPrefixBits;
    PrefixEntry& known = prefix_[((r >> drop) << (2 * kPrefixBits)) | ((g >> drop) << kPrefixBits) | (b >> drop)];
    if (known.generation == generation_) {
        TOctreeNode& leaf = nodes_[known.leaf];
        ++leaf.PixelTotal;
        leaf.RedTotal += r;
        leaf.GreenTotal += g;
        leaf.BlueTotal += b;
        return;
    }
    const uint32_t before = generation_;
    if (!treeRoot_) treeRoot_ = NewNode(0);
    uint32_t node = treeRoot_;
    int level = 0;
    while (!nodes_[node].LeafNode) {
        int shift = 7 - level;
        unsigned child = (((r >> shift) & 1u) << 2) | (((g >> shift) & 1u) << 1) | ((b >> shift) & 1u);
        uint32_t next = nodes_[node].Children[child];
        ++level;
        if (!next) {
            next = NewNode(level);  // may grow the pool: index, never a reference, across it
            nodes_[node].Children[child] = next;
        }
        node = next;
    }
    TOctreeNode& leaf = nodes_[node];
    ++leaf.PixelTotal;
    leaf.RedTotal += r;
    leaf.GreenTotal += g;
    leaf.BlueTotal += b;
    if (generation_ == before && leaf.Level <= kPrefixBits) {
        known.generation = generation_;
        known.leaf = node;
    }
    while (leafTotal_ > colorLimit_)
        if (!FoldNode()) break;
}

bool TColorQuantizer::FoldNode() {
    int level = treeDepth_ - 1;
    while (level > 0 && !levelLists_[level]) --level;
    uint32_t index = levelLists_[level];
    if (!index) return false;  // only the root is left, already a leaf
    levelLists_[level] = nodes_[index].NextInLevel;
    TOctreeNode& node = nodes_[index];
    node.NextInLevel = 0;
    int64_t red = 0, green = 0, blue = 0;
    int children = 0;
    bool remembered = false;  // a child the prefix table may lead to
    for (uint32_t& slot : node.Children) {
        if (!slot) continue;
        const TOctreeNode& child = nodes_[slot];
        remembered = remembered || child.Level <= kPrefixBits;
        node.PixelTotal += child.PixelTotal;
        red += child.RedTotal;
        green += child.GreenTotal;
        blue += child.BlueTotal;
        FreeNode(slot);
        slot = 0;
        ++children;
    }
    node.LeafNode = true;
    node.RedTotal = red;
    node.GreenTotal = green;
    node.BlueTotal = blue;
    leafTotal_ = leafTotal_ - children + 1;
    if (remembered) Reshaped();
    return true;
}

void TColorQuantizer::AddPixels(const uint8_t* bgr, int count, int bytesPerPixel) {
    for (int x = 0; x < count; ++x, bgr += bytesPerPixel) AddColor(bgr[2], bgr[1], bgr[0]);
}

void TColorQuantizer::AddImage(TDIBReader& source) {
    if (source.Format() != PixelLayout::Bgr24) throw GIFException("Unsupported PixelFormat");
    const int w = source.Width(), h = source.Height();
    if (w <= 0 || h <= 0) return;
    for (int y = 0; y < h; ++y) AddPixels(source.SourceRow(y), w, 3);
}

template <class Visit>
void TColorQuantizer::Walk(uint32_t index, Visit& visit) const {
    const TOctreeNode& n = nodes_[index];
    if (n.LeafNode) {
        visit(n);
        return;
    }
    for (uint32_t child : n.Children)
        if (child) Walk(child, visit);
}

int TColorQuantizer::CollectColors(uint8_t* table, int capacity) const {
    int written = 0;
    if (!treeRoot_) return 0;
    auto visit = [&](const TOctreeNode& leaf) {
        if (written >= capacity) return;
        uint8_t* e = table + 4 * written;
        if (leaf.PixelTotal > 0) {
            e[0] = uint8_t(leaf.BlueTotal / leaf.PixelTotal);
            e[1] = uint8_t(leaf.GreenTotal / leaf.PixelTotal);
            e[2] = uint8_t(leaf.RedTotal / leaf.PixelTotal);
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
