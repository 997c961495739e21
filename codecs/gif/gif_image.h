#pragma once
// TGIFImage: a GIF file held as a tree of objects (header with the logical screen and the
// global colour table, frames with their extensions, local tables and pixels), read and
// written in the same layout.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codecs/gif/gif_color_map.h"
#include "codecs/gif/gif_extensions.h"
#include "codecs/gif/gif_item.h"
#include "codecs/gif/gif_painter.h"
#include "pixels/bitmap.h"
#include "pixels/graphic.h"
#include "reduce/reduce_colors.h"

namespace vorlix {

class TGIFImage;

// A frame's transparency: Height rows of ((Width + 15) / 16) * 2 bytes, pixel x at bit
// 7 - (x % 8) of byte x / 8, a set bit marking a transparent pixel.
struct TFrameMask {
    int Width = 0;
    int Height = 0;
    int RowBytes = 0;
    std::vector<uint8_t> Bits;
    bool IsSet(int x, int y) const { return (Bits[static_cast<size_t>(y) * RowBytes + (x >> 3)] >> (7 - (x & 7))) & 1; }
};

// The packed fields of the logical screen descriptor (ScreenFlags).
constexpr uint8_t kGlobalColorTableFlag = 0x80;
constexpr int kColorResolutionShift = 4;  // 3 bits: bits per primary colour - 1
constexpr uint8_t kScreenSortFlag = 0x08;
// The packed fields of an image descriptor (ImageFlags).
constexpr uint8_t kLocalColorTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint8_t kImageSortFlag = 0x20;
constexpr uint8_t kImageReservedBits = 0x18;
// Both: a colour table of 2 << size entries.
constexpr uint8_t kColorTableSizeMask = 0x07;

// The 7 bytes of the logical screen descriptor.
struct TLogicalScreenDescriptor {
    uint16_t LogicalWidth = 0;
    uint16_t LogicalHeight = 0;
    uint8_t ScreenFlags = 0;
    uint8_t BackgroundIndex = 0;
    uint8_t PixelAspect = 0;
};

// The 10 bytes of an image descriptor.
struct TImageDescriptor {
    uint8_t Separator = kImageSeparator;
    uint16_t Left = 0;
    uint16_t Top = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t ImageFlags = 0;
};

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* image);
    void CopyFrom(const TGIFHeader& source);
    void CopyFrom(const TGIFColorMap& map);
    GIFVersion RequiredVersion() const override { return GIFVersion::Version87a; }
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    void Reset();
    void ComposeFlags();
    int BitsPerPixel() const { return colorMap_.IndexBits(); }
    int ColorResolution() const { return colorMap_.IndexBits() - 1; }
    // The global map's colour at BackgroundIndex.
    TColorWord BackgroundColor();

    TLogicalScreenDescriptor& ScreenDescriptor() { return screen_; }
    const TLogicalScreenDescriptor& ScreenDescriptor() const { return screen_; }
    TGIFGlobalColorMap& ColorMap() { return colorMap_; }
    const TGIFGlobalColorMap& ColorMap() const { return colorMap_; }

private:
    TLogicalScreenDescriptor screen_;
    TGIFGlobalColorMap colorMap_;
};

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* image);
    ~TGIFSubImage() override;

    GIFVersion RequiredVersion() const override;
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    // Takes over another frame: descriptor, pixels, local map, extensions (through a
    // memory stream, so links are set as on loading) and its rendered picture.
    void CopyFrom(const TGIFSubImage& source);
    // A Bitmap becomes the frame (reduced with the image's settings unless indexed); any
    // other graphic is first copied or drawn onto a Bitmap. EConvertError when it cannot be.
    void CopyFrom(TGraphic& source);
    void CopyFromBitmap(Bitmap& source);
    // A copy of the rendered frame.
    void CopyTo(Bitmap& target);
    // Marks the pixels whose mask byte (Width * Height of them) is not 0 as transparent.
    void ImportMask(const std::vector<uint8_t>& mask);
    // The entry index, where any pixel has it, becomes the frame's transparent index.
    void ImportTransparentIndex(int index);

    // --- rendering (the caches are guarded by the image's render lock) ---
    // The image's render lock, held; a frame without an image has none to take.
    std::unique_lock<std::recursive_mutex> LockRender() const;
    Bitmap* RenderFrame();
    bool HasFrameMask();
    const TFrameMask* FrameMask() const { return frameMask_.get(); }
    const Bitmap* FrameBitmap() const { return frameBitmap_.get(); }
    // The palette every rendering of the frame uses.
    std::optional<TPalette> Palette();
    void SetPalette(const std::optional<TPalette>& palette);

    void Reset();
    void SetFrameBounds(int left, int top, int width, int height);
    int Left() const { return descriptor_.Left; }
    int Top() const { return descriptor_.Top; }
    int Width() const { return descriptor_.Width; }
    int Height() const { return descriptor_.Height; }
    void SetLeft(int v) { SetFrameBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetFrameBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetFrameBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetFrameBounds(Left(), Top(), Width(), v); }
    bool Interlaced() const { return (descriptor_.ImageFlags & kInterlaceFlag) != 0; }
    void SetInterlaced(bool v) {
        descriptor_.ImageFlags = static_cast<uint8_t>(v ? descriptor_.ImageFlags | kInterlaceFlag
                                                        : descriptor_.ImageFlags & ~kInterlaceFlag);
    }
    TGIFColorMap& EffectiveColorMap();
    bool Empty() const;

    // Width * Height pixels, each set to fill.
    void AllocatePixels(uint8_t fill = 0);
    void ReleasePixels();
    uint8_t* RowOf(int y);
    uint8_t PixelAt(int x, int y);
    bool HasPixelData() const { return hasPixels_; }
    std::vector<uint8_t>& PixelData() { return pixels_; }
    const std::vector<uint8_t>& PixelData() const { return pixels_; }

    void DecodePixels(TStream& stream);
    void EncodePixels(TStream& stream);
    void ComposeFlags();

    TImageDescriptor& Descriptor() { return descriptor_; }
    const TImageDescriptor& Descriptor() const { return descriptor_; }
    TGIFLocalColorMap& ColorMap() { return colorMap_; }
    const TGIFLocalColorMap& ColorMap() const { return colorMap_; }
    TGIFExtensionList& FrameExtensions() { return extensions_; }
    const TGIFExtensionList& FrameExtensions() const { return extensions_; }

    TGIFGraphicControlExtension* ControlExtension() const { return controlExtension_; }
    void SetControlExtension(TGIFGraphicControlExtension* e) { controlExtension_ = e; }
    bool IsTransparent() const { return isTransparent_; }
    void SetIsTransparent(bool v) { isTransparent_ = v; }

    // PaletteHandle is the cached palette the frame is drawn with (a system palette handle on the platform the
    // design names; the palette itself here). Dropped whenever the frame's colours change.
    void DropPaletteHandle() { paletteHandle_.reset(); }
    // Drops the rendered picture and the mask of the frame.
    void DropCaches();

private:
    TImageDescriptor descriptor_;
    TGIFLocalColorMap colorMap_;
    TGIFExtensionList extensions_;
    std::vector<uint8_t> pixels_;
    bool hasPixels_ = false;
    TGIFGraphicControlExtension* controlExtension_ = nullptr;  // owned by extensions_
    bool isTransparent_ = false;
    std::optional<TPalette> paletteHandle_;
    bool maskPending_ = true;
    std::unique_ptr<Bitmap> frameBitmap_;
    std::unique_ptr<TFrameMask> frameMask_;

    std::unique_ptr<Bitmap> RenderFramePlain();
    std::unique_ptr<Bitmap> RenderFrameDithered();
    void ImportRows(const Bitmap& bmp);
};

class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
};

class TGIFImageList : public TGIFList<TGIFSubImage> {
public:
    using TGIFList::TGIFList;
    // Reads the frames up to the trailer, an unknown block or the end of the stream.
    void LoadFromStream(TStream& stream, TGIFImage* parent);
};

enum class TGIFEncoding : uint8_t { EncodeLzw = 0, EncodeRle = 1 };

// PaintFlags bits.
enum TGIFDrawOption : uint16_t {
    DrawThreaded = 1 << 0,
    DrawTransparent = 1 << 1,
    DrawAnimated = 1 << 2,
    DrawLooped = 1 << 3,
    DrawLoopForever = 1 << 4,
    DrawCheckCanvas = 1 << 5,
    DrawDirect = 1 << 6,
    DrawClearEachPass = 1 << 7,
    DrawTiled = 1 << 8,
    DrawDither = 1 << 9,
    DrawAutoDither = 1 << 10,
};
constexpr uint16_t kDefaultPaintFlags = 0x060F;
constexpr TColorWord kNoColor = 0x1FFFFFFF;
constexpr int kNormalThreadPriority = 3;

class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    // --- the graphic interface ---
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void LoadFromPath(const std::string& path) override;
    int Width() const override { return header_.ScreenDescriptor().LogicalWidth; }
    int Height() const override { return header_.ScreenDescriptor().LogicalHeight; }
    bool Empty() const override { return frames_.IsEmpty(); }
    const char* ClassName() const override { return "TGIFImage"; }
    void DrawOn(Bitmap& canvas, const TRect& rect) override;
    // Another TGIFImage is copied whole; a Bitmap or another graphic becomes one frame.
    void CopyPictureFrom(TGraphic& source) override;
    // A Bitmap target receives the picture of frame 0 on the logical screen.
    bool CopyPictureTo(TGraphic& target) override;

    void SetWidth(int value);
    void SetHeight(int value);

    // --- the tree ---
    TGIFHeader& ScreenHeader() { return header_; }
    const TGIFHeader& ScreenHeader() const { return header_; }
    TGIFImageList& Frames() { return frames_; }
    const TGIFImageList& Frames() const { return frames_; }
    int AppendFrame(std::unique_ptr<TGIFSubImage> frame);
    // A graphic becomes a new frame first.
    int AppendFrame(TGraphic& graphic);
    void Reset();

    GIFVersion RequiredVersion() const;
    int MaxBitsPerPixel() const;
    int MaxColorResolution() const;

    // --- reports ---
    void ReportWarning(const void* sender, int severity, const std::string& message);
    void Progress(const void* sender, TProgressStage stage, int percent, bool redrawNow, const std::string& message);
    TGIFWarningHandler WarningHandler;
    TGIFProgressHandler ProgressHandler;
    // The platform's change notification: the picture changed.
    std::function<void()> OnChange;
    void Changed();

    // --- settings ---
    uint16_t PaintFlags = kDefaultPaintFlags;
    // How a true-colour Bitmap becomes a frame.
    ReductionMethod Reduction = ReductionMethod::ReduceToWebSafe216;
    int ReductionDepth = 8;  // bits for ReduceToGrayRamp and ReduceByOctree
    DitherMethod DitherChoice = DitherMethod::DitherNearest;
    TGIFEncoding GifEncoding = TGIFEncoding::EncodeLzw;
    // The painter thread's priority on the design's scale (kNormalThreadPriority is normal). Linux lets an
    // unprivileged thread lower its priority but never raise it back, so it is not applied: the painter
    // records it (TGIFPainter::Priority), copies of the image take it along, and the thread runs at the
    // process's priority.
    int PainterPriority = kNormalThreadPriority;
    int PlaybackSpeed = 100;
    TColorWord PaintBackgroundColor = kNoColor;

    TGIFPaintHandlers PaintHandlers;
    // The painters' clock; none means the real one.
    std::shared_ptr<TPainterClock> PainterClock;

    // --- the whole picture ---
    // The image palette used when drawing (none without colours).
    std::optional<TPalette> Palette();
    void SetPalette(const std::optional<TPalette>& palette);
    // Frame 0 on the logical screen (cached); none while the image has no frames.
    Bitmap* FirstFrameBitmap();
    Bitmap* RenderedBitmap() { return renderedBitmap_.get(); }
    bool PaletteChanged() const { return paletteChanged_; }
    // Dithered rendering is asked for, and not only for a palette display (see DrawAutoDither).
    bool DitherWanted() const;

    // --- painters ---
    void StopOwnPainter();
    void StopAllPainters();
    TGIFPainter* CreatePainter(TGIFPainter** slot, Bitmap* canvas, uint16_t options, const TRect& rect);
    void DrawBacking(Bitmap& canvas, const TRect& rect);
    TGIFPainter* OwnPainter() const { return ownPainter_; }
    // Painters whose run has not ended, in the order they were made.
    int LivePainterCount();
    // Guards the frames' rendered pictures and masks against the painter thread.
    std::recursive_mutex& RenderLock() const { return renderLock_; }

    // --- caches ---
    // Drops PaletteHandle, the cached palette the image is drawn with (see TGIFSubImage::DropPaletteHandle).
    void DropPaletteHandle() { paletteHandle_.reset(); }
    void DropRenderedBitmap();

private:
    friend class TGIFPainter;
    void CopyImage(TGIFImage& source);
    void ServeOwnerQueue();
    void ReapFinishedPainters();

    TGIFHeader header_;
    TGIFImageList frames_;
    // MaxBitsPerPixel while saving, when every frame without a map of its own asks for it
    // and the maps cannot change; 0 otherwise.
    int bitsWhileSaving_ = 0;
    std::optional<TPalette> paletteHandle_;
    std::unique_ptr<Bitmap> renderedBitmap_;
    bool paletteChanged_ = false;
    bool drawing_ = false;
    bool paletteQuery_ = false;

    mutable std::recursive_mutex renderLock_;
    std::recursive_mutex painterLock_;  // LivePainters and OwnPainter
    std::vector<TGIFPainter*> livePainters_;
    std::vector<std::unique_ptr<TGIFPainter>> painters_;  // every painter not yet joined
    TGIFPainter* ownPainter_ = nullptr;
};

// --- frame rendering and drawing ---

// The frame's rectangle on the logical screen mapped into d.
TRect ScaleFrameRect(const TGIFSubImage& frame, const TRect& d);
void DrawFrame(TGIFSubImage& frame, Bitmap& canvas, TRect rect, bool transparent, bool tiled);
void StretchDrawFrame(TGIFSubImage& frame, Bitmap& canvas, const TRect& rect, bool transparent, bool tiled);
// Copies source (srcWidth x srcHeight) into dstRect of dst, nearest pixel when the sizes
// differ, leaving the pixels whose mask bit is set as they were.
void MaskedStretchCopy(Bitmap& dst, const TRect& dstRect, const Bitmap& source, int srcWidth, int srcHeight,
                       const TFrameMask& mask);

}  // namespace vorlix
