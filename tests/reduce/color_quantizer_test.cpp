#include "reduce/color_quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "reduce/dib.h"
#include "reduce_test_util.h"

namespace vorlix {
namespace {

using testing_util::MakeBgr24;

TPalette Quantize(const std::vector<RGBColor>& colors, int limit, int width = 0) {
    if (width == 0) width = static_cast<int>(colors.size());
    Bitmap b = MakeBgr24(width, static_cast<int>(colors.size()) / width, colors);
    TDIBReader source(b, PixelLayout::Bgr24);
    TColorQuantizer q(limit, 8);
    q.AddImage(source);
    EXPECT_LE(q.LeafTotal(), limit);
    return q.CollectColors();
}

TEST(ColorQuantizer, SmallPictures) {
    struct Case {
        const char* what;
        std::vector<RGBColor> pixels;
        int limit;
        TPalette expected;
    };
    const Case cases[] = {
        {"one colour, large limit", {{10, 200, 30}, {10, 200, 30}, {10, 200, 30}}, 256, {{10, 200, 30}}},
        {"one colour, limit 1", {{10, 200, 30}, {10, 200, 30}}, 1, {{10, 200, 30}}},
        {"exactly the limit, tree order",
         {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}},
         4,
         {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}}},
        {"limit 1 folds the root", {{0, 0, 0}, {255, 255, 255}}, 1, {{127, 127, 127}}},
        {"leaf averages truncate", {{10, 10, 10}, {11, 11, 11}}, 1, {{10, 10, 10}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Quantize(c.pixels, c.limit), c.expected) << c.what;
}

TEST(ColorQuantizer, EmptyTreeCollectsNothing) {
    TColorQuantizer q(16, 8);
    EXPECT_TRUE(q.CollectColors().empty());
    uint8_t table[4];
    EXPECT_EQ(q.CollectColors(table, 1), 0);
}

TEST(ColorQuantizer, FoldsTheNewestDeepNodeWhateverItsCount) {
    // Two colours share one level-7 node and hold many pixels; a third colour arrives
    // with one pixel over a limit of 2. Its own new level-7 node folds first (one child:
    // no fewer leaves), then the old level-7 node, which merges the two big colours.
    std::vector<RGBColor> px(200, RGBColor(0, 0, 0));
    for (int i = 0; i < 100; ++i) px[2 * i + 1] = RGBColor(0, 0, 1);
    px.push_back(RGBColor(255, 255, 255));
    EXPECT_EQ(Quantize(px, 2, 1), (TPalette{{0, 0, 0}, {255, 255, 255}}));
}

TEST(ColorQuantizer, HugeSingleColourLeafDoesNotOverflow) {
    // More than 2^31 / 255 pixels of 255 in one leaf.
    std::vector<uint8_t> row(3 * 4096, 255);
    TColorQuantizer q(4, 8);
    for (int i = 0; i < 2100; ++i) q.AddPixels(row.data(), 4096);
    EXPECT_EQ(q.CollectColors(), (TPalette{{255, 255, 255}}));
}

TEST(ColorQuantizer, SumsGatheredOnePixelAtATimeDoNotOverflow) {
    // More than 2^32 / 255 pixels of 255 in one leaf, every one of them the first pixel
    // of its row, and two black pixels that come through the tree's slow path.
    const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    TColorQuantizer q(4, 8);
    q.AddColor(0, 0, 0);
    for (int i = 0; i < (1 << 24) + (1 << 17); ++i) q.AddPixels(white, 1);
    q.AddPixels(black, 1);
    EXPECT_EQ(q.CollectColors(), (TPalette{{0, 0, 0}, {255, 255, 255}}));
}

TEST(ColorQuantizer, ARowSplitForTheCarryKeepsEveryPixel) {
    // Rows of 4099 white pixels and one black one, the 2^24th pixel fed, where the row is
    // split to carry the recent sums: counted, it brings the average just under 255.
    constexpr int width = 4099, rows = 4100;
    std::vector<uint8_t> white(3 * width, 255), marked = white;
    const int split = (1 << 24) % width;
    std::fill_n(marked.begin() + 3 * split, 3, 0);
    TColorQuantizer q(1, 8);
    for (int y = 0; y < rows; ++y) q.AddPixels((y == (1 << 24) / width ? marked : white).data(), width);
    EXPECT_EQ(q.CollectColors(), (TPalette{{254, 254, 254}}));
}

// The tree as plainly described: owned nodes, reducible lists, folds after each pixel.
class ReferenceOctree {
public:
    explicit ReferenceOctree(int limit, int depth = 8) : limit_(limit), depth_(depth) {}
    void Add(RGBColor c) {
        Insert(root_, c, 0);
        while (leaves_ > limit_) Fold();
    }
    TPalette Colors() const {
        TPalette out;
        if (root_) Collect(*root_, out);
        return out;
    }

private:
    struct Node {
        bool leaf = false;
        int64_t n = 0, r = 0, g = 0, b = 0;
        Node* next = nullptr;
        std::unique_ptr<Node> child[8];
    };
    void Insert(std::unique_ptr<Node>& slot, RGBColor c, int level) {
        if (!slot) {
            slot = std::make_unique<Node>();
            if (level == depth_) {
                slot->leaf = true;
                ++leaves_;
            } else {
                slot->next = lists_[level];
                lists_[level] = slot.get();
            }
        }
        if (slot->leaf) {
            ++slot->n;
            slot->r += c.r;
            slot->g += c.g;
            slot->b += c.b;
            return;
        }
        int mask = 128 >> level, shift = 7 - level;
        int i = ((c.r & mask) >> shift) * 4 + ((c.g & mask) >> shift) * 2 + ((c.b & mask) >> shift);
        Insert(slot->child[i], c, level + 1);
    }
    void Fold() {
        int level = depth_ - 1;
        while (level > 0 && !lists_[level]) --level;
        Node* node = lists_[level];
        lists_[level] = node->next;
        int count = 0;
        int64_t r = 0, g = 0, b = 0;
        for (auto& ch : node->child) {
            if (!ch) continue;
            node->n += ch->n;
            r += ch->r;
            g += ch->g;
            b += ch->b;
            ch.reset();
            ++count;
        }
        node->leaf = true;
        node->r = r;
        node->g = g;
        node->b = b;
        leaves_ += 1 - count;
    }
    static void Collect(const Node& n, TPalette& out) {
        if (n.leaf) {
            out.emplace_back(uint8_t(n.r / n.n), uint8_t(n.g / n.n), uint8_t(n.b / n.n));
            return;
        }
        for (const auto& ch : n.child)
            if (ch) Collect(*ch, out);
    }
    std::unique_ptr<Node> root_;
    Node* lists_[8] = {};
    int leaves_ = 0;
    int limit_;
    int depth_;
};

TEST(ColorQuantizer, MatchesTheReferenceTreeOnRandomPictures) {
    for (int limit : {1, 2, 7, 16, 64, 236, 256}) {
        for (uint32_t seed : {1u, 2u}) {
            // Random colours drawn from a few clusters, so leaves gather several pixels.
            auto base = testing_util::RandomColors(12, seed);
            auto noise = testing_util::RandomColors(3000, seed + 100);
            std::vector<RGBColor> px(noise.size());
            for (size_t i = 0; i < px.size(); ++i) {
                const RGBColor& b = base[i % base.size()];
                px[i] = RGBColor(uint8_t(b.r ^ (noise[i].r & 15)), uint8_t(b.g ^ (noise[i].g & 31)),
                                 uint8_t(b.b ^ (noise[i].b & 7)));
            }
            ReferenceOctree ref(limit);
            for (const RGBColor& c : px) ref.Add(c);
            EXPECT_EQ(Quantize(px, limit, 60), ref.Colors()) << "limit " << limit << " seed " << seed;
        }
    }
}

TEST(ColorQuantizer, MatchesTheReferenceTreeOnPhotoLikePictures) {
    // Smooth shading with noise, neighbours often repeated: most pixels take the quick way
    // to a leaf above level 6, while folds keep turning nodes at level 5 and above into
    // leaves and freeing the leaves under them, at every depth and in rows of every width.
    struct Case {
        int limit, depth, width, bytesPerPixel;
    };
    const Case cases[] = {{256, 8, 97, 3}, {236, 8, 1, 3},  {64, 8, 3, 4}, {16, 8, 97, 3}, {256, 6, 97, 4},
                          {40, 5, 2, 3},   {256, 4, 97, 3}, {7, 3, 97, 3}, {1, 1, 5, 3}};
    auto noise = testing_util::RandomColors(20000, 7);
    std::vector<RGBColor> px;
    for (size_t i = 0; px.size() < noise.size(); ++i) {
        const int x = int(i % 100), y = int(i / 100);
        const RGBColor c(uint8_t(40 + x + (noise[i].r & 7)), uint8_t(30 + y + (noise[i].g & 3)),
                         uint8_t(200 - x - y / 2 + (noise[i].b & 15)));
        px.insert(px.end(), size_t(1) + (noise[i].r >> 6), c);
    }
    px.resize(noise.size());
    for (const Case& c : cases) {
        ReferenceOctree ref(c.limit, c.depth);
        for (const RGBColor& p : px) ref.Add(p);
        std::vector<uint8_t> bytes;
        for (const RGBColor& p : px) {
            const uint8_t v[4] = {p.b, p.g, p.r, 0};
            bytes.insert(bytes.end(), v, v + c.bytesPerPixel);
        }
        TColorQuantizer q(c.limit, c.depth);
        for (size_t at = 0; at < px.size(); at += size_t(c.width)) {
            const int n = int(std::min(px.size() - at, size_t(c.width)));
            q.AddPixels(bytes.data() + at * size_t(c.bytesPerPixel), n, c.bytesPerPixel);
        }
        EXPECT_EQ(q.CollectColors(), ref.Colors()) << c.limit << " " << c.depth << " " << c.width;
    }
}

TEST(ColorQuantizer, ALeafRememberedForItsColourIsForgottenWhenAFoldFreesIt) {
    // One row, limit 5: two whites and three near-blacks share level-7 nodes, and the
    // leaf of (1, 1, 1) is looked for and remembered. A new colour folds the near-blacks'
    // node, freeing that leaf, and the next new leaf (under the whites) reuses its slot;
    // the (1, 1, 1)s after it belong to the folded node, not to the new leaf.
    const RGBColor w(255, 255, 255), w2(255, 255, 254), a(0, 0, 0), b(0, 0, 1), m(1, 1, 1);
    std::vector<RGBColor> px = {w, w2, a, b, m, m, RGBColor(128, 0, 0), RGBColor(254, 255, 255)};
    px.insert(px.end(), 10, m);
    ReferenceOctree ref(5);
    for (const RGBColor& c : px) ref.Add(c);
    EXPECT_EQ(Quantize(px, 5), ref.Colors());
}

}  // namespace
}  // namespace vorlix
