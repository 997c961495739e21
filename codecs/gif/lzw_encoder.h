#pragma once
// Writing a frame's pixels as GIF table-based image data: the true LZW compressor used by
// default and a run-length coder whose codes a standard decoder expands into runs.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/stream.h"

namespace vorlix {

// A stream that can only be written, and only by its writer subclass.
class TGIFStream : public TStream {
public:
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override;
};

// Cuts what it is given into data sub-blocks of at most 255 bytes.
class TGIFWriter : public TGIFStream {
public:
    explicit TGIFWriter(TStream& target) : target_(target) {}
    // Encode flushes on success; after an error the partial block is dropped, since a
    // destructor must not throw a write error of its own.
    ~TGIFWriter() override = default;
    TGIFWriter(const TGIFWriter&) = delete;
    TGIFWriter& operator=(const TGIFWriter&) = delete;

    void Write(const void* buffer, size_t count) override;
    void PutByte(uint8_t b) {
        block_[fill_++] = b;
        if (fill_ == 256) WriteBlock();
    }
    void Flush();

private:
    void WriteBlock();
    TStream& target_;
    uint8_t block_[256];  // byte 0 holds the length
    int fill_ = 1;        // data pending exactly when above 1
};

// Open-addressed table of (prefix, colour) keys to codes.
class THashTable {
public:
    static constexpr int kSlots = 8009;
    THashTable() { Reset(); }
    void Reset();
    // The code stored for key, or -1. On a miss *slot is the first empty slot of the key's
    // walk, the one StoreAt should be given (kSlots when the walk has none).
    int FindCodeOrSlot(uint32_t key, uint32_t* slot) const {
        const uint32_t s = StartSlot(key);
        const uint32_t v = slots_[s];
        if ((v >> 12) == key) return static_cast<int>(v & 0xFFF);
        if ((v >> 12) == (kEmpty >> 12)) {
            *slot = s;
            return -1;
        }
        return ProbeOn(key, s, slot);
    }
    // The walk after a first slot taken by another key; out of line, it is the rare case.
    // The doubling walk visits only part of the slots; it is bounded so that a table whose
    // walk is full can never spin.
    [[gnu::noinline]] int ProbeOn(uint32_t key, uint32_t s, uint32_t* slot) const {
        // After slot 0 the walk goes on at the last slot: only a walk can start at slot 0,
        // doubling never leads back to it.
        s = s == 0 ? kSlots - 1 : Double(s);
        for (int probes = 0; probes < kSlots; ++probes) {
            const uint32_t v = slots_[s];
            if ((v >> 12) == key) return static_cast<int>(v & 0xFFF);
            if ((v >> 12) == (kEmpty >> 12)) {
                *slot = s;
                return -1;
            }
            s = Double(s);
        }
        *slot = kSlots;
        return -1;
    }
    bool StoreAt(uint32_t slot, uint32_t key, int code) {
        if (slot >= static_cast<uint32_t>(kSlots)) return false;
        slots_[slot] = (key << 12) | static_cast<uint32_t>(code);
        return true;
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static uint32_t StartSlot(uint32_t key) {
        // h % kSlots for h below 2^20, by a multiply that is exact in that range.
        uint32_t h = (key >> 4) ^ key;
        uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(h) * 536268u) >> 32);
        return h - q * kSlots;
    }
    // The probe after slot s > 0: 2s mod kSlots.
    static uint32_t Double(uint32_t s) {
        uint32_t d = 2 * s;  // below 2 * kSlots: one subtraction is the modulo
        return d >= kSlots ? d - kSlots : d;
    }
    uint32_t slots_[kSlots];
};

class TGIFEncoder {
public:
    virtual ~TGIFEncoder() = default;
    // Writes the minimum code size, the data sub-blocks and the zero-length block.
    void Encode(TStream& stream, int bitsPerPixel, int colorLimit, const uint8_t* pixels, bool interlaced, int height,
                int width);

protected:
    virtual void PutCode(int code) { PackCode(code); }
    // Least significant bit first, through the sub-block writer.
    void PackCode(int code) {
        if (bitsHeld_ > 0)
            accumulator_ = (accumulator_ & ((1u << bitsHeld_) - 1)) | (static_cast<uint32_t>(code) << bitsHeld_);
        else accumulator_ = static_cast<uint32_t>(code);
        bitsHeld_ += codeSize_;
        while (bitsHeld_ >= 8) {
            writer_->PutByte(static_cast<uint8_t>(accumulator_ & 0xFF));
            accumulator_ >>= 8;
            bitsHeld_ -= 8;
        }
        if (code == endCode_) FlushBits();
    }
    void FlushBits();
    // The rows in the order the pixel walk takes them.
    std::vector<int> WalkRows() const;
    virtual void EmitClear() = 0;
    virtual void EmitCodes() = 0;

    // Steps the walk to the next pixel; false when the frame is done.
    bool AdvancePixel() {
        if (--pixelsLeft_ >= 1) return true;
        return NextRow();
    }
    int CurrentColor();  // checked against ColorLimit

    int colorLimit_ = 0;
    int minCodeSize_ = 0;
    int width_ = 0, height_ = 0;
    bool interlaced_ = false;
    const uint8_t* pixels_ = nullptr;
    TGIFWriter* writer_ = nullptr;
    uint32_t accumulator_ = 0;
    int bitsHeld_ = 0;
    bool cleared_ = false;
    int initialCodeSize_ = 0;
    int codeSize_ = 0;
    int codeLimit_ = 0;
    int clearCode_ = 0, endCode_ = 0, firstFreeCode_ = 0;

private:
    bool NextRow();
    const uint8_t* current_ = nullptr;
    int64_t pixelsLeft_ = 0;
    int row_ = 0;
    int pass_ = 0;
};

class TLZWEncoder : public TGIFEncoder {
public:
    // Frames of 7 or 8 bits with at least this many pixels take the direct table.
    static constexpr int64_t kDirectMinPixels = int64_t{1} << 15;

protected:
    void PutCode(int code) override { PutLzwCode(code); }
    void EmitClear() override;
    void EmitCodes() override;

private:
    template <bool CheckColors>
    void EmitCodesFast();
    template <bool CheckColors>
    void EmitCodesDirect();
    // The pixel loop's state back in the members the last code is written with.
    void KeepState(uint64_t acc, int held, int codeSize, int codeLimit, int nextFree, int prefix);
    void PutLzwCode(int code) {
        PackCode(code);
        if (cleared_) {
            codeSize_ = initialCodeSize_;
            codeLimit_ = (1 << initialCodeSize_) - 1;
            cleared_ = false;
        } else if (nextFreeCode_ > codeLimit_) {
            // The code was written with the old size; at 12 bits the limit is past every code.
            ++codeSize_;
            codeLimit_ = codeSize_ >= 12 ? 4096 : (1 << codeSize_) - 1;
        }
    }
    int prefix_ = 0;
    int nextFreeCode_ = 0;
    std::unique_ptr<THashTable> hash_;
};

class TRLEEncoder : public TGIFEncoder {
protected:
    void EmitClear() override;
    void EmitCodes() override;

private:
    void PutCounted(int code);
    void RaiseClearLimit() { clearLimit_ = maxCodes_; }
    void RestoreClearLimit();
    void FlushAfterClear(int count);
    void FlushPlainOrClear(int count);
    void FlushUsingTable(int count);
    void FlushRun(int count);

    int runColor_ = -1;
    int runLength_ = 0;
    int outCount_ = 0;
    int bump_ = 0, bumpStart_ = 0;
    int clearLimit_ = 0, clearStart_ = 0;
    int maxCodes_ = 0;
    int tableMax_ = 0;
    int tableColor_ = 0;
    bool justCleared_ = false;
};

// Codes a run of count pixels takes when the table is built up run by run, n entries at most.
int TriangleCost(int count, int n);
int IntSqrt(int x);

}  // namespace vorlix
