#pragma once
// GIF colour tables: the global one of the logical screen and the local one of a frame.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pixels/color.h"
#include "platform/stream.h"

namespace vorlix {

class TGIFHeader;
class TGIFSubImage;
class Bitmap;

// A colour word: red in bits 0-7, green in 8-15, blue in 16-23.
using TColorWord = uint32_t;
constexpr TColorWord MakeColorWord(uint8_t r, uint8_t g, uint8_t b) {
    return TColorWord(r) | (TColorWord(g) << 8) | (TColorWord(b) << 16);
}
constexpr TColorWord MakeColorWord(RGBColor c) { return MakeColorWord(c.r, c.g, c.b); }
constexpr RGBColor ColorOfWord(TColorWord w) {
    return RGBColor(uint8_t(w & 0xFF), uint8_t((w >> 8) & 0xFF), uint8_t((w >> 16) & 0xFF));
}

struct TUsageEntry {
    int Count = 0;
    int OldIndex = 0;
};
using TUsageTable = std::array<TUsageEntry, 256>;
using TIndexTable = std::array<uint8_t, 256>;

class TGIFColorMap {
public:
    TGIFColorMap() = default;
    virtual ~TGIFColorMap() = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;

    virtual void ReportWarning(int severity, const std::string& message) {}
    virtual void BuildUsage(TUsageTable& usage) {}
    // Marks the indexes the pixels this map colours use, stopping as soon as more than
    // enough entries of the table are marked; returns how many entries are marked.
    virtual int MarkUsed(std::array<bool, 256>& used, int enough) { return 0; }
    virtual void RemapPixels(const TIndexTable& table) {}
    virtual bool OptimizeColors() { return false; }
    virtual void ColorsChanged() {}

    void Reset();
    void EnsureAllocated(int n);
    int AppendColor(TColorWord color);
    int AppendUniqueColor(TColorWord color);
    void RemoveColor(int index);
    int FindColor(TColorWord color) const;
    TColorWord ColorAt(int index);
    RGBColor RGBAt(int index) const;  // no checks beyond the entries held

    void LoadFromStream(TStream& stream, int n);
    void SaveToStream(TStream& stream) const;

    void TakeSystemPalette(const TPalette& palette);
    // Entries of 4 bytes stored blue, green, red, reserved.
    void TakeRgbTable(const uint8_t* table, int n);
    // The colour table of a bitmap (its palette), as a device would give it.
    void ImportDeviceColors(const Bitmap& bitmap);
    std::optional<TPalette> MakeSystemPalette() const;
    TPalette ToPalette() const;

    void CopyFrom(const TGIFColorMap& source);

    int IndexBits() const;
    bool OptimizeUsage();
    // Drops the entries no pixel uses, the others keeping their order, and renumbers the
    // pixels to match: the table a file gets holds the colours used (rounded up to a power
    // of two when written), the picture stays the same. False when the table is left as it
    // is: when more than half of the entries it is written with are used, dropping the rest
    // would not make it smaller.
    bool DropUnusedColors();

    int Count() const { return count_; }
    int Allocated() const { return allocated_; }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value) { sorted_ = value; }
    // Entry bytes in file order (red, green, blue), Allocated() * 3 of them.
    uint8_t* Data() { return entries_.data(); }
    const uint8_t* Data() const { return entries_.data(); }

private:
    std::vector<uint8_t> entries_;
    int count_ = 0;
    int allocated_ = 0;
    bool sorted_ = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader* header) : header_(header) {}
    void ReportWarning(int severity, const std::string& message) override;
    void BuildUsage(TUsageTable& usage) override;
    int MarkUsed(std::array<bool, 256>& used, int enough) override;
    void RemapPixels(const TIndexTable& table) override;
    bool OptimizeColors() override;
    void ColorsChanged() override;

private:
    TGIFHeader* header_;  // not owned
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* frame) : frame_(frame) {}
    void ReportWarning(int severity, const std::string& message) override;
    void BuildUsage(TUsageTable& usage) override;
    int MarkUsed(std::array<bool, 256>& used, int enough) override;
    void RemapPixels(const TIndexTable& table) override;
    bool OptimizeColors() override;
    void ColorsChanged() override;

private:
    TGIFSubImage* frame_;  // not owned
};

}  // namespace vorlix
