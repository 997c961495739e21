#pragma once
// TPNGObject: a PNG file held as its ordered list of chunks plus the decoded image store
// that the header chunk owns. Loading inflates and unfilters the image data into the
// store; saving writes every chunk back in list order, the image data freshly encoded
// from the store.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codecs/png/png_exceptions.h"
#include "pixels/bitmap.h"
#include "pixels/graphic.h"
#include "platform/stream.h"

namespace vorlix {

class TPNGObject;

using TChunkTypeCode = std::array<uint8_t, 4>;

// The type code read as a string that ends at its first zero byte.
std::string TypeCodeString(const TChunkTypeCode& code);
TChunkTypeCode MakeTypeCode(const char* text);

inline constexpr TChunkTypeCode kIDAT = {'I', 'D', 'A', 'T'};

// The CRC-32 a chunk carries: over its type code, then its payload.
uint32_t ChunkCrc(const TChunkTypeCode& type, const uint8_t* payload, size_t n);

enum ColorTypeCode : uint8_t {
    ctGrayscale = 0,
    ctTrueColor = 2,
    ctPaletted = 3,
    ctGrayscaleAlpha = 4,
    ctTrueColorAlpha = 6,
};

// The line filter types, numbered as in the file's filter byte.
enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

enum TPNGTransparency { NoTransparency, ColorKeyTransparency, AlphaTransparency };

// -------------------------------------------------------------------- chunks

class TChunk {
public:
    // kindCode is the four-letter type code of the chunk's kind, which TypeCode starts as;
    // the generic chunk has none ("") and takes the code the file gives.
    explicit TChunk(TPNGObject* owner, const char* kindCode = "");
    virtual ~TChunk() = default;
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The kind's type code; empty for the generic chunk.
    std::string KindCode() const { return kindCode_; }
    // A new, empty chunk of the same class for another image.
    virtual std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const;
    virtual void CopyChunk(const TChunk& source);
    // Reads the payload of length bytes and the CRC; the stream stands after the CRC.
    // Raises the PNG error of what is wrong with the chunk.
    virtual void ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length);
    // Writes the whole chunk (length, type code, payload, CRC) from what the chunk holds,
    // leaving it as it is; raises when it cannot be written.
    virtual void WriteBody(TStream& stream) const;

    void ResizePayload(int32_t n);
    uint8_t* Payload() { return payload_.data(); }
    const uint8_t* Payload() const { return payload_.data(); }
    int32_t PayloadSize() const { return payloadSize_; }
    TPNGObject* OwnerImage() const { return owner_; }

    TChunkTypeCode TypeCode{};

protected:
    // The owner's header, or nullptr.
    class TChunkIHDR* Header() const;
    // Writes a chunk of this TypeCode carrying the n bytes of payload.
    void WriteChunk(TStream& stream, const uint8_t* payload, size_t n) const;

    std::vector<uint8_t> payload_;  // always PayloadSize() + 1 bytes
    int32_t payloadSize_ = 0;
    TPNGObject* owner_;

private:
    const char* kindCode_;
};

class TChunkIEND : public TChunk {
public:
    explicit TChunkIEND(TPNGObject* owner) : TChunk(owner, "IEND") {}
    std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const override;
};

// One palette / colour-table entry as the store keeps it.
struct TRGBQuad {
    uint8_t b = 0, g = 0, r = 0, reserved = 0;
};

class TChunkIHDR : public TChunk {
public:
    explicit TChunkIHDR(TPNGObject* owner) : TChunk(owner, "IHDR") {}
    std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const override;
    void CopyChunk(const TChunk& source) override;
    void ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) override;
    void WriteBody(TStream& stream) const override;

    // Header values, in file order.
    int32_t Width = 0, Height = 0;
    uint8_t BitDepth = 0, ColorType = 0, CompressionMethod = 0, FilterMethod = 0, InterlaceMethod = 0;

    // The bit depth a file written from the store has, the header and the image data alike:
    // the store holds 2-bit pictures with 4 bits a pixel (a 2-bit gray sample s as the ramp
    // entry 5s), so they are written as 4 unless a palette of at most four entries packs
    // them back into 2.
    uint8_t WrittenBitDepth() const;

    // Releases the store and makes a fresh one for the header values: all pixels 0, the
    // starting palette in place. Refuses a picture above the pixel limit first.
    void PrepareImageStore();
    // Keeps the pixels of the overlapping part; new alpha is opaque, new low bytes 0.
    void Resize(int32_t width, int32_t height);

    bool UsesPalette() const { return usesPalette_; }
    int StoreBits() const { return storeBits_; }
    int32_t RowStride() const { return rowStride_; }
    bool HasStore() const { return !pixelRows_.empty(); }

    // Row y of the picture, row 0 on top (the memory keeps the rows bottom-up).
    uint8_t* StoreRow(int32_t y) { return pixelRows_.data() + size_t(Height - 1 - y) * size_t(rowStride_); }
    const uint8_t* StoreRow(int32_t y) const { return pixelRows_.data() + size_t(Height - 1 - y) * size_t(rowStride_); }
    // Low bytes of 16-bit samples, laid out as the store row (bit depth 16 only).
    uint8_t* LowRow(int32_t y) { return lowBytes_.data() + size_t(Height - 1 - y) * size_t(rowStride_); }
    const uint8_t* LowRow(int32_t y) const { return lowBytes_.data() + size_t(Height - 1 - y) * size_t(rowStride_); }
    // One alpha per pixel, top-down (colour types 4 and 6 only): its high byte at 16 bits.
    uint8_t* AlphaRow(int32_t y) { return alphaPlane_.data() + size_t(y) * size_t(Width); }
    const uint8_t* AlphaRow(int32_t y) const { return alphaPlane_.data() + size_t(y) * size_t(Width); }
    bool HasAlphaPlane() const { return !alphaPlane_.empty(); }
    // The low bytes of 16-bit alpha, laid out as AlphaRow (colour types 4 and 6 at 16 bits).
    uint8_t* AlphaLowRow(int32_t y) { return alphaLow_.data() + size_t(y) * size_t(Width); }
    const uint8_t* AlphaLowRow(int32_t y) const { return alphaLow_.data() + size_t(y) * size_t(Width); }
    bool HasAlphaLowBytes() const { return !alphaLow_.empty(); }
    bool HasLowBytes() const { return !lowBytes_.empty(); }
    // Truecolour with a transparent key whose samples the gamma table takes elsewhere: 0
    // where the file's own samples are the key, 255 elsewhere, laid out as AlphaRow. The
    // store's samples cannot say it, the curve sending other samples where the key goes.
    void PrepareKeyPlane();
    uint8_t* KeyRow(int32_t y) { return keyPlane_.data() + size_t(y) * size_t(Width); }
    const uint8_t* KeyRow(int32_t y) const { return keyPlane_.data() + size_t(y) * size_t(Width); }
    bool HasKeyPlane() const { return !keyPlane_.empty(); }
    const std::vector<uint8_t>& PixelRows() const { return pixelRows_; }
    const std::vector<uint8_t>& AlphaPlane() const { return alphaPlane_; }
    const std::vector<uint8_t>& LowBytes() const { return lowBytes_; }

    std::array<TRGBQuad, 256>& ColorTable() { return colorTable_; }
    const std::array<TRGBQuad, 256>& ColorTable() const { return colorTable_; }
    int ColorsUsed() const { return colorsUsed_; }

    const TPalette& DisplayPalette() const { return displayPalette_; }
    // Copies the entries into the colour table (indexed stores only).
    void SetDisplayPalette(const TPalette& palette);
    // Takes the palette without touching the colour table (the import filled that).
    void AdoptDisplayPalette(TPalette palette);

private:
    void ReleaseStore();

    bool usesPalette_ = false;
    int storeBits_ = 0;
    int32_t rowStride_ = 0;
    int colorsUsed_ = 0;
    std::array<TRGBQuad, 256> colorTable_{};
    TPalette displayPalette_;
    std::vector<uint8_t> pixelRows_;
    std::vector<uint8_t> alphaPlane_;
    std::vector<uint8_t> alphaLow_;
    std::vector<uint8_t> lowBytes_;
    std::vector<uint8_t> keyPlane_;
};

// Image data: reading decodes every consecutive IDAT chunk into the store; writing encodes
// the store as one or more IDAT chunks. Its own payload is never used.
class TChunkIDAT : public TChunk {
public:
    explicit TChunkIDAT(TPNGObject* owner) : TChunk(owner, "IDAT") {}
    std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const override;
    void ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) override;
    void WriteBody(TStream& stream) const override;

    // Set by reading when the image data ended before the picture did.
    bool DataEndedEarly = false;
};

class TChunkPLTE : public TChunk {
public:
    explicit TChunkPLTE(TPNGObject* owner) : TChunk(owner, "PLTE") {}
    std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const override;
    void CopyChunk(const TChunk& source) override;
    void ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) override;
    void WriteBody(TStream& stream) const override;
    // The colour-table entry of index; EPngError beyond EntryCount.
    RGBColor Entry(int index) const;

    int32_t EntryCount = 0;
};

class TChunkgAMA : public TChunk {
public:
    explicit TChunkgAMA(TPNGObject* owner);
    std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const override;
    void CopyChunk(const TChunk& source) override;
    void ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) override;
    // Gamma x 100000; 1 when the payload is not 4 bytes.
    uint32_t Gamma() const;
    void SetGamma(uint32_t value);
};

class TChunktRNS : public TChunk {
public:
    explicit TChunktRNS(TPNGObject* owner) : TChunk(owner, "tRNS") {}
    std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const override;
    void CopyChunk(const TChunk& source) override;
    void ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) override;
    void WriteBody(TStream& stream) const override;

    RGBColor KeyColor() const;
    void SetKeyColor(RGBColor color);
    // Gray (colour type 0) or red, green, blue (colour type 2) key sample, whole 16 bits.
    uint16_t KeySample(int channel) const {
        return uint16_t((AlphaValues[2 * channel] << 8) | AlphaValues[2 * channel + 1]);
    }

    bool SingleColorTransparency = false;
    std::array<uint8_t, 256> AlphaValues{};
};

class TChunkpHYs : public TChunk {
public:
    explicit TChunkpHYs(TPNGObject* owner) : TChunk(owner, "pHYs") {}
    std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const override;
    void CopyChunk(const TChunk& source) override;
    void ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) override;
    void WriteBody(TStream& stream) const override;

    uint32_t PPUnitX = 0, PPUnitY = 0;
    uint8_t Unit = 0;
};

class TChunktIME : public TChunk {
public:
    explicit TChunktIME(TPNGObject* owner) : TChunk(owner, "tIME") {}
    std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const override;
    void CopyChunk(const TChunk& source) override;
    void ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) override;
    void WriteBody(TStream& stream) const override;

    uint16_t Year = 0;
    uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

class TChunktEXt : public TChunk {
public:
    explicit TChunktEXt(TPNGObject* owner) : TChunktEXt(owner, "tEXt") {}
    std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const override;
    void CopyChunk(const TChunk& source) override;
    void ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) override;
    void WriteBody(TStream& stream) const override;

    std::string KeyName, TextValue;

protected:
    // For a kind that holds a text the same way (zTXt).
    TChunktEXt(TPNGObject* owner, const char* kindCode) : TChunk(owner, kindCode) {}
    // The key name, its zero byte, then rest (the text, or a method byte and its compressed form).
    std::vector<uint8_t> KeyedPayload(const std::string& rest) const;
};

class TChunkzTXt : public TChunktEXt {
public:
    explicit TChunkzTXt(TPNGObject* owner) : TChunktEXt(owner, "zTXt") {}
    std::unique_ptr<TChunk> CreateSameKind(TPNGObject* owner) const override;
    void ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) override;
    void WriteBody(TStream& stream) const override;
};

// A compressed text above this size is dropped on reading: a few bytes of zlib data
// must not grow into gigabytes.
constexpr size_t kMaxInflatedText = 1u << 20;

struct ZlibResult {
    bool ok = false;
    int status = 0;  // zlib's result where it failed
    std::string bytes;
    bool cut = false;  // the input ended before the stream did
};
// Inflates a whole zlib stream; fails beyond limit bytes of output. A stream cut short (the
// input ends before the stream's end and its check value) fails too, but keeps in bytes what
// it gave, with cut set.
ZlibResult InflateAll(const std::string& input, size_t limit = kMaxInflatedText);
ZlibResult DeflateAll(const std::string& input, int level);

// -------------------------------------------------------------------- registry

using TChunkFactory = std::unique_ptr<TChunk> (*)(TPNGObject* owner);
// Appends a kind; kinds are searched in registration order. The ten standard kinds are
// registered before the first lookup.
void RegisterChunkKind(const std::string& kindCode, TChunkFactory factory);
// The factory of the first kind whose code matches; nullptr when none does.
TChunkFactory ChunkKindFor(const TChunkTypeCode& type);
// Whether the code names a registered kind.
bool IsRegisteredKind(const TChunkTypeCode& type);

// -------------------------------------------------------------------- chunk list

class TPNGList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // nullptr beyond the end.
    TChunk* Item(int index) const { return index >= 0 && index < Count() ? items_[size_t(index)].get() : nullptr; }
    void Add(std::unique_ptr<TChunk> chunk) { items_.push_back(std::move(chunk)); }
    // Replaces the chunk at index; an index beyond the end is ignored.
    void Set(int index, std::unique_ptr<TChunk> chunk);
    // Takes the last position holding chunk out of the list; nullptr when absent.
    std::unique_ptr<TChunk> Remove(const TChunk* chunk);
    void Clear() { items_.clear(); }
    template <class T>
    T* Find() const {
        for (const auto& c : items_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<TChunk>> items_;
};

// -------------------------------------------------------------------- the image

class TPNGObject : public TGraphic {
public:
    TPNGObject();
    ~TPNGObject() override;
    TPNGObject(const TPNGObject&) = delete;
    TPNGObject& operator=(const TPNGObject&) = delete;

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    int Width() const override;
    int Height() const override;
    void SetWidth(int width);
    void SetHeight(int height);
    bool Empty() const override { return ChunkList.Count() == 0; }
    const char* ClassName() const override { return "TPNGObject"; }
    bool Transparent() const override { return TransparencyKind() != NoTransparency; }
    void DrawOn(Bitmap& canvas, const TRect& rect) override;
    // Another TPNGObject is copied chunk by chunk; a Bitmap is imported.
    void CopyPictureFrom(TGraphic& source) override;
    // Nothing given clears the image.
    void CopyPictureFrom(TGraphic* source) {
        if (source) CopyPictureFrom(*source);
        else ClearImage();
    }
    bool CopyPictureTo(TGraphic& target) override;

    bool HasHeader() const;
    TChunkIHDR& HeaderChunk() const;
    TPNGTransparency TransparencyKind() const;
    RGBColor KeyColor() const;
    const TPalette& DisplayPalette() const;
    void SetDisplayPalette(const TPalette& palette);
    RGBColor PixelAt(int x, int y) const;
    void SetPixelAt(int x, int y, RGBColor color);

    // Whether the image data read ended before the picture did (the rest is the store's fill).
    bool DataEndedEarly() const;

    // What loading let pass, as peers let it pass, where nothing of the picture is lost: the
    // ancillary chunks dropped because their CRC did not match their bytes (their types,
    // in file order), and a file that ended after its image data without its IEND chunk.
    std::vector<std::string> DroppedChunks;
    bool EndMissing = false;

    // Frees every chunk; the gamma tables go back to the identity.
    void ClearImage();

    int32_t IdatLimit() const { return idatLimit_; }
    // Values below 65535 store 65535.
    void SetIdatLimit(int32_t limit) { idatLimit_ = limit < 65535 ? 65535 : limit; }

    // Loading puts 16-bit samples into the store as the file has them, without the gamma
    // tables (which work on bytes): the working picture then takes them whole, through a
    // gamma of 16 bits of its own.
    bool KeepDeepSamples = false;

    // A working picture of the stored one that keeps what an opaque 8-bit picture drawn
    // over white loses: alpha (a transparent key too) where a pixel is not opaque, with
    // keepAlpha; 16-bit samples, with keepDepth and a store loaded with KeepDeepSamples.
    // Colour samples as drawing shows them (through the gamma of the file, at 16 bits for
    // 16-bit samples), alpha as stored. False, with out untouched, for a picture that has
    // neither: it is drawn as it always was. A 16-bit store loaded with KeepDeepSamples,
    // which drawing cannot show, always gives its picture: where opaque and at 8 bits the
    // very picture drawing the store loaded without would give.
    bool CopyToWorking(Bitmap& out, bool keepAlpha, bool keepDepth) const;

    // Encoder settings and the gamma tables; bit n of FilterSet allows filter type n.
    // Unset, the encoder picks by picture: None for palette and packed lines, all five
    // for gray and colour.
    std::array<uint8_t, 256> GammaOut{};
    std::optional<uint8_t> FilterSet;
    uint8_t DeflateLevel = 7;
    uint8_t InterlaceKind = 0;
    TPNGList ChunkList;
    std::array<uint8_t, 256> GammaIn{};

private:
    void CopyFromPng(const TPNGObject& source);
    void ImportBitmap(const Bitmap& source);
    // A picture of a layout that keeps alpha or 16-bit samples, as the colour type that
    // holds it; an indexed one whose entries have alpha gets a tRNS chunk of their alphas.
    void ImportKept(const Bitmap& source);
    void DrawPlain(Bitmap& canvas, const TRect& rect) const;
    void DrawKeyed(Bitmap& canvas, const TRect& rect) const;
    void DrawAlpha(Bitmap& canvas, const TRect& rect) const;

    int32_t idatLimit_ = 65535;
};

// Whether each pixel of store row y shows (1) or is the key of the tRNS chunk (0), for gray
// and colour pictures; keep holds the header's Width bytes. Samples are compared whole: a
// 16-bit key matches its low byte as well.
void KeyedRow(const TPNGObject& png, const TChunktRNS& trns, int32_t y, uint8_t* keep);

// The store's geometry for one line of w pixels.
int64_t PngLineLength(int colorType, int bitDepth, int64_t width);
int PngPixelStep(int colorType, int bitDepth);

// The PNG standard's Paeth predictor with its order of ties; written without branches,
// since photographs make the choice unpredictable.
inline uint8_t PaethPredictor(int a, int b, int c) {
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int s = a + b - 2 * c;
    const int pc = s < 0 ? -s : s;
    const int bc = pb <= pc ? b : c;
    return uint8_t(pa <= pb && pa <= pc ? a : bc);
}

// The filter type the encoder writes for a line, from the candidates of the types in
// filterSet (index 0 the unfiltered line), each length bytes.
int ChooseFilterType(uint8_t filterSet, const uint8_t* const candidates[5], size_t length);

// Adam7, by pass.
struct Adam7Pass {
    int firstRow, firstColumn, rowStep, columnStep;
};
constexpr Adam7Pass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                 {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

}  // namespace vorlix
