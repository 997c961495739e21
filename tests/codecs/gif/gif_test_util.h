#pragma once
// Shared helpers of the GIF tests: hand-made files, LZW code packing, and giflib as an
// independent reader.
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gif/gif_image.h"
#include "platform/stream.h"

namespace giftest {

using Bytes = std::vector<uint8_t>;

// Packs codes least significant bit first.
class CodePacker {
public:
    void Put(int code, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (bit_ % 8 == 0) bytes_.push_back(0);
            if (code & (1 << i)) bytes_.back() |= static_cast<uint8_t>(1 << (bit_ % 8));
            ++bit_;
        }
    }
    const Bytes& Data() const { return bytes_; }

private:
    Bytes bytes_;
    int bit_ = 0;
};

// Data cut into sub-blocks of at most `block` bytes, with or without the zero-length block.
inline Bytes SubBlocks(const Bytes& data, size_t block = 255, bool terminate = true) {
    Bytes out;
    for (size_t at = 0; at < data.size(); at += block) {
        size_t n = std::min(block, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    if (terminate) out.push_back(0);
    return out;
}

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
inline void AppendU16(Bytes& to, int v) {
    to.push_back(static_cast<uint8_t>(v & 0xFF));
    to.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// "GIF89a", a screen of w x h and a global table of 2^bits grays.
inline Bytes Header(int w, int h, int bits = 2, const char* sig = "GIF89a") {
    Bytes b(sig, sig + 6);
    AppendU16(b, w);
    AppendU16(b, h);
    b.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
    b.push_back(0);
    b.push_back(0);
    for (int i = 0; i < (1 << bits); ++i) {
        uint8_t v = static_cast<uint8_t>(i * 255 / ((1 << bits) - 1));
        b.insert(b.end(), {v, v, v});
    }
    return b;
}

inline Bytes ImageDescriptor(int left, int top, int w, int h, uint8_t flags = 0) {
    Bytes b{0x2C};
    AppendU16(b, left);
    AppendU16(b, top);
    AppendU16(b, w);
    AppendU16(b, h);
    b.push_back(flags);
    return b;
}

inline Bytes GraphicControl(int disposal, int delay, bool transparent, int index) {
    Bytes b{0x21, 0xF9, 4, static_cast<uint8_t>((disposal << 2) | (transparent ? 1 : 0))};
    AppendU16(b, delay);
    b.push_back(static_cast<uint8_t>(index));
    b.push_back(0);
    return b;
}

// Plain codes: clear, one code per pixel value (no table use), end. Valid for any decoder
// as long as the table does not grow past the point where the code size changes.
inline Bytes SimpleImageData(const Bytes& pixels, int minCodeSize) {
    CodePacker p;
    int clear = 1 << minCodeSize;
    int size = minCodeSize + 1;
    int next = clear + 2;
    p.Put(clear, size);
    bool first = true;
    for (uint8_t v : pixels) {
        p.Put(v, size);
        if (!first) {
            ++next;
            if (next >= (1 << size) && size < 12) ++size;
        }
        first = false;
        // A clear before the table would need more bits keeps the example simple.
        if (next >= (1 << size) - 1) {
            p.Put(clear, size);
            size = minCodeSize + 1;
            next = clear + 2;
            first = true;
        }
    }
    p.Put(clear + 1, size);
    Bytes out{static_cast<uint8_t>(minCodeSize)};
    Append(out, SubBlocks(p.Data()));
    return out;
}

inline std::unique_ptr<vorlix::TGIFImage> LoadGif(const Bytes& bytes, std::vector<std::string>* warnings = nullptr) {
    auto img = std::make_unique<vorlix::TGIFImage>();
    if (warnings) img->WarningHandler = [warnings](const void*, int, const std::string& m) { warnings->push_back(m); };
    vorlix::TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    img->LoadFromStream(s);
    img->WarningHandler = nullptr;
    return img;
}

inline Bytes SaveGif(vorlix::TGIFImage& img) {
    vorlix::TMemoryStream s;
    img.SaveToStream(s);
    return s.Bytes();
}

// --- giflib ---

struct GiflibReader {
    const Bytes* data;
    size_t pos = 0;
};

inline int GiflibRead(GifFileType* gif, GifByteType* buf, int n) {
    auto* r = static_cast<GiflibReader*>(gif->UserData);
    size_t left = r->data->size() - r->pos;
    size_t k = std::min(left, static_cast<size_t>(n));
    std::memcpy(buf, r->data->data() + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
}

struct GiflibFile {
    GifFileType* gif = nullptr;
    GiflibReader reader;
    int error = 0;
    int slurp = GIF_ERROR;
    explicit GiflibFile(const Bytes& bytes) : reader{&bytes} {
        gif = DGifOpen(&reader, GiflibRead, &error);
        if (gif) slurp = DGifSlurp(gif);
    }
    ~GiflibFile() {
        if (gif) DGifCloseFile(gif, &error);
    }
    bool Ok() const { return gif && slurp == GIF_OK; }
};

// The loop count a NETSCAPE2.0 block of frame 0 gives, -1 without one.
inline int GiflibLoopCount(GifFileType* gif) {
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& si = gif->SavedImages[i];
        for (int k = 0; k + 1 < si.ExtensionBlockCount; ++k) {
            const ExtensionBlock& e = si.ExtensionBlocks[k];
            if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 &&
                (std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0 || std::memcmp(e.Bytes, "ANIMEXTS1.0", 11) == 0)) {
                const ExtensionBlock& d = si.ExtensionBlocks[k + 1];
                if (d.ByteCount >= 3 && d.Bytes[0] == 1) return d.Bytes[1] | (d.Bytes[2] << 8);
            }
        }
    }
    return -1;
}

// A new Bitmap starts white: the background the suite's expected frames are composited on.
inline vorlix::Bitmap WhiteCanvas(int w, int h) {
    vorlix::Bitmap b;
    b.SetSize(w, h);
    return b;
}

inline std::string CorpusDir() { return std::string(VORLIX_CORPUS_DIR) + "/gif-suite"; }

}  // namespace giftest
