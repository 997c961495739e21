#pragma once
// Octree colour quantizer: every pixel is sorted into an octree of colour space and the
// number of leaves is kept within a limit by folding inner nodes into leaves as pixels
// arrive. Which node folds depends only on its level and on the order nodes were made
// (the deepest level first, the newest node of it first), never on pixel counts, so the
// palette is a pure function of the pixel sequence.
#include <cstdint>
#include <vector>

#include "pixels/color.h"

namespace vorlix {

class TDIBReader;

struct TOctreeNode {
    bool LeafNode = false;
    uint8_t Level = 0;
    uint32_t Prefix = 0;  // the prefix key of a colour below it (its top Level bits matter)
    // Wide sums: a single leaf may gather a whole large picture of one colour. AddPixels
    // gathers into the node's TRecentSums first; the two together are the node's sums.
    int64_t PixelTotal = 0;
    int64_t RedTotal = 0, GreenTotal = 0, BlueTotal = 0;
    uint32_t NextInLevel = 0;   // the next node of this level's reducible list; 0 = none
    uint32_t Children[8] = {};  // 0 = empty slot
};

// The sums AddPixels gathers into a leaf since they were last carried into its wide sums:
// blue, green, red and 255 times the pixel count (a pixel's fourth byte set to 255 is
// quicker than one cleared and replaced by 1), in four sets so that neighbouring pixels of
// one leaf do not wait on each other's additions.
struct alignas(64) TRecentSums {
    uint32_t Lane[4][4] = {};
};

class TColorQuantizer {
public:
    static constexpr int kMaxDepth = 8;

    // colorLimit is at least 1 and depth 1..8 (other values are brought into range).
    TColorQuantizer(int colorLimit, int depth);

    // Feeds every pixel of a Bgr24 row source, top row first, left to right.
    void AddImage(TDIBReader& source);
    // Feeds count pixels of B, G, R bytes, bytesPerPixel apart.
    void AddPixels(const uint8_t* bgr, int count, int bytesPerPixel = 3);
    void AddColor(uint8_t r, uint8_t g, uint8_t b);

    // One entry per leaf in tree order (child slots 0..7, depth first), each component the
    // truncated average of the leaf's pixels. table receives blue, green, red, 0 per entry
    // and has room for capacity entries; returns the number written.
    int CollectColors(uint8_t* table, int capacity) const;
    // The same entries as a palette.
    TPalette CollectColors() const;

    int LeafTotal() const { return leafTotal_; }
    int ColorLimit() const { return colorLimit_; }
    int TreeDepth() const { return treeDepth_; }

private:
    uint32_t NewNode(int level, uint32_t prefix);
    void FreeNode(uint32_t index);
    bool FoldNode();
    void AddRun(const uint8_t* bgr, int count, int bytesPerPixel);
    void CarryRecentSums();
    struct Sums {
        int64_t pixels, red, green, blue;
    };
    Sums SumsOf(uint32_t index) const;
    template <class Visit>
    void Walk(uint32_t node, Visit& visit) const;

    // Where the top five bits of each channel lead: the node of level 5 on their path, or
    // the leaf above it that every colour of that prefix reaches. A new node never lies
    // above such a node; a fold at level 5 or above makes a leaf of a node every colour of
    // some prefixes reaches, and their entries are led to it (LeadPrefixesTo), so every
    // entry stays true: one of a node that is no leaf finds the leaf below it.
    static constexpr int kPrefixBits = 5;
    enum : uint32_t { kNoEntry = 0, kLeafEntry = 1, kInnerEntry = 2 };  // what node is
    struct PrefixEntry {
        uint32_t tag = kNoEntry;
        uint32_t node = 0;
    };
    static uint32_t PrefixOf(uint32_t bgr);  // bgr: blue in the low byte, then green, red
    [[gnu::noinline]] uint32_t LeafOffPrefix(uint32_t bgr, uint32_t key);
    void LeadPrefixesTo(uint32_t index);
    std::vector<PrefixEntry> prefix_;
    // The leaf of the last colour looked for below level 6 (flat areas of drawings often
    // end there), until AddColor may change the tree.
    static constexpr uint32_t kNoColour = ~0u;
    uint32_t deepColour_ = kNoColour, deepLeaf_ = 0;

    // Nodes live in one pool, index 0 unused so that 0 can mean "none"; folded children
    // go to a free list and are reused, so the pool stays as small as the tree.
    std::vector<TOctreeNode> nodes_;
    std::vector<TRecentSums> recent_;  // one per node, beside it
    // Pixels gathered into recent_ since the last carry; a lane of 32 bits holds the sum of
    // 2^32 / 255 pixels at the most (the count lane too), and all of them may have fallen
    // into one lane.
    static constexpr int64_t kCarryEvery = int64_t(1) << 24;
    int64_t sinceCarry_ = 0;
    std::vector<uint32_t> free_;
    uint32_t treeRoot_ = 0;
    int leafTotal_ = 0;
    uint32_t levelLists_[kMaxDepth] = {};
    int colorLimit_;
    int treeDepth_;
};

}  // namespace vorlix
