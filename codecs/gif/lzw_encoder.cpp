#include "codecs/gif/lzw_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codecs/gif/gif_exception.h"
#include "codecs/gif/gif_io.h"
#include "platform/exceptions.h"

namespace vorlix {

// --- streams ---

size_t TGIFStream::Read(void*, size_t) { throw EInvalidOperation("Invalid stream operation"); }
void TGIFStream::Write(const void*, size_t) { throw EInvalidOperation("Invalid stream operation"); }
int64_t TGIFStream::Seek(int64_t, SeekOrigin) { throw EInvalidOperation("Invalid stream operation"); }
int64_t TGIFStream::Size() { throw EInvalidOperation("Invalid stream operation"); }

void TGIFWriter::Write(const void* buffer, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        size_t room = static_cast<size_t>(256 - fill_);
        size_t n = count < room ? count : room;
        std::memcpy(block_ + fill_, p, n);
        fill_ += static_cast<int>(n);
        p += n;
        count -= n;
        if (fill_ == 256) WriteBlock();
    }
}

void TGIFWriter::WriteBlock() {
    block_[0] = static_cast<uint8_t>(fill_ - 1);
    target_.Write(block_, static_cast<size_t>(fill_));
    fill_ = 1;
}

void TGIFWriter::Flush() {
    // A writer that ended exactly on a full block has nothing left to write.
    if (fill_ > 1) WriteBlock();
}

// --- hash table ---

void THashTable::Reset() { std::memset(slots_, 0xFF, sizeof slots_); }

// --- common encoder ---

void TGIFEncoder::Encode(TStream& stream, int bitsPerPixel, int colorLimit, const uint8_t* pixels, bool interlaced,
                         int height, int width) {
    colorLimit_ = colorLimit;
    pixels_ = pixels;
    interlaced_ = interlaced;
    height_ = height;
    width_ = width;
    minCodeSize_ = bitsPerPixel < 2 ? 2 : bitsPerPixel;
    uint8_t m = static_cast<uint8_t>(minCodeSize_);
    stream.Write(&m, 1);

    initialCodeSize_ = minCodeSize_ + 1;
    codeSize_ = initialCodeSize_;
    codeLimit_ = (1 << codeSize_) - 1;
    clearCode_ = 1 << minCodeSize_;
    endCode_ = clearCode_ + 1;
    firstFreeCode_ = clearCode_ + 2;
    accumulator_ = 0;
    bitsHeld_ = 0;

    current_ = pixels;
    pixelsLeft_ = interlaced ? width : static_cast<int64_t>(width) * height;
    row_ = 0;
    pass_ = 0;

    TGIFWriter writer(stream);
    writer_ = &writer;
    if (pixels && width > 0 && height > 0) EmitCodes();
    PutCode(endCode_);
    writer.Flush();
    writer_ = nullptr;
    uint8_t zero = 0;
    stream.Write(&zero, 1);
}

void TGIFEncoder::FlushBits() {
    while (bitsHeld_ > 0) {
        writer_->PutByte(static_cast<uint8_t>(accumulator_ & 0xFF));
        accumulator_ >>= 8;
        bitsHeld_ -= 8;
    }
    bitsHeld_ = 0;
}

std::vector<int> TGIFEncoder::WalkRows() const {
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(height_));
    if (!interlaced_) {
        for (int y = 0; y < height_; ++y) rows.push_back(y);
        return rows;
    }
    for (const TInterlacePass& pass : kInterlacePasses)
        for (int y = pass.First; y < height_; y += pass.Step) rows.push_back(y);
    return rows;
}

int TGIFEncoder::CurrentColor() {
    int c = *current_++;
    if (c >= colorLimit_) throw GIFException("Color not in color table");
    return c;
}

bool TGIFEncoder::NextRow() {
    if (!interlaced_) return false;
    pixelsLeft_ = width_;
    // The passes in the order the decoder fills them in.
    row_ += kInterlacePasses[pass_].Step;
    while (row_ >= height_) {
        if (pass_ == 3) return false;
        ++pass_;
        row_ = kInterlacePasses[pass_].First;
    }
    current_ = pixels_ + static_cast<size_t>(row_) * width_;
    return true;
}

// --- LZW ---
//
// The pixel loops below are plain LZW written out by hand for speed: the code stream is
// that of the plain coder (PlainLzw in tests/codecs/gif/lzw_encoder_test.cpp, a map of
// strings that clears only when the next code would be 4095), byte for byte, and
// LzwMatchesPlainLzwOnEveryTable holds them to it at every code size, on both tables, on
// frames that end on a clear or beside one. What keeps them equal:
//
// - The state. Each loop starts from the members (the bits held, the code size and limit,
//   the next free code, as EmitClear left them) and hands them back through KeepState, so
//   the last string and the end code go out through PutLzwCode and PackCode as if the loop
//   had called them. The bits carried in locals are only the bits held (the accumulator's
//   higher bits are stale, so they are masked off on entry), and fewer than 8 are left
//   after every code, so they fit the 32-bit member again.
// - The bits. A code goes out with the size in force, least significant bit first, and the
//   size grows only after a code went out, when the next free code is past the limit (at 12
//   bits the limit is past every code), as PutLzwCode does; a clear goes out with the size
//   in force and then sets it back. The bytes gather in a local buffer and reach the
//   sub-block writer in larger pieces: the writer cuts the same 255-byte blocks from
//   however many bytes it is given at a time.
// - The strings. A string is found exactly when it was stored since the last clear: the
//   hashed table is open-addressed without deletions and emptied at every clear; the direct
//   table holds 0 for none (no string's code is that low) and is emptied entry by entry
//   from keyOf, which says where each code since the clear was stored.
// - The clears. The plain coder clears only where the next code would be 4095. The direct
//   table never refuses a string; the hashed table refuses one only when the walk of slots
//   from its key is full, which cannot happen at a minimum code size of 7 or 8 (a walk has
//   4004 slots, a clear's strings are at most 3965 there;
//   HashWalkHoldsEveryStringOfSevenAndEightBitFrames). Below 7 bits a refusal would clear
//   early: still a valid stream, no longer the plain coder's, and it needs over 4004 of one
//   clear's strings on a single walk of the two.
// - The order. Rows come in the order of WalkRows (the interlace passes for an interlaced
//   frame), the order the decoder fills them in; the first pixel of the frame starts the
//   first string.

void TLZWEncoder::EmitClear() {
    cleared_ = true;
    PutCode(clearCode_);
    if (hash_) hash_->Reset();
    nextFreeCode_ = firstFreeCode_;
}

template <bool CheckColors>
void TLZWEncoder::EmitCodesFast() {
    // The codes and the walk of PutCode, EmitClear and AdvancePixel, with the whole state
    // in locals: the pixel loop is the hot path of every save. put is PackCode without the
    // end code's flush (the end code goes out after KeepState).
    THashTable& hash = *hash_;
    TGIFWriter& writer = *writer_;
    const int limit = colorLimit_;
    const int clearCode = clearCode_;
    const int firstFree = firstFreeCode_;
    const int initialSize = initialCodeSize_;
    uint64_t acc = bitsHeld_ > 0 ? (accumulator_ & ((1u << bitsHeld_) - 1)) : 0;
    int held = bitsHeld_;
    int codeSize = codeSize_;
    int codeLimit = codeLimit_;
    int nextFree = nextFreeCode_;
    // Output bytes gather here and go to the sub-block writer in large pieces.
    uint8_t out[8192];
    uint8_t* o = out;
    uint8_t* const flushAt = out + sizeof out - 8;
    auto put = [&](int code) {
        acc |= static_cast<uint64_t>(code) << held;
        held += codeSize;
        while (held >= 8) {
            *o++ = static_cast<uint8_t>(acc);
            acc >>= 8;
            held -= 8;
        }
        if (o >= flushAt) {
            writer.Write(out, static_cast<size_t>(o - out));
            o = out;
        }
    };
    bool first = true;
    int prefix = 0;
    for (int y : WalkRows()) {
        const uint8_t* p = pixels_ + static_cast<size_t>(y) * width_;
        const uint8_t* end = p + width_;
        if (first) {
            prefix = *p++;
            if (prefix >= limit) throw GIFException("Color not in color table");
            first = false;
        }
        for (; p < end; ++p) {
            const int c = *p;
            if (CheckColors && c >= limit) [[unlikely]]
                throw GIFException("Color not in color table");
            const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | static_cast<uint32_t>(c);
            uint32_t slot;
            const int code = hash.FindCodeOrSlot(key, &slot);
            if (code >= 0) {
                prefix = code;
                continue;
            }
            put(prefix);
            // Grows after the code went out with the old size; at 12 bits the limit is past
            // every code.
            if (nextFree > codeLimit) {
                ++codeSize;
                codeLimit = codeSize >= 12 ? 4096 : (1 << codeSize) - 1;
            }
            prefix = c;
            if (nextFree >= 4095 || !hash.StoreAt(slot, key, nextFree)) {
                put(clearCode);
                codeSize = initialSize;
                codeLimit = (1 << initialSize) - 1;
                hash.Reset();
                nextFree = firstFree;
            } else {
                ++nextFree;
            }
        }
    }
    writer.Write(out, static_cast<size_t>(o - out));
    KeepState(acc, held, codeSize, codeLimit, nextFree, prefix);
}

void TLZWEncoder::KeepState(uint64_t acc, int held, int codeSize, int codeLimit, int nextFree, int prefix) {
    accumulator_ = static_cast<uint32_t>(acc);
    bitsHeld_ = held;
    codeSize_ = codeSize;
    codeLimit_ = codeLimit;
    nextFreeCode_ = nextFree;
    cleared_ = false;
    prefix_ = prefix;
}

namespace {

// The code for every (prefix, colour) string, in one row of prefixes for each colour; 0 stands
// for none, as no string ever gets a code that low. calloc gives the 2 MB as zero pages, so a
// frame only pays for the part of the table its strings touch.
struct TCodeTable {
    // Rows one cache line longer than the 4096 prefixes, so that the same prefix in each colour's
    // row does not fall into the same cache set.
    static constexpr size_t kRow = 4096 + 32;
    static constexpr size_t kEntries = kRow << 8;
    TCodeTable() : codes(static_cast<uint16_t*>(std::calloc(kEntries, sizeof(uint16_t)))) {
        if (!codes) throw std::bad_alloc();
    }
    ~TCodeTable() { std::free(codes); }
    TCodeTable(const TCodeTable&) = delete;
    TCodeTable& operator=(const TCodeTable&) = delete;
    uint16_t* codes;
    uint32_t keyOf[4096];  // where each code was stored, to empty the table entry by entry
};

// Eight bytes of v, least significant first (one store on a little-endian machine).
inline void PutLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// code when it is not 0, else c. On x86-64 a conditional move: whether a string is known is
// as good as random on a photograph, and a branch on it costs more than the move waits.
inline size_t SelectKnown(size_t code, size_t c) {
#if defined(__x86_64__) && defined(__GNUC__)
    asm("test %1, %1\n\tcmovnz %1, %0" : "+r"(c) : "r"(code) : "cc");
    return c;
#else
    return code != 0 ? code : c;
#endif
}

}  // namespace

template <bool CheckColors>
void TLZWEncoder::EmitCodesDirect() {
    // The same codes as EmitCodesFast. With a minimum code size of 7 or 8 at most 3965 strings
    // are stored between clears, and the doubling walk of the hashed table always has 4004
    // slots to try, so its store never fails there and the only clear is the one at code 4095:
    // any exact table gives the same stream.
    // The pixels are parsed into codes first, a few thousand at a time, and the codes packed
    // into bits after: the parse costs one load per pixel and has no branch on whether a
    // string was known, and the code sizes follow from the count of codes alone. That count
    // is what makes the packer agree with the parse: the packer's free code goes up by one
    // for every code but a clear, as the parse's nextFree does for every string stored; the
    // code before a clear (whose string is not stored) takes it to 4096, a code no string
    // has, and the code written past 4095 is the clear (the parse writes one there and
    // nowhere else).
    constexpr uint32_t kLastCode = 4095;
    auto table = std::make_unique<TCodeTable>();
    uint16_t* const codes = table->codes;
    uint32_t* const keyOf = table->keyOf;
    TGIFWriter& writer = *writer_;
    const uint32_t limit = static_cast<uint32_t>(colorLimit_);
    const uint32_t clearCode = static_cast<uint32_t>(clearCode_);
    const uint32_t firstFree = static_cast<uint32_t>(firstFreeCode_);
    const uint32_t initialSize = static_cast<uint32_t>(initialCodeSize_);

    // The packer's state: the bits not yet written, the code size, and the next free code as
    // the decoder will count it (kLastCode + 1 when the code to come is a clear).
    uint64_t acc = bitsHeld_ > 0 ? (accumulator_ & ((1u << bitsHeld_) - 1)) : 0;
    uint32_t held = static_cast<uint32_t>(bitsHeld_);
    uint32_t codeSize = static_cast<uint32_t>(codeSize_);
    uint32_t codeLimit = static_cast<uint32_t>(codeLimit_);
    uint32_t packFree = static_cast<uint32_t>(nextFreeCode_);
    // Output bytes gather here and go to the sub-block writer at the same points as in
    // EmitCodesFast.
    uint8_t out[8192];
    uint8_t* o = out;
    uint8_t* const flushAt = out + sizeof out - 8;
    constexpr uint32_t kPending = 4096;
    uint16_t pending[kPending];
    uint32_t n = 0;
    auto pack = [&] {
        // The state in locals for the loop: the lambda's captures would live in memory.
        uint64_t bits = acc;
        uint32_t have = held, size = codeSize, sizeLimit = codeLimit, free = packFree;
        uint8_t* q = o;
        for (uint32_t i = 0; i < n; ++i) {
            bits |= static_cast<uint64_t>(pending[i]) << have;
            have += size;
            PutLE64(q, bits);
            q += have >> 3;
            bits >>= have & ~7u;
            have &= 7;
            if (q >= flushAt) [[unlikely]] {
                writer.Write(out, static_cast<size_t>(q - out));
                q = out;
            }
            if (free > kLastCode) {
                size = initialSize;
                sizeLimit = (1u << initialSize) - 1;
                free = firstFree;
                continue;
            }
            // Grows after the code went out with the old size; at 12 bits the limit is past
            // every code.
            if (free > sizeLimit) {
                ++size;
                sizeLimit = size >= 12 ? 4096 : (1u << size) - 1;
            }
            ++free;
        }
        acc = bits;
        held = have;
        codeSize = size;
        codeLimit = sizeLimit;
        packFree = free;
        o = q;
        n = 0;
    };

    uint32_t nextFree = static_cast<uint32_t>(nextFreeCode_);
    bool first = true;
    size_t prefix = 0;
    for (int y : WalkRows()) {
        const uint8_t* p = pixels_ + static_cast<size_t>(y) * width_;
        const uint8_t* const end = p + width_;
        if (first) {
            prefix = *p++;
            if (prefix >= limit) throw GIFException("Color not in color table");
            first = false;
        }
        while (p < end) {
            // A pixel adds at most two codes: the one that goes out and a clear. The stop
            // keeps pending from overflowing: half the room left, in pixels.
            if (kPending - n < 256) pack();
            const uint8_t* const stop = p + std::min<ptrdiff_t>(end - p, (kPending - n) / 2);
            for (; p < stop; ++p) {
                const size_t c = *p;
                if (CheckColors && c >= limit) [[unlikely]] {
                    pack();
                    throw GIFException("Color not in color table");
                }
                // The colour's row is known ahead: only the prefix waits for the last lookup. A
                // string starts at every new code, and where it will look is known from the
                // pixels alone: fetched a few pixels early.
                uint16_t* row = codes + c * TCodeTable::kRow;
#if defined(__GNUC__)
                // Keeps the compiler from folding the row into the prefix's address arithmetic,
                // which puts an addition more between one lookup and the next.
                asm("" : "+r"(row));
#endif
                if (p + 8 < end) __builtin_prefetch(codes + p[8] * TCodeTable::kRow + p[7]);
                const size_t code = row[prefix];
                const uint32_t miss = code == 0 ? 1 : 0;
                if (nextFree + miss > kLastCode) [[unlikely]] {
                    pending[n++] = static_cast<uint16_t>(prefix);
                    pending[n++] = static_cast<uint16_t>(clearCode);
                    for (uint32_t k = firstFree; k < nextFree; ++k) codes[keyOf[k]] = 0;
                    nextFree = firstFree;
                    prefix = c;
                    continue;
                }
                // On a known string the mask is 0: the slot past the last code is written but
                // not counted, and the entry is written back as it was; keyOf[nextFree] is
                // written too, and only read for codes below nextFree, so the code that
                // takes it next writes it again first.
                const uint32_t mask = 0u - miss;
                pending[n] = static_cast<uint16_t>(prefix);
                n += miss;
                row[prefix] = static_cast<uint16_t>(code | (nextFree & mask));
                keyOf[nextFree] = static_cast<uint32_t>(c * TCodeTable::kRow + prefix);
                nextFree += miss;
                prefix = SelectKnown(code, c);
            }
        }
    }
    pack();
    writer.Write(out, static_cast<size_t>(o - out));
    KeepState(acc, static_cast<int>(held), static_cast<int>(codeSize), static_cast<int>(codeLimit),
              static_cast<int>(nextFree), static_cast<int>(prefix));
}

void TLZWEncoder::EmitCodes() {
    // With a full colour table every byte is a colour of it.
    const bool full = colorLimit_ >= 256;
    // The direct table is 2 MB; a small frame is coded sooner than that is allocated.
    const bool direct =
        (minCodeSize_ == 7 || minCodeSize_ == 8) && static_cast<int64_t>(width_) * height_ >= kDirectMinPixels;
    if (direct) {
        EmitClear();
        if (full) EmitCodesDirect<false>();
        else EmitCodesDirect<true>();
    } else {
        hash_ = std::make_unique<THashTable>();
        EmitClear();
        if (full) EmitCodesFast<false>();
        else EmitCodesFast<true>();
        hash_.reset();
    }
    PutLzwCode(prefix_);
}

// --- RLE ---

int IntSqrt(int x) {
    if (x < 2) return x;
    int r = 1;
    for (int v = x; v > 0; v /= 4) r *= 2;
    for (;;) {
        int v = (x / r + r) / 2;
        if (v == r || v == r + 1) return r;
        r = v;
    }
}

int TriangleCost(int count, int n) {
    int cost = 0;
    int per = n * (n + 1) / 2;
    while (count >= per) {
        cost += n;
        count -= per;
    }
    if (count > 0) {
        int k = IntSqrt(count);
        while (k * (k + 1) >= 2 * count) --k;
        while (k * (k + 1) < 2 * count) ++k;
        cost += k;
    }
    return cost;
}

void TRLEEncoder::PutCounted(int code) {
    justCleared_ = false;
    PutCode(code);
    ++outCount_;
    if (outCount_ >= bump_) {
        ++codeSize_;
        bump_ += 1 << (codeSize_ - 1);
    }
    if (outCount_ >= clearLimit_) EmitClear();
}

void TRLEEncoder::EmitClear() {
    bump_ = bumpStart_;
    clearLimit_ = clearStart_;
    outCount_ = 0;
    tableMax_ = 0;
    justCleared_ = true;
    PutCode(clearCode_);
    codeSize_ = initialCodeSize_;
}

void TRLEEncoder::RestoreClearLimit() {
    clearLimit_ = clearStart_;
    if (outCount_ >= clearLimit_) EmitClear();
}

void TRLEEncoder::FlushAfterClear(int count) {
    RaiseClearLimit();
    tableColor_ = runColor_;
    int n = 1;
    while (count > 0) {
        if (n == 1) {
            tableMax_ = 1;
            PutCounted(runColor_);
            count -= 1;
        } else if (count >= n) {
            tableMax_ = n;
            PutCounted(firstFreeCode_ + n - 2);
            count -= n;
        } else if (count == 1) {
            ++tableMax_;
            PutCounted(runColor_);
            break;
        } else {
            ++tableMax_;
            PutCounted(firstFreeCode_ + count - 2);
            break;
        }
        n = outCount_ == 0 ? 1 : n + 1;
    }
    RestoreClearLimit();
}

void TRLEEncoder::FlushPlainOrClear(int count) {
    if (1 + TriangleCost(count, maxCodes_) < count) {
        EmitClear();
        FlushAfterClear(count);
        return;
    }
    for (int i = 0; i < count; ++i) PutCounted(runColor_);
}

void TRLEEncoder::FlushUsingTable(int count) {
    int reps = count / tableMax_;
    int left = count % tableMax_;
    int extra = left > 0 ? 1 : 0;
    if (outCount_ + reps + extra > maxCodes_) {
        reps = maxCodes_ - outCount_;
        left = count - reps * tableMax_;
        extra = 1 + TriangleCost(left, maxCodes_);
    }
    if (1 + TriangleCost(count, maxCodes_) < reps + extra) {
        EmitClear();
        FlushAfterClear(count);
        return;
    }
    RaiseClearLimit();
    for (int i = 0; i < reps; ++i) PutCounted(firstFreeCode_ + tableMax_ - 2);
    if (left > 0) {
        if (justCleared_) FlushAfterClear(left);
        else if (left == 1) PutCounted(runColor_);
        else PutCounted(firstFreeCode_ + left - 2);
    }
    RestoreClearLimit();
}

void TRLEEncoder::FlushRun(int count) {
    if (count == 1) PutCounted(runColor_);
    else if (justCleared_) FlushAfterClear(count);
    else if (tableMax_ < 2 || tableColor_ != runColor_) FlushPlainOrClear(count);
    else FlushUsingTable(count);
}

void TRLEEncoder::EmitCodes() {
    bumpStart_ = clearCode_ - 1;
    clearStart_ = minCodeSize_ <= 3 ? 9 : clearCode_ - 2;
    maxCodes_ = 4095 - firstFreeCode_;
    EmitClear();
    runColor_ = -1;
    runLength_ = 0;
    bool more = true;
    while (more) {
        int c = CurrentColor();
        if (runLength_ > 0 && c != runColor_) {
            FlushRun(runLength_);
            runLength_ = 0;
        }
        if (c == runColor_) {
            ++runLength_;
        } else {
            runColor_ = c;
            runLength_ = 1;
        }
        more = AdvancePixel();
    }
    FlushRun(runLength_);
}

}  // namespace vorlix
