// TPNGObject: loading, saving, copying, import from a Bitmap, single pixels.
#include "codecs/png/png_image.h"

#include <algorithm>
#include <cstring>

#include "pixels/big_endian.h"
#include "pixels/packed_index.h"

namespace vorlix {

namespace {
constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Fills the table so that each byte maps to itself, which makes a gamma lookup change nothing. The
// counter is an int because a uint8_t would wrap at 255 and never end the loop.
void IdentityTable(std::array<uint8_t, 256>& t) {
    for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
}
}  // namespace

TPNGObject::TPNGObject() {
    IdentityTable(GammaIn);
    IdentityTable(GammaOut);
}

// Chunks are created with a pointer to this object, so they are released here, while its other
// members still exist.
TPNGObject::~TPNGObject() { ClearImage(); }

// Drops the chunks, and the pixels with them, and undoes any gamma tables a former picture left.
// Interlacing, deflate level, filter set and IDAT limit stay: they are settings of the object, and
// CopyFromPng relies on that by assigning them before it calls this.
void TPNGObject::ClearImage() {
    IdentityTable(GammaIn);
    IdentityTable(GammaOut);
    ChunkList.Clear();
}

// ---------------------------------------------------------------- file

void TPNGObject::LoadFromStream(TStream& stream) {
    // The old picture goes first, so a load that fails does not bring it back.
    ClearImage();
    DroppedChunks.clear();
    EndMissing = false;
    uint8_t signature[8] = {};
    if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0) throw EPNGInvalidFileHeader();
    // Taken once, as the bound against which the loop checks each stated length.
    const int64_t size = stream.Size();
    bool seenImageData = false;
    int counted = 0;
    for (;;) {
        uint8_t head[8];
        // Lengths are checked against the stream before anything is allocated for them.
        const size_t got = stream.Read(head, 8);
        // A file that ends where a chunk would begin, its image data read, lacks only its
        // IEND: peers read it, and so does this, saying so.
        if (got < 8 && seenImageData) {
            // With 6 bytes read, 4 are the length and 2 the start of the type, so only "IE" is
            // compared. With 4 or fewer, nothing of the type is there, the comparison covers zero
            // bytes and succeeds, and the file counts as complete but for its end.
            const size_t typed = got > 4 ? got - 4 : 0;  // the part of a type code that is there
            if (std::memcmp(head + 4, "IEND", typed) == 0) {
                EndMissing = true;
                break;
            }
        }
        if (got != 8) throw EPngUnexpectedEnd();
        const uint32_t length = BE32(head);
        const TChunkTypeCode type = {head[4], head[5], head[6], head[7]};
        // The first test is PNG's own ceiling of 2^31 - 1. The second is made in 64 bits, so that
        // a large length cannot turn negative. It covers the body alone, not the 4-byte check
        // value behind it.
        if (length > 0x7FFFFFFFu || int64_t(length) > size - stream.Position()) throw EPngUnexpectedEnd();
        const std::string code = TypeCodeString(type);
        // Every later step may count on the header being item 0 of the list, which is where
        // HeaderChunk looks for it.
        if (counted == 0 && code != "IHDR") throw EPNGIHDRNotFirst();
        // The same for an IEND whose check value was cut off.
        if (code == "IEND" && seenImageData && size - stream.Position() < int64_t(length) + 4) {
            EndMissing = true;
            break;
        }
        // A second run of image data is dropped: the first run's reader has already
        // consumed every IDAT chunk that followed it directly.
        if (code == "IDAT" && seenImageData) {
            // Skips the body and the 4 bytes of its check value, leaving the stream at the next
            // chunk's head.
            stream.Seek(int64_t(length) + 4, SeekOrigin::Current);
            continue;
        }
        ++counted;
        if (code == "IDAT") seenImageData = true;
        // Unknown kinds are kept as plain chunks.
        const TChunkFactory factory = ChunkKindFor(type);
        std::unique_ptr<TChunk> made = factory ? factory(this) : std::make_unique<TChunk>(this);
        made->TypeCode = type;
        // The plain pointer outlives the move below: the list takes over the object, which itself
        // stays where it is.
        TChunk* chunk = made.get();
        ChunkList.Add(std::move(made));
        // Bit 0x20 is the lower-case bit of the first letter. Clear, as in "IDAT", it marks a
        // chunk the picture cannot be decoded without; set, as in "tEXt", one that may be ignored.
        if (!factory && !(type[0] & 0x20) && !code.empty()) throw EPNGUnknownCriticalChunk();
        try {
            // The chunk is already in the list while it reads. For the first IDAT this call also
            // takes in the IDAT chunks directly behind it, so the loop resumes after the whole
            // run.
            chunk->ReadBody(stream, type, length);
        } catch (const EPngInvalidCRC&) {
            // An ancillary chunk whose bytes are not what was written is dropped, as libpng
            // drops it: the picture needs none of them. A critical one fails the file.
            if (!(type[0] & 0x20)) throw;
            // The list owns the chunk, so the pointer must not be used after this; the name
            // recorded next comes from code, not from the chunk.
            ChunkList.Remove(chunk);
            DroppedChunks.push_back(code);
            continue;
        }
        if (code == "IEND") break;
    }
    // Reached through an IEND that no image data preceded; the two early exits for a missing end
    // both require seenImageData.
    if (!seenImageData) throw EPNGNoImageData();
}

// List order is file order. Whoever builds the list must therefore add the chunks in the order PNG
// demands: IHDR first, PLTE before tRNS, both before IDAT, IEND last.
void TPNGObject::SaveToStream(TStream& stream) {
    stream.Write(kSignature, 8);
    for (int i = 0; i < ChunkList.Count(); ++i) ChunkList.Item(i)->WriteBody(stream);
}

// ---------------------------------------------------------------- header and size

bool TPNGObject::DataEndedEarly() const {
    const TChunkIDAT* data = ChunkList.Find<TChunkIDAT>();
    return data && data->DataEndedEarly;
}

// A picture exists exactly when item 0 is an IHDR chunk. Methods that must work on an empty object
// ask this first, because HeaderChunk throws.
bool TPNGObject::HasHeader() const { return dynamic_cast<TChunkIHDR*>(ChunkList.Item(0)) != nullptr; }

// The reference is into the chunk list, so it dies with ClearImage, and with it any load, copy or
// import.
TChunkIHDR& TPNGObject::HeaderChunk() const {
    auto* h = dynamic_cast<TChunkIHDR*>(ChunkList.Item(0));
    if (!h) throw EPNGHeaderNotPresent();
    return *h;
}

// An empty object measures 0 by 0, while the setters below go straight to HeaderChunk and throw
// EPNGHeaderNotPresent.
int TPNGObject::Width() const { return HasHeader() ? HeaderChunk().Width : 0; }
int TPNGObject::Height() const { return HasHeader() ? HeaderChunk().Height : 0; }

void TPNGObject::SetWidth(int width) {
    TChunkIHDR& h = HeaderChunk();
    h.Resize(width, h.Height);
}

void TPNGObject::SetHeight(int height) {
    TChunkIHDR& h = HeaderChunk();
    h.Resize(h.Width, height);
}

// Full alpha channels decide by colour type alone. Gray and true colour can have at most one
// transparent colour, named by tRNS. A palette's tRNS holds an alpha per entry, so its
// SingleColorTransparency flag tells the two kinds apart.
TPNGTransparency TPNGObject::TransparencyKind() const {
    if (!HasHeader()) return NoTransparency;
    const TChunkIHDR& h = HeaderChunk();
    const TChunktRNS* trns = ChunkList.Find<TChunktRNS>();
    switch (h.ColorType) {
        case ctGrayscale:
        case ctTrueColor: return trns ? ColorKeyTransparency : NoTransparency;
        case ctPaletted:
            if (!trns) return NoTransparency;
            return trns->SingleColorTransparency ? ColorKeyTransparency : AlphaTransparency;
        case ctGrayscaleAlpha:
        case ctTrueColorAlpha: return AlphaTransparency;
        default: return NoTransparency;
    }
}

// Black is also what a picture without tRNS returns, so ask TransparencyKind before taking the
// result for a real key.
RGBColor TPNGObject::KeyColor() const {
    const TChunktRNS* trns = ChunkList.Find<TChunktRNS>();
    return trns ? trns->KeyColor() : kBlack;
}

const TPalette& TPNGObject::DisplayPalette() const { return HeaderChunk().DisplayPalette(); }
void TPNGObject::SetDisplayPalette(const TPalette& palette) { HeaderChunk().SetDisplayPalette(palette); }

// ---------------------------------------------------------------- single pixels

RGBColor TPNGObject::PixelAt(int x, int y) const {
    if (!HasHeader()) return kBlack;
    const TChunkIHDR& h = HeaderChunk();
    if (!h.HasStore() || x < 0 || y < 0 || x >= h.Width || y >= h.Height) return kBlack;
    const uint8_t* row = h.StoreRow(y);
    switch (h.ColorType) {
        case ctGrayscale: {
            // Bit depth 2 lives in the 4-bit store, so the entry is read at the store's depth.
            const int bits = h.StoreBits();
            // Stretches the sample to 0 to 255 by the largest value its depth can hold: in a 4-bit
            // store 5 becomes 5 * 255 / 15 = 85, and 15 becomes 255. At 8 bits the value is
            // unchanged.
            const uint8_t g = GammaIn[size_t(ReadPackedIndex(row, x, bits) * 255 / ((1 << bits) - 1))];
            return RGBColor(g, g, g);
        }
        case ctPaletted: {
            const TRGBQuad& q = h.ColorTable()[size_t(ReadPackedIndex(row, x, h.StoreBits()))];
            return RGBColor(GammaIn[q.r], GammaIn[q.g], GammaIn[q.b]);
        }
        case ctGrayscaleAlpha: return RGBColor(row[x], row[x], row[x]);
        // The store keeps blue first, hence the reversed offsets.
        default: return RGBColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
}

// Calls outside the picture are ignored, matching PixelAt. Gray and paletted pictures take the
// nearest colour of the display palette, so reading the pixel back may give another colour than
// the one set.
void TPNGObject::SetPixelAt(int x, int y, RGBColor c) {
    if (!HasHeader()) return;
    TChunkIHDR& h = HeaderChunk();
    if (!h.HasStore() || x < 0 || y < 0 || x >= h.Width || y >= h.Height) return;
    uint8_t* row = h.StoreRow(y);
    switch (h.ColorType) {
        case ctGrayscale:
        case ctPaletted:
            if (!h.DisplayPalette().empty())
                WritePackedIndex(row, x, h.StoreBits(), NearestPaletteIndex(h.DisplayPalette(), c));
            break;
        // Gray with alpha takes the red component as its gray level, without weighing the three;
        // the pixel's alpha is left as it was.
        case ctGrayscaleAlpha: row[x] = c.r; break;
        default:
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
            // A colour set is the key where it is the key's colour as the store holds it.
            if (h.HasKeyPlane())
                if (const TChunktRNS* trns = ChunkList.Find<TChunktRNS>())
                    h.KeyRow(y)[x] = c == trns->KeyColor() ? 0 : 255;
            break;
    }
}

// ---------------------------------------------------------------- copies

void TPNGObject::CopyFromPng(const TPNGObject& source) {
    // Without this test, copying an object onto itself would clear the source before reading it.
    if (&source == this) return;
    InterlaceKind = source.InterlaceKind;
    SetIdatLimit(source.IdatLimit());
    DeflateLevel = source.DeflateLevel;
    FilterSet = source.FilterSet;
    ClearImage();
    for (int i = 0; i < source.ChunkList.Count(); ++i) {
        const TChunk* from = source.ChunkList.Item(i);
        std::unique_ptr<TChunk> made = from->CreateSameKind(this);
        TChunk* chunk = made.get();
        // Added before its content is copied, so that during CopyChunk the list already holds this
        // chunk and those ahead of it, the header among them.
        ChunkList.Add(std::move(made));
        chunk->CopyChunk(*from);
    }
}

void TPNGObject::CopyPictureFrom(TGraphic& source) {
    if (auto* png = dynamic_cast<TPNGObject*>(&source)) return CopyFromPng(*png);
    if (auto* bitmap = dynamic_cast<Bitmap*>(&source)) return ImportBitmap(*bitmap);
    TGraphic::CopyPictureFrom(source);
}

// Returns false for a target it cannot fill: one that is neither a PNG nor a Bitmap, or any Bitmap
// while this object has no header.
bool TPNGObject::CopyPictureTo(TGraphic& target) {
    if (auto* png = dynamic_cast<TPNGObject*>(&target)) {
        png->CopyFromPng(*this);
        return true;
    }
    auto* bitmap = dynamic_cast<Bitmap*>(&target);
    if (!bitmap || !HasHeader()) return false;
    const TChunkIHDR& h = HeaderChunk();
    const TPNGTransparency kind = TransparencyKind();
    PixelLayout layout;
    if (kind == AlphaTransparency) {
        // A picture with graded alpha may need blended colours that its palette lacks, so it goes
        // to 24 bits even when it is indexed.
        layout = PixelLayout::Bgr24;
    } else if (h.BitDepth == 1) {
        layout = PixelLayout::Indexed1;
    } else if (h.BitDepth == 2 || h.BitDepth == 4) {
        // No 2-bit layout is used here, so such pictures take 4 bits a pixel, as they do in the
        // store.
        layout = PixelLayout::Indexed4;
    } else if ((h.BitDepth == 8 || h.BitDepth == 16) && (h.ColorType == ctGrayscale || h.ColorType == ctTrueColor)) {
        layout = PixelLayout::Bgr24;
    } else if ((h.BitDepth == 8 || h.BitDepth == 16) && h.ColorType == ctPaletted) {
        layout = PixelLayout::Indexed8;
    } else {
        throw Exception("");
    }
    // The result is built aside and handed over at the end, so an exception on the way leaves the
    // caller's Bitmap untouched.
    Bitmap out;
    out.SetPixelLayout(layout);
    if (IsIndexed(layout)) {
        // The picture's own colours, so drawing into the indexed Bitmap loses none.
        const int n = 1 << BitsPerPixel(layout);
        TPalette palette(size_t(n), kBlack);
        // Bounded on both sides: no more entries than the layout has room for, nor more than the
        // store's depth can index. Slots left over stay black.
        const int have = std::min(n, 1 << h.StoreBits());
        for (int i = 0; i < have; ++i) {
            const TRGBQuad& q = h.ColorTable()[size_t(i)];
            palette[size_t(i)] = RGBColor(q.r, q.g, q.b);
        }
        out.SetPaletteEntries(palette);
    }
    out.SetSize(h.Width, h.Height);
    DrawOn(out, TRect(0, 0, h.Width, h.Height));
    if (kind == ColorKeyTransparency) {
        out.SetTransparentKey(KeyColor());
        out.SetTransparent(true);
    }
    bitmap->CopyPictureFrom(out);
    return true;
}

namespace {

// The fewest bits a pixel (1, 2, 4, else the picture's own) that hold every index the
// picture uses.
int PackedDepth(const Bitmap& source) {
    // Depths other than 4 and 8 come back unchanged, since there is nothing to gain from a scan.
    const int bits = source.BitsPerPixel();
    if (bits != 4 && bits != 8) return bits;
    int highest = 0;
    // The scan stops after the first row that has an index of 16 or more, because nothing below 8
    // bits can then hold the picture.
    for (int32_t y = 0; y < source.Height() && highest < 16; ++y) {
        const uint8_t* row = source.Row(y);
        if (bits == 8) {
            uint8_t m = 0;
            for (int32_t x = 0; x < source.Width(); ++x) m = std::max(m, row[x]);
            highest = std::max(highest, int(m));
        } else {
            for (int32_t x = 0; x < source.Width(); ++x) highest = std::max(highest, ReadPackedIndex(row, x, bits));
        }
    }
    // A highest index of 1 gives 1 bit, 3 gives 2, 5 gives 4 and 16 gives 8. A picture that uses
    // only entry 200 still needs 8: indexes are kept, not renumbered.
    const int depth = highest < 2 ? 1 : highest < 4 ? 2 : highest < 16 ? 4 : 8;
    return std::min(depth, bits);
}

}  // namespace

void TPNGObject::ImportBitmap(const Bitmap& source) {
    // Layouts with an alpha channel or 16-bit samples need planes that the code below does not
    // fill.
    if (HasAlpha(source.Layout()) || IsDeep(source.Layout())) return ImportKept(source);
    const bool transparent = source.Transparent();
    const RGBColor key = transparent ? source.EffectiveTransparentKey() : kBlack;
    const int bits = source.BitsPerPixel();
    ClearImage();
    // An empty source leaves this object with no chunks at all, so HasHeader is false afterwards.
    if (source.Empty()) return;
    InterlaceKind = 0;

    auto header = std::make_unique<TChunkIHDR>(this);
    // Stays valid after the move in the next line, which passes on the pointer and not the object.
    TChunkIHDR& h = *header;
    ChunkList.Add(std::move(header));
    h.Width = source.Width();
    h.Height = source.Height();
    if (h.Width > 65535 || h.Height > 65535) {
        // The half-built header is removed before the throw, which also ends the life of h.
        ClearImage();
        throw EPNGSizeExceeds();
    }
    const bool indexed = bits < 16;
    // A picture that reaches few palette entries is written with fewer bits a pixel and
    // a palette of as many entries: smaller and faster files with the same pixels.
    const int depth = indexed ? PackedDepth(source) : 8;
    h.BitDepth = uint8_t(depth);
    h.ColorType = indexed ? ctPaletted : ctTrueColor;
    // Must follow size, depth and colour type, which describe the store to be made; the rows are
    // filled only after it.
    h.PrepareImageStore();

    // Compares with the store's depth, not the header's. A 4-bit source that uses indexes up to 3
    // gets BitDepth 2, but its store has 4 bits a pixel, so whole rows can be copied. The same
    // picture at 8 bits a pixel takes the branch below and is repacked to 4.
    if (indexed && h.StoreBits() == bits) {
        const size_t rowBytes = size_t(RowBytes(h.Width, bits));
        for (int32_t y = 0; y < h.Height; ++y) std::memcpy(h.StoreRow(y), source.Row(y), rowBytes);
    } else if (indexed) {
        const int to = h.StoreBits();
        for (int32_t y = 0; y < h.Height; ++y) {
            const uint8_t* from = source.Row(y);
            uint8_t* row = h.StoreRow(y);
            for (int32_t x = 0; x < h.Width; ++x) WritePackedIndex(row, x, to, ReadPackedIndex(from, x, bits));
        }
    }
    if (indexed) {
        const int n = 1 << depth;
        // Always a full 2, 4, 16 or 256 entries: a shorter source palette is padded with black, a
        // longer one cut. The cut loses no used colour, since PackedDepth made the depth cover
        // every index.
        TPalette palette(size_t(n), kBlack);
        for (int i = 0; i < n && size_t(i) < source.Palette().size(); ++i)
            palette[size_t(i)] = source.Palette()[size_t(i)];
        h.SetDisplayPalette(palette);
    } else if (source.Layout() == PixelLayout::Bgr24) {
        for (int32_t y = 0; y < h.Height; ++y) std::memcpy(h.StoreRow(y), source.Row(y), size_t(h.Width) * 3);
    } else {
        // Remaining layouts are converted a row at a time to four bytes a pixel, blue first, and
        // the fourth byte is dropped.
        std::vector<uint8_t> line(size_t(h.Width) * 4);
        for (int32_t y = 0; y < h.Height; ++y) {
            source.ReadRowBgrx(y, line.data());
            uint8_t* row = h.StoreRow(y);
            for (int32_t x = 0; x < h.Width; ++x) {
                row[3 * x] = line[4 * x];
                row[3 * x + 1] = line[4 * x + 1];
                row[3 * x + 2] = line[4 * x + 2];
            }
        }
    }

    TChunktRNS* trns = nullptr;
    if (indexed) {
        auto plte = std::make_unique<TChunkPLTE>(this);
        // Matches the palette set above. At depth 2 this is 4, the most for which WrittenBitDepth
        // packs the lines back to 2 bits.
        plte->EntryCount = 1 << depth;
        ChunkList.Add(std::move(plte));
    }
    // Entries with alpha: a tRNS chunk of the alphas up to the last entry that has one.
    const std::vector<uint8_t>& entryAlpha = source.PaletteAlpha();
    // Alphas beyond the shortened palette are cut off: 256 of them at depth 2 leave 4. For true
    // colour the count is 0, so only a transparent key can bring in a tRNS chunk.
    const size_t alphas = indexed ? std::min(entryAlpha.size(), size_t(1) << depth) : 0;
    if (transparent || alphas > 0) {
        auto t = std::make_unique<TChunktRNS>(this);
        trns = t.get();
        ChunkList.Add(std::move(t));
    }
    ChunkList.Add(std::make_unique<TChunkIDAT>(this));
    ChunkList.Add(std::make_unique<TChunkIEND>(this));
    if (alphas > 0) {
        trns->ResizePayload(int32_t(alphas));
        // Entries past the given alphas count as opaque.
        trns->AlphaValues.fill(255);
        std::copy(entryAlpha.begin(), entryAlpha.begin() + std::ptrdiff_t(alphas), trns->AlphaValues.begin());
        int partial = 0;
        for (size_t i = 0; i < alphas; ++i) partial += entryAlpha[i] != 255;
        // Exactly one entry below 255 makes TransparencyKind report a colour key; two or more make
        // it report alpha.
        trns->SingleColorTransparency = partial == 1;
    } else if (trns) {
        // Reached only when there are no entry alphas: if the source has both, they win and the
        // key is not used.
        trns->SetKeyColor(key);
    }
}

// Takes the layouts with alpha or 16-bit samples and keeps both in full. No palette or tRNS chunk
// is made; the transparency lives in the alpha planes. Called by ImportBitmap, whose test keeps
// out the layouts that the switch below does not know.
void TPNGObject::ImportKept(const Bitmap& source) {
    ClearImage();
    if (source.Empty()) return;
    InterlaceKind = 0;
    const PixelLayout layout = source.Layout();
    auto header = std::make_unique<TChunkIHDR>(this);
    TChunkIHDR& h = *header;
    ChunkList.Add(std::move(header));
    h.Width = source.Width();
    h.Height = source.Height();
    if (h.Width > 65535 || h.Height > 65535) {
        ClearImage();
        throw EPNGSizeExceeds();
    }
    const bool gray = IsGray(layout), alpha = HasAlpha(layout), deep = IsDeep(layout);
    h.BitDepth = deep ? 16 : 8;
    h.ColorType = gray ? (alpha ? ctGrayscaleAlpha : ctGrayscale) : (alpha ? ctTrueColorAlpha : ctTrueColor);
    h.PrepareImageStore();
    const int32_t w = h.Width;
    for (int32_t y = 0; y < h.Height; ++y) {
        const uint8_t* src = source.Row(y);
        // Another view of the same row, meaningful only for the 16-bit layouts; the 8-bit cases
        // read src.
        const uint16_t* deepSrc = reinterpret_cast<const uint16_t*>(src);
        uint8_t* row = h.StoreRow(y);
        // The planes exist only for the matching kind of picture, so a pointer is null where its
        // case must not use it.
        uint8_t* low = deep ? h.LowRow(y) : nullptr;
        uint8_t* a = alpha ? h.AlphaRow(y) : nullptr;
        uint8_t* aLow = alpha && deep ? h.AlphaLowRow(y) : nullptr;
        switch (layout) {
            case PixelLayout::Bgra32:
                for (int32_t x = 0; x < w; ++x) {
                    std::memcpy(row + 3 * size_t(x), src + 4 * size_t(x), 3);
                    a[x] = src[4 * x + 3];
                }
                break;
            case PixelLayout::GrayAlpha16:
                for (int32_t x = 0; x < w; ++x) {
                    row[x] = src[2 * x];
                    a[x] = src[2 * x + 1];
                }
                break;
            case PixelLayout::Gray16:
            case PixelLayout::GrayAlpha32: {
                // Samples from one pixel to the next: gray alone, or gray followed by its alpha.
                const int step = alpha ? 2 : 1;
                for (int32_t x = 0; x < w; ++x) {
                    const uint16_t v = deepSrc[step * x];
                    // Splits the sample over two planes: 0x1234 puts 0x12 into the store row and
                    // 0x34 into the low row. LineBuilder joins them again, high byte first, when
                    // the file is written.
                    row[x] = uint8_t(v >> 8);
                    low[x] = uint8_t(v);
                    if (alpha) {
                        a[x] = uint8_t(deepSrc[2 * x + 1] >> 8);
                        aLow[x] = uint8_t(deepSrc[2 * x + 1]);
                    }
                }
                break;
            }
            default: {  // Rgb48, Rgba64: R, G, B samples into the store's B, G, R
                const int step = alpha ? 4 : 3;
                for (int32_t x = 0; x < w; ++x) {
                    const uint16_t* p = deepSrc + size_t(step) * size_t(x);
                    for (int c = 0; c < 3; ++c) {
                        // Index 2 - c reverses the order: c = 0 takes sample 2, blue, and c = 2
                        // takes sample 0, red. The low plane uses the same positions, so both
                        // halves of a sample share one offset.
                        row[3 * size_t(x) + size_t(c)] = uint8_t(p[2 - c] >> 8);
                        low[3 * size_t(x) + size_t(c)] = uint8_t(p[2 - c]);
                    }
                    if (alpha) {
                        a[x] = uint8_t(p[3] >> 8);
                        aLow[x] = uint8_t(p[3]);
                    }
                }
                break;
            }
        }
    }
    // The IDAT chunk is added without data of its own: on saving, its WriteBody takes the lines
    // from the header's store.
    ChunkList.Add(std::make_unique<TChunkIDAT>(this));
    ChunkList.Add(std::make_unique<TChunkIEND>(this));
}

}  // namespace vorlix
