/*
 * Keeps a GIF colour table as packed red, green, blue triples and edits it in step with the pixels
 * that index it. The base class does the table work and calls virtual hooks to count, mark and
 * renumber pixels: the global map applies them to the frames whose effective map it is, the local
 * map to its one frame. Both ways of shrinking a table gather usage first, build an old-to-new
 * index table, then renumber pixels and move entries by it. ColorsChanged lets the owner drop a
 * palette handle that no longer matches.
 */
#include "codecs/gif/gif_color_map.h"

#include <algorithm>
#include <cstring>

#include "codecs/gif/gif_exception.h"
#include "codecs/gif/gif_image.h"
#include "codecs/gif/gif_io.h"
#include "pixels/bitmap.h"

namespace vorlix {

void TGIFColorMap::Reset() {
    entries_.clear();
    entries_.shrink_to_fit();
    count_ = 0;
    allocated_ = 0;
    sorted_ = false;
}

// Rounds the room up in steps: 5 entries get 16, 17 get 32, 40 get 64, and 256 is the cap. Entries
// already held survive, new ones are zero, and count_ is left to the caller.
void TGIFColorMap::EnsureAllocated(int n) {
    if (n < allocated_) return;
    int want = n <= 16 ? 16 : ((n + 31) / 32) * 32;
    allocated_ = std::min(want, 256);
    entries_.resize(static_cast<size_t>(allocated_) * 3, 0);
}

int TGIFColorMap::AppendColor(TColorWord color) {
    // A pixel is one byte, so it can name no entry past 255.
    if (count_ >= 256) throw GIFException("Color table overflow");
    if (count_ >= allocated_) EnsureAllocated(count_ + 1);
    uint8_t* e = &entries_[static_cast<size_t>(count_) * 3];
    e[0] = static_cast<uint8_t>(color & 0xFF);
    e[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
    e[2] = static_cast<uint8_t>((color >> 16) & 0xFF);
    ++count_;
    sorted_ = false;
    ColorsChanged();
    return count_ - 1;
}

int TGIFColorMap::AppendUniqueColor(TColorWord color) {
    int i = FindColor(color);
    return i >= 0 ? i : AppendColor(color);
}

// Later entries move down by one but the pixels are not renumbered: after entry 3 goes, a pixel of
// value 5 shows what was entry 6.
void TGIFColorMap::RemoveColor(int index) {
    if (index < 0 || index >= count_) throw GIFException("Invalid color index");
    uint8_t* at = &entries_[static_cast<size_t>(index) * 3];
    std::memmove(at, at + 3, static_cast<size_t>(count_ - index - 1) * 3);
    --count_;
    sorted_ = false;
    ColorsChanged();
}

int TGIFColorMap::FindColor(TColorWord color) const {
    const uint8_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    auto match = [&](int i) {
        const uint8_t* e = &entries_[static_cast<size_t>(i) * 3];
        return e[0] == r && e[1] == g && e[2] == b;
    };
    // A sorted map is in usage order, so the most used of equal entries comes first.
    if (sorted_) {
        for (int i = 0; i < count_; ++i)
            if (match(i)) return i;
    } else {
        // Unsorted maps are searched from the end, so of equal entries the one with the highest
        // index is found.
        for (int i = count_ - 1; i >= 0; --i)
            if (match(i)) return i;
    }
    return -1;
}

// A bad index is reported and answered with entry 0; only an empty table, which has no entry to
// fall back on, raises.
TColorWord TGIFColorMap::ColorAt(int index) {
    if (index < 0 || index >= count_) {
        ReportWarning(kGIFWarningSeverity, "Invalid color index");
        if (count_ == 0) throw GIFException("Color table is empty");
        index = 0;
    }
    const uint8_t* e = &entries_[static_cast<size_t>(index) * 3];
    return MakeColorWord(e[0], e[1], e[2]);
}

RGBColor TGIFColorMap::RGBAt(int index) const {
    const uint8_t* e = &entries_[static_cast<size_t>(index) * 3];
    return RGBColor(e[0], e[1], e[2]);
}

// n must not exceed 256, because the storage is capped there while the read takes n * 3 bytes.
// count_ is set last, so a read that raises leaves the map empty.
void TGIFColorMap::LoadFromStream(TStream& stream, int n) {
    Reset();
    EnsureAllocated(n);
    ReadExact(stream, entries_.data(), static_cast<size_t>(n) * 3);
    count_ = n;
}

// The count is not stored here, so a reader relies on the announced size: with 5 colours and 3
// index bits, three zero entries (9 bytes) follow the 15 bytes of colours.
void TGIFColorMap::SaveToStream(TStream& stream) const {
    if (count_ == 0) return;
    stream.Write(entries_.data(), static_cast<size_t>(count_) * 3);
    // Pad to the size the descriptor's 3-bit field announces.
    int padding = (1 << IndexBits()) - count_;
    static const uint8_t zeros[256 * 3] = {};
    if (padding > 0) stream.Write(zeros, static_cast<size_t>(padding) * 3);
}

void TGIFColorMap::TakeSystemPalette(const TPalette& palette) {
    Reset();
    int n = static_cast<int>(std::min<size_t>(palette.size(), 256));
    if (n == 0) return;
    EnsureAllocated(n);
    for (int i = 0; i < n; ++i) {
        entries_[i * 3] = palette[i].r;
        entries_[i * 3 + 1] = palette[i].g;
        entries_[i * 3 + 2] = palette[i].b;
    }
    count_ = n;
    ColorsChanged();
}

void TGIFColorMap::TakeRgbTable(const uint8_t* table, int n) {
    Reset();
    if (n <= 0) return;
    n = std::min(n, 256);
    EnsureAllocated(n);
    for (int i = 0; i < n; ++i) {
        // The source has blue first and a fourth byte, which is dropped; the entries here have red
        // first.
        entries_[i * 3] = table[i * 4 + 2];
        entries_[i * 3 + 1] = table[i * 4 + 1];
        entries_[i * 3 + 2] = table[i * 4];
    }
    count_ = n;
    ColorsChanged();
}

void TGIFColorMap::ImportDeviceColors(const Bitmap& bitmap) {
    Reset();
    const TPalette& pal = bitmap.Palette();
    int n = static_cast<int>(std::min<size_t>(pal.size(), 256));
    // Room for 256 entries of 4 bytes, in the blue-first layout that TakeRgbTable turns back. An
    // empty palette leaves the map empty.
    uint8_t table[1024] = {};
    for (int i = 0; i < n; ++i) {
        table[i * 4] = pal[i].b;
        table[i * 4 + 1] = pal[i].g;
        table[i * 4 + 2] = pal[i].r;
    }
    TakeRgbTable(table, n);
    ColorsChanged();
}

std::optional<TPalette> TGIFColorMap::MakeSystemPalette() const {
    if (count_ == 0) return std::nullopt;
    return ToPalette();
}

TPalette TGIFColorMap::ToPalette() const {
    TPalette p(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i) p[i] = RGBAt(i);
    return p;
}

void TGIFColorMap::CopyFrom(const TGIFColorMap& source) {
    // Without this test, Reset would wipe the very entries about to be copied.
    if (&source == this) return;
    Reset();
    allocated_ = source.allocated_;
    count_ = source.count_;
    sorted_ = source.sorted_;
    entries_.assign(static_cast<size_t>(allocated_) * 3, 0);
    if (count_ > 0) std::memcpy(entries_.data(), source.entries_.data(), static_cast<size_t>(count_) * 3);
    ColorsChanged();
}

int TGIFColorMap::IndexBits() const { return BitsForColors(count_); }

namespace {
// Largest use count first. The order of equal counts is this procedure's own, and files
// written by other versions of the program depend on it, so it must not be replaced by a
// library sort.
void SortUsage(TUsageTable& u, int L, int R) {
    // Sorts the left part by recursion and the right part by going round again. Entries equal to
    // the pivot stop both scans and are swapped, which is why equal counts can change places.
    for (;;) {
        int i = L, j = R;
        // Held by value, because the swaps below may move the pivot entry.
        int pivot = u[static_cast<size_t>((L + R) / 2)].Count;
        do {
            while (u[i].Count > pivot) ++i;
            while (u[j].Count < pivot) --j;
            if (i <= j) {
                std::swap(u[i], u[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (L < j) SortUsage(u, L, j);
        if (i < R) L = i;
        else return;
    }
}
}  // namespace

// Orders the entries by falling use and cuts off the unused tail. With counts 2, 9, 0 the order
// becomes 1, 0, 2: pixels of value 0 and 1 trade numbers, their colours trade places, and count_
// drops to 2.
bool TGIFColorMap::OptimizeUsage() {
    if (count_ <= 1) return false;
    sorted_ = true;
    TUsageTable usage;
    // OldIndex remembers where each entry stood, since sorting loses its position.
    for (int i = 0; i < 256; ++i) usage[i] = TUsageEntry{0, i};
    BuildUsage(usage);
    SortUsage(usage, 0, count_ - 1);

    bool moved = false;
    for (int k = 0; k < count_; ++k)
        if (usage[k].OldIndex != k) moved = true;
    if (!moved) return true;

    // Values at or above Count name no entry; they stay what they are.
    TIndexTable table;
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    // Turns the sorted list round: usage goes from new place to old, while the pixels need old to
    // new.
    for (int k = 0; k < count_; ++k) table[static_cast<size_t>(usage[k].OldIndex)] = static_cast<uint8_t>(k);
    RemapPixels(table);

    // The entries are permuted, so writing in place without a copy would overwrite colours not yet
    // moved.
    std::vector<uint8_t> old(entries_.begin(), entries_.begin() + count_ * 3);
    for (int i = 0; i < count_; ++i) std::memcpy(&entries_[table[i] * 3], &old[i * 3], 3);
    // Unused entries sort last, so the first zero count marks the new end of the table.
    for (int k = 0; k < count_; ++k)
        if (usage[k].Count == 0) {
            count_ = k;
            break;
        }
    ColorsChanged();
    return true;
}

bool TGIFColorMap::DropUnusedColors() {
    if (count_ <= 1) return false;
    // The file's table has the power of two at or above Count entries. While more than half
    // of them are used, the table stays as it is, and the pixels need not be looked at past
    // the point where that is known (a photograph's 256 colours: within its first rows).
    int written = 2;
    while (written < count_) written *= 2;
    // With 200 entries the written table has 256, so the 129th used entry settles that it stays.
    // Getting past the test means the marking ran to the end, and used is complete.
    std::array<bool, 256> used{};
    if (MarkUsed(used, written / 2) > written / 2) return false;
    // Values at or above Count name no entry; they stay what they are.
    TIndexTable table;
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
    int kept = 0;
    for (int i = 0; i < count_; ++i) {
        if (!used[i]) continue;
        table[i] = static_cast<uint8_t>(kept);
        // kept never passes i, so an entry moves down only over one already handled. If 0, 3 and 7
        // are used, they become 0, 1 and 2.
        if (kept != i) std::memmove(&entries_[static_cast<size_t>(kept) * 3], &entries_[static_cast<size_t>(i) * 3], 3);
        ++kept;
    }
    // A picture whose pixels all lie past the table keeps it: there is nothing to say.
    if (kept == count_ || kept == 0) return false;
    RemapPixels(table);
    count_ = kept;
    ColorsChanged();
    return true;
}

// --- global map ---

void TGIFGlobalColorMap::ReportWarning(int severity, const std::string& message) {
    if (TGIFImage* image = header_->Image()) image->ReportWarning(this, severity, message);
}

namespace {
// Adds to the counts already there, so the global map can total several frames in one table.
void CountPixels(const TGIFSubImage& frame, TUsageTable& usage) {
    if (!frame.HasPixelData()) return;
    uint32_t counts[256] = {};
    for (uint8_t v : frame.PixelData()) ++counts[v];
    for (int i = 0; i < 256; ++i) usage[i].Count += static_cast<int>(counts[i]);
}

// Marks the frame's indexes in blocks, counting the table's entries marked after each, until
// more than enough are.
int MarkFrame(const TGIFSubImage& frame, std::array<bool, 256>& used, int entries, int enough) {
    // Pixel values past the table get marked too, but only its first entries are counted.
    auto marked = [&] { return int(std::count(used.begin(), used.begin() + entries, true)); };
    if (!frame.HasPixelData()) return marked();
    const auto& pixels = frame.PixelData();
    constexpr size_t kBlock = 16384;
    // Marks left by earlier frames count as well; if they already exceed enough, no pixel is read.
    int n = marked();
    for (size_t at = 0; at < pixels.size() && n <= enough; at += kBlock) {
        const size_t end = std::min(pixels.size(), at + kBlock);
        for (size_t i = at; i < end; ++i) used[pixels[i]] = true;
        n = marked();
    }
    return n;
}

void RemapFrame(TGIFSubImage& frame, const TIndexTable& table) {
    if (frame.HasPixelData())
        for (uint8_t& v : frame.PixelData()) v = table[v];
    // The transparent index must follow the pixels, or a different colour would turn transparent.
    if (frame.IsTransparent() && frame.ControlExtension()) {
        TGIFGraphicControlExtension* gce = frame.ControlExtension();
        uint8_t old = gce->TransparentIndex();
        if (table[old] != old) gce->SetTransparentIndex(table[old]);
    }
}
}  // namespace

void TGIFGlobalColorMap::BuildUsage(TUsageTable& usage) {
    TGIFImage* image = header_->Image();
    // Frames coloured by a local map are passed over, as their pixel values refer to another
    // table.
    for (auto& frame : image->Frames())
        if (&frame->EffectiveColorMap() == this) CountPixels(*frame, usage);
}

int TGIFGlobalColorMap::MarkUsed(std::array<bool, 256>& used, int enough) {
    TGIFImage* image = header_->Image();
    int n = 0;
    for (auto& frame : image->Frames()) {
        // Assigned rather than added: used is shared by the frames, so MarkFrame already returns
        // the running total.
        if (&frame->EffectiveColorMap() == this) n = MarkFrame(*frame, used, Count(), enough);
        if (n > enough) break;
    }
    return n;
}

void TGIFGlobalColorMap::RemapPixels(const TIndexTable& table) {
    TGIFImage* image = header_->Image();
    for (auto& frame : image->Frames())
        if (&frame->EffectiveColorMap() == this) RemapFrame(*frame, table);
}

bool TGIFGlobalColorMap::OptimizeColors() {
    // With no frames every count would be 0, and OptimizeUsage could cut the table to nothing.
    if (header_->Image()->Frames().IsEmpty()) return false;
    return OptimizeUsage();
}

void TGIFGlobalColorMap::ColorsChanged() {
    // The header may have no image, in which case there is no handle to drop.
    if (TGIFImage* image = header_->Image()) image->DropPaletteHandle();
}

// --- local map ---

void TGIFLocalColorMap::ReportWarning(int severity, const std::string& message) {
    if (TGIFImage* image = frame_->Image()) image->ReportWarning(this, severity, message);
}

void TGIFLocalColorMap::BuildUsage(TUsageTable& usage) { CountPixels(*frame_, usage); }

int TGIFLocalColorMap::MarkUsed(std::array<bool, 256>& used, int enough) {
    return MarkFrame(*frame_, used, Count(), enough);
}

void TGIFLocalColorMap::RemapPixels(const TIndexTable& table) { RemapFrame(*frame_, table); }

bool TGIFLocalColorMap::OptimizeColors() { return OptimizeUsage(); }

// A local table colours one frame, so only that frame's handle goes, not the image's.
void TGIFLocalColorMap::ColorsChanged() { frame_->DropPaletteHandle(); }

}  // namespace vorlix
