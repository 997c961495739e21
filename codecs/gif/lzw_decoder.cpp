#include "codecs/gif/lzw_decoder.h"

#include <cstring>
#include <memory>

#include "codecs/gif/gif_exception.h"
#include "codecs/gif/gif_io.h"

namespace vorlix {

namespace {

constexpr int kTableSize = 4096;
constexpr int kStackSize = 8192;
constexpr int kMaxMinCodeSize = 11;  // a larger clear code would not fit the tables
constexpr int kExhausted = -1;
constexpr int kEndOfData = -2;

class LZWDecoder {
public:
    LZWDecoder(TStream& stream, const std::function<void(const std::string&)>& warn, int minCodeSize)
        : stream_(stream), warn_(warn) {
        clear_ = 1 << minCodeSize;
        end_ = clear_ + 1;
        minCodeSize_ = minCodeSize;
        codeSize_ = minCodeSize + 1;
        sizeLimit_ = 2 * clear_;
        nextFree_ = clear_ + 2;
        std::memset(buffer_, 0, sizeof buffer_);
    }

    // Fills n pixels at out; false when the data ran out first (the rest keep their value).
    bool FillRun(uint8_t* out, int n) {
        while (n > 0) {
            if (sp_ > 0) {
                int take = sp_ < n ? sp_ : n;
                for (int k = 0; k < take; ++k) out[k] = stack_[--sp_];
                out += take;
                n -= take;
                continue;
            }
            int v = Step();
            if (v < 0) return false;
            *out++ = static_cast<uint8_t>(v);
            --n;
        }
        return true;
    }

    // The code after the last pixel: normally the end code, which skips the rest.
    void ReadOneMore() {
        if (sp_ > 0) {
            --sp_;
            return;
        }
        Step();
    }

    // Data may hold more codes than pixels; what is left of it must not be read as blocks.
    void SkipRemainingBlocks() {
        if (dataDone_) return;
        uint8_t n = 0;
        while (TryReadByte(stream_, n) && n != 0) SkipBytes(stream_, n);
        dataDone_ = true;
    }

private:
    int Step() {
        int code = NextCode();
        if (code < 0) return code;
        if (code == clear_) {
            for (int i = 0; i < clear_; ++i) {
                prefix_[i] = 0;
                suffix_[i] = static_cast<uint8_t>(i);
            }
            std::memset(prefix_ + clear_, 0, sizeof(prefix_[0]) * (kTableSize - clear_));
            std::memset(suffix_ + clear_, 0, sizeof(suffix_[0]) * (kTableSize - clear_));
            codeSize_ = minCodeSize_ + 1;
            sizeLimit_ = 2 * clear_;
            nextFree_ = clear_ + 2;
            sp_ = 0;
            // The first code after a clear is taken as it is: no test against the table.
            do {
                code = NextCode();
            } while (code == clear_);
            firstCode_ = code;
            previousCode_ = code;
            return code;
        }
        if (code == end_) {
            SkipRemainingBlocks();
            return kEndOfData;
        }
        int incoming = code;
        int c = code;
        if (c >= nextFree_) {
            Push(static_cast<uint8_t>(firstCode_));
            c = previousCode_;
        }
        while (c >= clear_) {
            Push(suffix_[c]);
            if (prefix_[c] == c) throw GIFException("Circular decoder table entry");
            c = prefix_[c];
        }
        firstCode_ = suffix_[c];
        Push(static_cast<uint8_t>(firstCode_));
        if (nextFree_ < kTableSize) {
            prefix_[nextFree_] = static_cast<uint16_t>(previousCode_);
            suffix_[nextFree_] = static_cast<uint8_t>(firstCode_);
            ++nextFree_;
            if (nextFree_ >= sizeLimit_ && sizeLimit_ < kTableSize) {
                sizeLimit_ *= 2;
                ++codeSize_;
            }
        }
        previousCode_ = incoming;
        return stack_[--sp_];
    }

    void Push(uint8_t v) {
        // A chain of prefixes that loops through several entries would run past the stack.
        if (sp_ >= kStackSize) throw GIFException("Circular decoder table entry");
        stack_[sp_++] = v;
    }

    int NextCode() {
        if (firstCall_) {
            firstCall_ = false;
            return clear_;
        }
        if (bitPos_ + codeSize_ >= bitCount_) {
            if (zeroBlock_) {
                if (bitPos_ >= bitCount_) warn_("Decoder bit buffer under-run");
                return kExhausted;
            }
            // The last two bytes stay in front, so a code that spans the sub-blocks is whole.
            buffer_[0] = buffer_[fill_ - 2];
            buffer_[1] = buffer_[fill_ - 1];
            uint8_t n = 0;
            if (!TryReadByte(stream_, n)) return kExhausted;
            if (n == 0) {
                zeroBlock_ = true;
                dataDone_ = true;
            } else {
                size_t got = stream_.Read(buffer_ + 2, n);
                if (got < n) {
                    warn_("Premature end of data");
                    n = static_cast<uint8_t>(got);
                }
            }
            fill_ = n + 2;
            // Bits past the data read as zero.
            std::memset(buffer_ + fill_, 0, 3);
            bitPos_ = bitPos_ - bitCount_ + 16;
            bitCount_ = fill_ * 8;
        }
        int byte = bitPos_ >> 3;
        uint32_t raw =
            uint32_t(buffer_[byte]) | (uint32_t(buffer_[byte + 1]) << 8) | (uint32_t(buffer_[byte + 2]) << 16);
        int code = static_cast<int>((raw >> (bitPos_ & 7)) & ((1u << codeSize_) - 1));
        bitPos_ += codeSize_;
        // A sub-block of one byte cannot hold a whole code of more than 8 bits; the missing
        // bits were read as zero and are not taken out of the next sub-block as well.
        if (bitPos_ > bitCount_) bitPos_ = bitCount_;
        return code;
    }

    TStream& stream_;
    const std::function<void(const std::string&)>& warn_;
    int minCodeSize_ = 0;
    int clear_ = 0, end_ = 0;
    int codeSize_ = 0, sizeLimit_ = 0, nextFree_ = 0;
    int firstCode_ = 0, previousCode_ = 0;
    uint16_t prefix_[kTableSize];
    uint8_t suffix_[kTableSize];  // only the low 8 bits of a colour ever reach a pixel
    uint8_t stack_[kStackSize];
    int sp_ = 0;
    uint8_t buffer_[2 + 255 + 3];
    int fill_ = 2;
    int bitPos_ = 0, bitCount_ = 0;
    bool firstCall_ = true;
    bool zeroBlock_ = false;
    bool dataDone_ = false;  // the zero-length block has been read
};

}  // namespace

void DecodeLZW(TStream& stream, const TLZWDecodeTarget& target, const std::function<void(const std::string&)>& warn) {
    uint8_t m = 0;
    if (!TryReadByte(stream, m)) return;
    if (m > kMaxMinCodeSize) throw GIFException("Invalid LZW minimum code size");
    auto decoder = std::make_unique<LZWDecoder>(stream, warn, m);

    bool complete = true;
    const int w = target.Width, h = target.Height;
    if (!target.Interlaced) {
        for (int y = 0; y < h && complete; ++y)
            complete = decoder->FillRun(target.Pixels + static_cast<size_t>(y) * w, w);
    } else {
        for (const TInterlacePass& pass : kInterlacePasses) {
            for (int y = pass.First; y < h && complete; y += pass.Step) {
                complete = decoder->FillRun(target.Pixels + static_cast<size_t>(y) * w, w);
            }
            if (!complete) break;
        }
    }
    if (complete) decoder->ReadOneMore();
    decoder->SkipRemainingBlocks();
}

}  // namespace vorlix
