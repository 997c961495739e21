// PLTE, tRNS, gAMA, pHYs, tIME, tEXt and zTXt.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/png/png_image.h"
#include "pixels/big_endian.h"

namespace vorlix {

namespace {
template <class T>
const T& SameKind(const TChunk& source) {
    // Called before the base copy, so a source of the wrong kind throws while the target is still
    // unchanged.
    const auto* s = dynamic_cast<const T*>(&source);
    if (!s) throw EPngError(EPngError::Reason::IncompatibleChunks);
    return *s;
}
}  // namespace

// ---------------------------------------------------------------- PLTE

std::unique_ptr<TChunk> TChunkPLTE::CreateSameKind(TPNGObject* owner) const {
    return std::make_unique<TChunkPLTE>(owner);
}

void TChunkPLTE::ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) {
    TChunk::ReadBody(stream, type, length);
    // An empty palette colours nothing; the standard asks for 1 to 256 entries.
    if (length == 0 || length % 3 != 0 || length / 3 > 256) throw EPNGInvalidPalette();
    EntryCount = int32_t(length / 3);
    // Colours are corrected as they are read, with the table as it stands now. A gAMA chunk read
    // later changes the table but not the colours already stored.
    const auto& gamma = owner_->GammaIn;
    TPalette palette(static_cast<size_t>(EntryCount));
    for (int32_t i = 0; i < EntryCount; ++i) {
        // Three bytes per entry: a 9-byte payload gives entries at offsets 0, 3 and 6.
        const uint8_t* t = payload_.data() + 3 * i;
        palette[size_t(i)] = RGBColor(gamma[t[0]], gamma[t[1]], gamma[t[2]]);
    }
    // The colours live in the header, not here; without a header only EntryCount is kept. The
    // header ignores the palette for true-colour pictures, which have no table.
    if (TChunkIHDR* h = Header()) h->SetDisplayPalette(palette);
}

void TChunkPLTE::WriteBody(TStream& stream) const {
    TChunkIHDR* h = Header();
    // A palette made by an import has no count of its own: the header's table says it.
    const int32_t count = std::clamp<int32_t>(EntryCount == 0 && h ? h->ColorsUsed() : EntryCount, 0, 256);
    std::vector<uint8_t> bytes(size_t(count) * 3);
    // Rebuilds the bytes from the display palette rather than from payload_, going back through
    // GammaOut because ReadBody put the colours through GammaIn.
    const auto& gamma = owner_->GammaOut;
    const TPalette empty;
    const TPalette& palette = h ? h->DisplayPalette() : empty;
    for (int32_t i = 0; i < count; ++i) {
        // Entries the display palette lacks are written black, so the chunk still holds count
        // entries.
        RGBColor c = size_t(i) < palette.size() ? palette[size_t(i)] : kBlack;
        uint8_t* t = bytes.data() + 3 * i;
        t[0] = gamma[c.r];
        t[1] = gamma[c.g];
        t[2] = gamma[c.b];
    }
    WriteChunk(stream, bytes.data(), bytes.size());
}

void TChunkPLTE::CopyChunk(const TChunk& source) {
    const TChunkPLTE& s = SameKind<TChunkPLTE>(source);
    TChunk::CopyChunk(source);
    EntryCount = s.EntryCount;
}

// Reads the header's colour table, so the colour returned has already been through the gamma
// table. While EntryCount is 0, as for an imported palette, every index throws.
RGBColor TChunkPLTE::Entry(int index) const {
    TChunkIHDR* h = Header();
    if (index < 0 || index > EntryCount - 1 || index > 255 || !h)
        throw EPngError(EPngError::Reason::NoSuchPaletteEntry);
    const TRGBQuad& q = h->ColorTable()[size_t(index)];
    return RGBColor(q.r, q.g, q.b);
}

// ---------------------------------------------------------------- gAMA

TChunkgAMA::TChunkgAMA(TPNGObject* owner) : TChunk(owner, "gAMA") { SetGamma(1); }

std::unique_ptr<TChunk> TChunkgAMA::CreateSameKind(TPNGObject* owner) const {
    return std::make_unique<TChunkgAMA>(owner);
}

// The payload is the only place the value is kept, which is why the base class can write this
// chunk. A payload of any other size than four bytes reads as 1.
uint32_t TChunkgAMA::Gamma() const { return payloadSize_ == 4 ? BE32(payload_.data()) : 1; }

void TChunkgAMA::SetGamma(uint32_t value) {
    if (payloadSize_ != 4) ResizePayload(4);
    PutBE32(payload_.data(), value);
}

void TChunkgAMA::ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) {
    TChunk::ReadBody(stream, type, length);
    // A malformed gAMA says nothing about the gamma; reading it as a tiny value would turn
    // the picture almost black, so it is kept for the file but not applied.
    if (payloadSize_ != 4) return;
    const uint32_t v = Gamma();
    // Zero would be a division by zero in the exponent below.
    if (v == 0) return;
    // The value is gamma times 100000, set against a display gamma of 2.2. 45455 gives an exponent
    // of about 1 and leaves samples almost as they are; 100000 gives about 0.4545, which lifts
    // sample 64 to 136.
    const long double e = 1.0L / ((long double)v / 100000.0L * 2.2L);
    for (int i = 0; i < 256; ++i) {
        // Zero is set by hand because its logarithm is not finite.
        long double g = i == 0 ? 0.0L : std::exp(e * std::log((long double)i / 255.0L)) * 255.0L;
        // nearbyint rounds halves to even in the default rounding mode.
        long double r = std::nearbyint(g);
        uint8_t out = uint8_t(std::clamp<long double>(r, 0.0L, 255.0L));
        owner_->GammaIn[size_t(i)] = out;
        // GammaOut is the reverse lookup. Where several inputs share an output, the largest input
        // wins, as it is stored last. Outputs that no input reaches keep their earlier entry: with
        // the value 100000, input 1 already gives 21, so entries 1 to 20 are not touched.
        owner_->GammaOut[out] = uint8_t(i);
    }
}

void TChunkgAMA::CopyChunk(const TChunk& source) {
    const TChunkgAMA& s = SameKind<TChunkgAMA>(source);
    TChunk::CopyChunk(source);
    // Normalises the copy to four bytes: a malformed 3-byte payload arrives here as the value 1.
    // The owner's gamma tables are not recomputed.
    SetGamma(s.Gamma());
}

// ---------------------------------------------------------------- tRNS

std::unique_ptr<TChunk> TChunktRNS::CreateSameKind(TPNGObject* owner) const {
    return std::make_unique<TChunktRNS>(owner);
}

void TChunktRNS::ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) {
    TChunk::ReadBody(stream, type, length);
    // Checked before the copy below, since AlphaValues has room for 256 bytes.
    if (length > 256) throw EPNGInvalidPalette();
    // Palette entries beyond the end of the chunk are opaque, so the rest of the array must read
    // 255.
    AlphaValues.fill(255);
    std::memcpy(AlphaValues.data(), payload_.data(), length);
    SingleColorTransparency = false;
    if (TChunkIHDR* h = Header()) {
        // For these two types the chunk holds one key colour instead of a list of alphas, so the
        // flag does not depend on the bytes.
        if (h->ColorType == ctGrayscale || h->ColorType == ctTrueColor) {
            SingleColorTransparency = true;
        } else if (h->ColorType == ctPaletted) {
            int partial = 0;
            for (uint32_t i = 0; i < length; ++i) partial += AlphaValues[i] != 255;
            // A palette counts as having a single transparent colour only if exactly one entry is
            // not opaque: 255, 0, 255 sets the flag, 0, 0 does not.
            SingleColorTransparency = partial == 1;
        }
    }
}

void TChunktRNS::WriteBody(TStream& stream) const {
    // The local buffer and AlphaValues end at 256 bytes, so a longer payload is written from
    // payload_ as it is.
    if (payloadSize_ > 256) return TChunk::WriteBody(stream);
    uint8_t bytes[256];
    std::memcpy(bytes, AlphaValues.data(), size_t(payloadSize_));
    // A 2-bit gray key follows its samples, which are written with 4 bits (s as 5s).
    const TChunkIHDR* h = Header();
    // Applies only when the header writes another depth than it holds. Key sample 2 then goes out
    // as 10, matching pixels of value 2 that are also written as 10. AlphaValues keeps the
    // original sample, because only the local copy is changed.
    if (h && h->ColorType == ctGrayscale && h->WrittenBitDepth() != h->BitDepth && payloadSize_ >= 2 && bytes[0] == 0 &&
        bytes[1] < 4)
        bytes[1] = uint8_t(bytes[1] * 5);
    WriteChunk(stream, bytes, size_t(payloadSize_));
}

void TChunktRNS::CopyChunk(const TChunk& source) {
    // A source of another kind is not an error here: its payload is copied and the alphas stay as
    // they were.
    if (const auto* s = dynamic_cast<const TChunktRNS*>(&source)) {
        AlphaValues = s->AlphaValues;
        SingleColorTransparency = s->SingleColorTransparency;
    }
    TChunk::CopyChunk(source);
}

// Gives the key as a colour after gamma correction, the form in which the store's colours are
// held. Black stands for a missing header, a colour type without a key and a palette without a
// fully transparent entry, so black alone does not prove that a key exists.
RGBColor TChunktRNS::KeyColor() const {
    TChunkIHDR* h = Header();
    if (!h) return kBlack;
    switch (h->ColorType) {
        case ctGrayscale: {
            // The store entry that the key sample decodes to (see the decoder's gray rows).
            const uint16_t k = KeySample(0);
            int index;
            // With 16 bits the high byte selects the entry, so 0x1234 gives 0x12. A 2-bit sample
            // is spread over the sixteen entries of a 4-bit store: 3 gives 15. The mask keeps any
            // other sample inside the table.
            if (h->BitDepth == 16) index = k >> 8;
            else if (h->BitDepth == 2) index = k < 4 ? 5 * k : k & 0xFF;
            else index = k & 0xFF;
            const TRGBQuad& q = h->ColorTable()[size_t(index)];
            return RGBColor(q.r, q.r, q.r);
        }
        case ctTrueColor: {
            // The byte the store keeps: the high byte of a 16-bit sample.
            const size_t o = h->BitDepth == 16 ? 0 : 1;
            const auto& g = owner_->GammaIn;
            // Each sample takes two bytes, high byte first, so an 8-bit key is read from bytes 1,
            // 3 and 5 and a 16-bit one from 0, 2 and 4.
            return RGBColor(g[AlphaValues[o]], g[AlphaValues[2 + o]], g[AlphaValues[4 + o]]);
        }
        case ctPaletted: {
            const TChunkPLTE* plte = owner_->ChunkList.Find<TChunkPLTE>();
            // The first entry with alpha 0 is taken; partly transparent entries are passed over.
            // Entry throws if that index lies beyond the palette's own count.
            for (int i = 0; i < payloadSize_ && i < 256; ++i)
                if (AlphaValues[size_t(i)] == 0) return plte ? plte->Entry(i) : kBlack;
            return kBlack;
        }
        default: return kBlack;
    }
}

void TChunktRNS::SetKeyColor(RGBColor c) {
    // Clearing comes first: the true-colour case sets only the odd bytes, and the palette case
    // relies on the matching entry already being 0.
    AlphaValues.fill(0);
    SingleColorTransparency = true;
    TChunkIHDR* h = Header();
    if (!h) return;
    switch (h->ColorType) {
        case ctGrayscale:
            ResizePayload(2);
            // A gray key takes the red component alone; green and blue are ignored.
            AlphaValues[1] = c.r;
            break;
        case ctTrueColor:
            ResizePayload(6);
            AlphaValues[1] = c.r;
            AlphaValues[3] = c.g;
            AlphaValues[5] = c.b;
            break;
        case ctPaletted: {
            const auto& table = h->ColorTable();
            // The search compares with the header's table, whose colours are gamma-corrected, and
            // stops at the first exact match.
            const int n = std::min(h->ColorsUsed(), 256);
            for (int k = 0; k < n; ++k) {
                if (table[size_t(k)].b == c.b && table[size_t(k)].g == c.g && table[size_t(k)].r == c.r) {
                    // Entries before the match become opaque and the match keeps its 0. With a
                    // match at index 2 the payload is 255, 255, 0; payloadSize_ ends the list
                    // there, so the zeros behind it are not written.
                    std::fill(AlphaValues.begin(), AlphaValues.begin() + k, uint8_t(255));
                    ResizePayload(k + 1);
                    return;
                }
            }
            // A key the palette lacks makes nothing transparent.
            AlphaValues.fill(255);
            // Keeps one opaque entry as the payload, so the chunk is still written with content.
            ResizePayload(1);
            SingleColorTransparency = false;
            break;
        }
        default: break;
    }
}

// ---------------------------------------------------------------- pHYs, tIME

std::unique_ptr<TChunk> TChunkpHYs::CreateSameKind(TPNGObject* owner) const {
    return std::make_unique<TChunkpHYs>(owner);
}

void TChunkpHYs::ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) {
    TChunk::ReadBody(stream, type, length);
    // Another length leaves the three fields as they were. WriteBody writes the fields, so such a
    // payload is not passed on to a saved picture.
    if (length == 9) {
        PPUnitX = BE32(payload_.data());
        PPUnitY = BE32(payload_.data() + 4);
        Unit = payload_[8];
    }
}

// Two big-endian 32-bit densities and the unit byte, always nine bytes whatever length was read.
void TChunkpHYs::WriteBody(TStream& stream) const {
    uint8_t p[9];
    PutBE32(p, PPUnitX);
    PutBE32(p + 4, PPUnitY);
    p[8] = Unit;
    WriteChunk(stream, p, sizeof p);
}

void TChunkpHYs::CopyChunk(const TChunk& source) {
    TChunk::CopyChunk(source);
    // The fields have to be copied besides the payload, because WriteBody reads only the fields.
    if (const auto* s = dynamic_cast<const TChunkpHYs*>(&source)) {
        PPUnitX = s->PPUnitX;
        PPUnitY = s->PPUnitY;
        Unit = s->Unit;
    }
}

std::unique_ptr<TChunk> TChunktIME::CreateSameKind(TPNGObject* owner) const {
    return std::make_unique<TChunktIME>(owner);
}

void TChunktIME::ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) {
    TChunk::ReadBody(stream, type, length);
    // The year is the only two-byte field: 0x07, 0xD0 gives 2000. The values are kept as stored,
    // with no range check, and a chunk of another length leaves them unchanged.
    if (length == 7) {
        const uint8_t* p = payload_.data();
        Year = BE16(p);
        Month = p[2];
        Day = p[3];
        Hour = p[4];
        Minute = p[5];
        Second = p[6];
    }
}

// Builds the seven bytes from the fields, so setting a field is enough to change what is saved;
// payload_ need not be updated.
void TChunktIME::WriteBody(TStream& stream) const {
    uint8_t p[7];
    PutBE16(p, Year);
    p[2] = Month;
    p[3] = Day;
    p[4] = Hour;
    p[5] = Minute;
    p[6] = Second;
    WriteChunk(stream, p, sizeof p);
}

void TChunktIME::CopyChunk(const TChunk& source) {
    TChunk::CopyChunk(source);
    if (const auto* s = dynamic_cast<const TChunktIME*>(&source)) {
        Year = s->Year;
        Month = s->Month;
        Day = s->Day;
        Hour = s->Hour;
        Minute = s->Minute;
        Second = s->Second;
    }
}

// ---------------------------------------------------------------- tEXt, zTXt

std::unique_ptr<TChunk> TChunktEXt::CreateSameKind(TPNGObject* owner) const {
    return std::make_unique<TChunktEXt>(owner);
}

void TChunktEXt::ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) {
    TChunk::ReadBody(stream, type, length);
    // A payload of two bytes or fewer leaves both strings as they were.
    if (length > 2) {
        const char* p = reinterpret_cast<const char*>(payload_.data());
        const char* end = p + length;
        // The first zero byte parts key from text: A, 0, h, i gives "A" and "hi". Without a zero
        // the whole payload becomes the key and the text is emptied.
        const char* zero = std::find(p, end, '\0');
        KeyName.assign(p, zero);
        if (zero != end) TextValue.assign(zero + 1, end);
        else TextValue.clear();
    }
}

// Key, zero byte, then rest: the layout tEXt and zTXt share. zTXt puts its method byte and
// compressed data in rest.
std::vector<uint8_t> TChunktEXt::KeyedPayload(const std::string& rest) const {
    std::vector<uint8_t> bytes(KeyName.begin(), KeyName.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

void TChunktEXt::WriteBody(TStream& stream) const {
    const std::vector<uint8_t> bytes = KeyedPayload(TextValue);
    WriteChunk(stream, bytes.data(), bytes.size());
}

// Copies the strings without the base copy, so the target keeps its own type code and payload. A
// zTXt source is accepted as well, being a tEXt underneath, and its text is then written
// uncompressed.
void TChunktEXt::CopyChunk(const TChunk& source) {
    if (const auto* s = dynamic_cast<const TChunktEXt*>(&source)) {
        KeyName = s->KeyName;
        TextValue = s->TextValue;
    }
}

std::unique_ptr<TChunk> TChunkzTXt::CreateSameKind(TPNGObject* owner) const {
    return std::make_unique<TChunkzTXt>(owner);
}

void TChunkzTXt::ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) {
    TChunktEXt::ReadBody(stream, type, length);
    // The base class has just stored compressed bytes as the text, so both strings are taken again
    // from the payload. The text is emptied first and stays empty if the method is unknown or the
    // data does not inflate.
    if (length >= 4) {
        const char* p = reinterpret_cast<const char*>(payload_.data());
        const char* end = p + length;
        const char* zero = std::find(p, end, '\0');
        KeyName.assign(p, zero);
        TextValue.clear();
        // The byte after the separator is the compression method, and 0 is the only one read. The
        // bounds test also covers a payload without any zero byte, where zero equals end.
        if (zero + 1 < end && zero[1] == 0) {
            ZlibResult r = InflateAll(std::string(zero + 2, end));
            if (r.ok) TextValue = std::move(r.bytes);
        }
    }
}

void TChunkzTXt::WriteBody(TStream& stream) const {
    // An empty text is written as one space.
    ZlibResult r = DeflateAll(TextValue.empty() ? std::string(1, ' ') : TextValue, owner_->DeflateLevel);
    // Thrown before anything reaches the stream, so a failed compression does not leave a partial
    // chunk behind.
    if (!r.ok) throw EPNGZLIBError(ZlibErrorText(r.status));
    const std::vector<uint8_t> bytes = KeyedPayload(std::string(1, '\0') + r.bytes);  // method 0: deflate
    WriteChunk(stream, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- zlib helpers

ZlibResult InflateAll(const std::string& input, size_t limit) {
    ZlibResult out;
    z_stream z{};
    // A failed init leaves nothing to release, so this return may skip inflateEnd; later exits go
    // through it.
    if ((out.status = inflateInit(&z)) != Z_OK) return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    char window[4096];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(window);
        z.avail_out = sizeof window;
        int ret = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof window - z.avail_out;
        // Tested before the append, so bytes never grows past limit. On this way out status still
        // says Z_OK, so a caller has to test ok rather than status.
        if (out.bytes.size() + produced > limit) {
            out.bytes.clear();
            break;
        }
        out.bytes.append(window, produced);
        // Input left over after the end of the stream is ignored.
        if (ret == Z_STREAM_END) {
            out.ok = true;
            break;
        }
        // Anything but progress (an error, a dictionary request, truncated data) ends it;
        // what a stream cut short gave is kept for a caller that can tell it is whole.
        if (ret != Z_OK) {
            out.status = ret;
            // Z_BUF_ERROR with no input left means the data stopped before the stream's end. The
            // bytes so far are then kept with ok still false; for any other failure they are
            // dropped.
            out.cut = ret == Z_BUF_ERROR && z.avail_in == 0;
            if (!out.cut) out.bytes.clear();
            break;
        }
    }
    inflateEnd(&z);
    return out;
}

ZlibResult DeflateAll(const std::string& input, int level) {
    ZlibResult out;
    z_stream z{};
    if ((out.status = deflateInit(&z, level)) != Z_OK) return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    char window[4096];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(window);
        z.avail_out = sizeof window;
        // All input is present from the start, so each call asks to finish. Z_OK means that the
        // window filled up and more is to come: 10000 bytes of output take three rounds, of 4096,
        // 4096 and 1808.
        int ret = deflate(&z, Z_FINISH);
        out.bytes.append(window, sizeof window - z.avail_out);
        if (ret == Z_STREAM_END) {
            out.ok = true;
            break;
        }
        if (ret != Z_OK) {
            out.status = ret;
            out.bytes.clear();
            break;
        }
    }
    deflateEnd(&z);
    return out;
}

}  // namespace vorlix
