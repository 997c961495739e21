/*
 * Lets tests make PNG bytes, pass them through TPNGObject and judge the result. A hand-made file
 * goes from RawLines through Zlib and PngBuilder, or SimplePng for short, to Load or LoadThrows. A
 * saved one goes from Save to SplitChunks, DecodeWithLibpng and PngcheckAccepts; its IDAT payloads
 * must be joined in order before Unzlib. Files travel as byte vectors and the helpers keep no
 * state between calls, except that a PngBuilder appends, so the order of its calls is the order of
 * the chunks.
 */
#pragma once
// Helpers for the PNG tests: an independent decoder (libpng), a builder of small PNG
// files made in code (zlib and its crc32, not our encoder), and PNG reading of bytes.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "codecs/png/png_image.h"

namespace pngtest {

// RGBA, 8 bits a channel, as libpng decodes it: palette, low depths and tRNS expanded,
// 16-bit samples cut to their high byte, no gamma applied.
struct Rgba {
    int width = 0, height = 0;
    // Set once the file has been read to its end; until then px may be empty or half filled.
    bool ok = false;
    bool hasGamma = false;
    uint32_t gamma = 0;  // x 100000
    // The type in the file's header, not that of px, so a palette file still shows as one after
    // expansion.
    int colorType = 0;
    std::vector<uint8_t> px;
    // x and y must lie inside the picture, as nothing checks them. Rows have no padding: at width
    // 13, pixel (2, 1) starts at byte (13 + 2) * 4 = 60.
    const uint8_t* At(int x, int y) const { return px.data() + (size_t(y) * width + x) * 4; }
};

// Borrows the bytes, so their vector must outlive the reading.
struct MemReader {
    const uint8_t* data;
    size_t size, pos;
};
inline void ReadFn(png_structp p, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemReader*>(png_get_io_ptr(p));
    // png_error does not return: it jumps to the setjmp in DecodeWithLibpng, so a file cut short
    // ends with ok false and the copy below stays inside the buffer.
    if (r->pos + n > r->size) png_error(p, "short");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

inline Rgba DecodeWithLibpng(const std::vector<uint8_t>& bytes) {
    Rgba out;
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    MemReader r{bytes.data(), bytes.size(), 0};
    // Declared before setjmp, so a jump back does not skip over the vector's construction or its
    // destructor.
    std::vector<png_bytep> rows;
    // setjmp gives 0 at first and another value when libpng reports an error from a call below;
    // this branch then frees both structs.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        out.ok = false;
        return out;
    }
    png_set_read_fn(p, &r, ReadFn);
    png_read_info(p, info);
    out.width = int(png_get_image_width(p, info));
    out.height = int(png_get_image_height(p, info));
    out.colorType = png_get_color_type(p, info);
    png_fixed_point g;
    if (png_get_gAMA_fixed(p, info, &g)) {
        out.hasGamma = true;
        out.gamma = uint32_t(g);
    }
    // The conversions must be requested before png_read_update_info, which fixes the row format.
    // The 0xFF alpha is added just where expansion has left no alpha channel, so each row ends up
    // with 4 bytes a pixel.
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_gray_to_rgb(p);
    png_set_add_alpha(p, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    out.px.resize(size_t(out.width) * out.height * 4);
    rows.resize(size_t(out.height));
    for (int y = 0; y < out.height; ++y) rows[size_t(y)] = out.px.data() + size_t(y) * out.width * 4;
    png_read_image(p, rows.data());
    // Reads the chunks behind the image data too, so an error there also leaves ok false.
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    out.ok = true;
    return out;
}

// The decoding gamma table of a file gamma v (x 100000): (i/255)^(1/(v/100000 x 2.2)),
// rounded half to even.
inline std::vector<uint8_t> GammaTable(uint32_t v) {
    std::vector<uint8_t> t(256);
    for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
    if (v == 0) return t;
    long double e = 1.0L / ((long double)v / 100000.0L * 2.2L);
    // Entry 0 stays 0. For v = 100000 the exponent is 1 / 2.2, so 64 becomes 136; for v = 45455 it
    // is almost 1 and the table changes nothing.
    for (int i = 1; i < 256; ++i) t[size_t(i)] = uint8_t(std::nearbyint(std::pow((long double)i / 255.0L, e) * 255.0L));
    return t;
}

inline void PutBE32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x >> 24));
    v.push_back(uint8_t(x >> 16));
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

// A PNG file made chunk by chunk.
struct PngBuilder {
    std::vector<uint8_t> bytes;
    PngBuilder() {
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        bytes.assign(signature, signature + 8);
    }

    PngBuilder& Chunk(const char* type, const std::vector<uint8_t>& payload) {
        PutBE32(bytes, uint32_t(payload.size()));
        // Taken after the length field because the checksum covers type and payload but not the
        // length. An empty chunk such as IEND still has its four type bytes summed.
        size_t start = bytes.size();
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        uLong crc = crc32(0, bytes.data() + start, uInt(bytes.size() - start));
        PutBE32(bytes, uint32_t(crc));
        return *this;
    }
    // Values go in unchecked, so headers that a decoder must refuse can be made as well. The
    // filter method is fixed at 0.
    PngBuilder& Ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0, int compression = 0) {
        std::vector<uint8_t> p;
        PutBE32(p, w);
        PutBE32(p, h);
        p.push_back(uint8_t(depth));
        p.push_back(uint8_t(colorType));
        p.push_back(uint8_t(compression));
        p.push_back(0);
        p.push_back(uint8_t(interlace));
        return Chunk("IHDR", p);
    }
    // The zlib stream of data cut into IDAT chunks at the given offsets.
    PngBuilder& Idat(const std::vector<uint8_t>& zdata, const std::vector<size_t>& cuts = {}) {
        size_t from = 0;
        // Cuts must ascend and stay within zdata. For 20 bytes, cuts at 3 and 10 give chunks of 3,
        // 7 and 10 bytes; a repeated offset gives an empty chunk.
        for (size_t c : cuts) {
            Chunk("IDAT", std::vector<uint8_t>(zdata.begin() + long(from), zdata.begin() + long(c)));
            from = c;
        }
        return Chunk("IDAT", std::vector<uint8_t>(zdata.begin() + long(from), zdata.end()));
    }
    PngBuilder& Iend() { return Chunk("IEND", {}); }
};

inline std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw, int level = 6) {
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(n);
    // n goes in as the room available and comes back as the length used, to which the vector is
    // then cut.
    compress2(out.data(), &n, raw.data(), uLong(raw.size()), level);
    out.resize(n);
    return out;
}

inline std::vector<uint8_t> Unzlib(const std::vector<uint8_t>& z) {
    std::vector<uint8_t> out;
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = uInt(z.size());
    uint8_t buf[65536];
    int ret;
    // Inflates in pieces of up to 64 KiB until the stream ends or fails. No error is reported: a
    // broken stream returns what was decoded so far, so tests compare the size.
    do {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        ret = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
    } while (ret == Z_OK);
    inflateEnd(&s);
    return out;
}

struct RawChunk {
    std::string type;
    std::vector<uint8_t> payload;
};
// The chunks of a PNG file, in order (no checks beyond the framing).
inline std::vector<RawChunk> SplitChunks(const std::vector<uint8_t>& b) {
    std::vector<RawChunk> out;
    size_t p = 8;
    // The 12 bytes are length, type and checksum, the least a chunk can have. A chunk that claims
    // more than is left ends the list.
    while (p + 12 <= b.size()) {
        uint32_t n = uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | b[p + 3];
        if (p + 12 + n > b.size()) break;
        out.push_back({std::string(b.begin() + long(p + 4), b.begin() + long(p + 8)),
                       std::vector<uint8_t>(b.begin() + long(p + 8), b.begin() + long(p + 8 + n))});
        p += 12 + n;
    }
    return out;
}

inline void Load(vorlix::TPNGObject& png, const std::vector<uint8_t>& bytes) {
    vorlix::TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    png.LoadFromStream(s);
}

inline std::vector<uint8_t> Save(vorlix::TPNGObject& png) {
    vorlix::TMemoryStream s;
    png.SaveToStream(s);
    return s.TakeBytes();
}

inline std::vector<uint8_t> ReadFile(const std::string& path) { return vorlix::ReadWholeFile(path); }

}  // namespace pngtest

namespace pngtest {

// Unfiltered lines (filter byte 0) of h rows of lineBytes bytes: byte(x, y).
template <class F>
std::vector<uint8_t> RawLines(int lineBytes, int h, F byte) {
    // lineBytes counts bytes, not pixels, and leaves out the filter byte, so the result has h *
    // (lineBytes + 1) bytes.
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < lineBytes; ++x) raw.push_back(uint8_t(byte(x, y)));
    }
    return raw;
}

// A whole file: IHDR, the given chunks before the data, one IDAT, IEND.
inline std::vector<uint8_t> SimplePng(int w, int h, int depth, int colorType, const std::vector<uint8_t>& raw,
                                      const std::vector<RawChunk>& before = {}, int interlace = 0) {
    PngBuilder b;
    // raw is used as given: with interlace 1 the caller must already have laid it out pass by
    // pass.
    b.Ihdr(uint32_t(w), uint32_t(h), depth, colorType, interlace);
    for (const RawChunk& c : before) b.Chunk(c.type.c_str(), c.payload);
    return b.Idat(Zlib(raw)).Iend().bytes;
}

template <class E>
::testing::AssertionResult LoadThrows(const std::vector<uint8_t>& bytes, vorlix::TPNGObject* into = nullptr) {
    vorlix::TPNGObject local;
    // With into the caller can look at its own object after the failed load.
    vorlix::TPNGObject& png = into ? *into : local;
    try {
        Load(png, bytes);
    } catch (const E&) {
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "raised another error: " << e.what();
    }
    return ::testing::AssertionFailure() << "loaded";
}

inline bool PngcheckAccepts(const std::vector<uint8_t>& bytes, const std::string& name) {
    // The process id keeps test programs that run side by side from using the same file.
    std::string path = std::string(P_tmpdir) + "/vorlix_pngcheck_" + std::to_string(::getpid()) + "_" + name + ".png";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // A nonzero status counts as refusal, which includes a machine where pngcheck cannot be
    // started.
    int rc = std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str());
    std::remove(path.c_str());
    return rc == 0;
}

}  // namespace pngtest
