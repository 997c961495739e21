#include "codecs/gif/gif_codec.h"

#include <algorithm>
#include <cstring>

#include "pixels/little_endian.h"
#include "platform/exceptions.h"

namespace vorlix {

namespace {

// Skips a chain of sub-blocks; false at the end of the stream.
bool SkipSubBlocks(TStream& s) {
    for (;;) {
        uint8_t n;
        if (s.Read(&n, 1) != 1) return false;
        if (n == 0) return true;
        s.Seek(n, SeekOrigin::Current);
    }
}

class TGifCodec final : public TCodec {
public:
    PictureKind Kind() const override { return PictureKind::Gif; }
    const char* Name() const override { return "GIF"; }
    const std::vector<std::string>& Extensions() const override {
        static const std::vector<std::string> extensions{".gif"};
        return extensions;
    }

    bool Sniff(const uint8_t* bytes, size_t size) const override {
        return size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
    }

    // The screen from the header and every frame's size from a walk over the blocks, which
    // skips the pixel data unread.
    bool Probe(TStream& s, TPictureShape& shape) const override {
        uint8_t b[13];
        if (s.Read(b, sizeof b) != sizeof b || b[0] != 'G' || b[1] != 'I' || b[2] != 'F') return false;
        shape.Width = LE16(b + 6);
        shape.Height = LE16(b + 8);
        shape.LoadBytesPerPixel = 7.5;
        if (b[10] & 0x80) s.Seek(3 * (2 << (b[10] & 7)), SeekOrigin::Current);
        int frames = 0;
        uint64_t frameBytes = 0;
        for (;;) {
            uint8_t block;
            if (s.Read(&block, 1) != 1 || block == 0x3B) break;
            if (block == 0x21) {
                if (s.Read(&block, 1) != 1 || !SkipSubBlocks(s)) break;
            } else if (block == 0x2C) {
                uint8_t d[10];
                if (s.Read(d, 9) != 9) break;
                ++frames;
                frameBytes += uint64_t(LE16(d + 4)) * LE16(d + 6);
                if (d[8] & 0x80) s.Seek(3 * (2 << (d[8] & 7)), SeekOrigin::Current);
                if (s.Read(d, 1) != 1 || !SkipSubBlocks(s)) break;
            } else {
                break;  // loading stops here too
            }
        }
        shape.Frames = frames;
        if (frames >= 2) shape.FrameBytes = 2 * frameBytes;
        return true;
    }

    // The first frame drawn over white, or with its transparent pixels clear; a warning
    // while loading counts as data that ended early.
    TDecodedPicture Decode(TStream& stream, const TDecodeOptions& options) const override {
        TPixelLimit limit(options.MaxPixels);
        TGifSource gif = LoadGifSource(stream, TGifUse::Draw, options.KeepAlpha);
        TDecodedPicture out;
        out.Picture = std::move(gif.Working);
        out.EndedEarly = gif.Warned;
        out.Frames = gif.Frames;
        return out;
    }
    // The decoder reads its file sub-block by sub-block.
    bool DecodesFromMemory() const override { return true; }

    // A GIF file has no place for a profile that viewers read.
    bool CarriesProfile() const override { return false; }
    // One transparent index.
    bool KeepsAlpha() const override { return true; }

    std::unique_ptr<TGraphic> Encode(Bitmap&& picture, const TPictureMetadata&, const TEncodeOptions& options,
                                     TWarnings&) const override {
        auto gif = std::make_unique<TGIFImage>();
        if (options.SetReduction) {
            gif->Reduction = options.Reduction;
            if (options.ReductionDepth != 0) gif->ReductionDepth = options.ReductionDepth;
        }
        gif->CopyPictureFrom(picture);
        picture.Clear();
        // The reduction gives a full table of 256 (or 16, or 2) entries; the file holds the
        // colours the picture uses, rounded up to a power of two as the format counts them.
        for (int i = 0; i < gif->Frames().Count(); ++i) gif->Frames()[i].ColorMap().DropUnusedColors();
        if (!HasImage(*gif))
            throw EInvalidGraphic("The GIF encoder gave no image; nothing is written", ErrorKind::EncoderGaveNothing,
                                  {"GIF"});
        return gif;
    }

    double EncodeBytesPerPixel() const override { return 8.5; }
};

}  // namespace

const TCodec& GifCodec() {
    static const TGifCodec codec;
    return codec;
}

bool HasImage(const TGIFImage& image) {
    for (int i = 0; i < image.Frames().Count(); ++i)
        if (!image.Frames()[i].Empty()) return true;
    return false;
}

namespace {

// The first frame over white with the pixels that showed the white made clear: those of
// the frame's transparent index and those of the screen outside the frame.
void ClearWhereTransparent(TGIFImage& image, Bitmap& working) {
    TGIFSubImage& frame = image.Frames()[0];
    const int transparent =
        frame.IsTransparent() && frame.ControlExtension() ? frame.ControlExtension()->TransparentIndex() : -1;
    const int w = working.Width(), h = working.Height();
    const int fx = frame.Left(), fy = frame.Top(), fw = frame.Width(), fh = frame.Height();
    const bool covers = fx <= 0 && fy <= 0 && fx + fw >= w && fy + fh >= h;
    const std::vector<uint8_t>& pixels = frame.PixelData();
    const bool has = frame.HasPixelData() && pixels.size() >= size_t(fw) * size_t(fh);
    if (covers &&
        (transparent < 0 || !has || std::find(pixels.begin(), pixels.end(), uint8_t(transparent)) == pixels.end()))
        return;
    auto clear = [&](int x, int y) {
        const int u = x - fx, v = y - fy;
        if (u < 0 || v < 0 || u >= fw || v >= fh) return true;
        return has && transparent >= 0 && pixels[size_t(v) * size_t(fw) + size_t(u)] == transparent;
    };
    working.SetPixelLayout(PixelLayout::Bgra32);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = working.Row(y);
        for (int x = 0; x < w; ++x)
            if (clear(x, y)) row[4 * x + 3] = 0;
    }
}

}  // namespace

TGifSource LoadGifSource(TStream& stream, TGifUse use, bool keepAlpha) {
    TGifSource result;
    auto source = std::make_unique<TGIFImage>();
    bool warned = false;
    source->WarningHandler = [&warned](const void*, int, const std::string&) { warned = true; };
    source->LoadFromStream(stream);
    source->WarningHandler = nullptr;
    result.Warned = warned;
    result.Frames = source->Frames().Count();
    if (!HasImage(*source)) throw EInvalidGraphic("The file holds no picture", ErrorKind::NoPicture);
    if (source->Frames().Count() >= 2 && use != TGifUse::Draw) {
        // Copied before drawing, so the source (and any painter its drawing starts) is
        // gone as soon as the first frame is on the working picture.
        result.Animation = std::make_unique<TGIFImage>();
        result.Animation->CopyPictureFrom(*source);
    }
    if (!result.Animation || use != TGifUse::Keep) {
        result.Working = DrawnOnWhite(*source);
        if (keepAlpha) ClearWhereTransparent(*source, result.Working);
    }
    return result;
}

}  // namespace vorlix
