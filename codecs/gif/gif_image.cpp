/*
 * Holds a GIF as a tree and moves it to and from a stream in file order: header with the global
 * colour table, frames, trailer byte. On loading, each part leaves the stream where the next one
 * begins, so a byte read only to choose a branch is put back. On saving, the parts ask the image
 * for values taken over all frames, such as the version and the widest index, because the header
 * is written before any frame. Frames can grow the logical screen, and a new screen size or an
 * appended frame drops the rendered picture. Painters may run on threads of their own, so the
 * painter list and the rendered pictures each have a lock.
 */
#include "codecs/gif/gif_image.h"

#include <algorithm>
#include <cctype>

#include "codecs/gif/gif_exception.h"
#include "codecs/gif/lzw_decoder.h"
#include "codecs/gif/lzw_encoder.h"
#include "pixels/little_endian.h"
#include "platform/limits.h"

namespace vorlix {

namespace {
const char* const kLoading = "Loading...";
const char* const kSaving = "Saving...";

// A few bytes of a file may ask for thousands of frames of the largest size each; the frames
// of one image together get a budget of a few times the single picture limit.
constexpr int64_t kFrameBudgetFactor = 4;
}  // namespace

// --- items ---

void TGIFItem::ReportWarning(int severity, const std::string& message) {
    // A warning from an item that belongs to no image is dropped.
    if (image_) image_->ReportWarning(this, severity, message);
}

void TGIFItem::SaveToFile(const std::string& path) {
    TFileStream s(path, FileMode::Create);
    SaveToStream(s);
}

void TGIFItem::LoadFromFile(const std::string& path) {
    TFileStream s(path, FileMode::Read);
    LoadFromStream(s);
}

// --- header ---

TGIFHeader::TGIFHeader(TGIFImage* image) : TGIFItem(image), colorMap_(this) {}

void TGIFHeader::Reset() {
    screen_ = TLogicalScreenDescriptor{};
    colorMap_.Reset();
}

void TGIFHeader::CopyFrom(const TGIFHeader& source) {
    if (&source == this) return;
    screen_ = source.screen_;
    colorMap_.CopyFrom(source.colorMap_);
}

void TGIFHeader::CopyFrom(const TGIFColorMap& map) { colorMap_.CopyFrom(map); }

TColorWord TGIFHeader::BackgroundColor() { return colorMap_.ColorAt(screen_.BackgroundIndex); }

// Rebuilds the packed byte from the colour maps as they are now, replacing whatever was loaded. An
// unsorted global map of 8 index bits, with a resolution of 7, gives 0x80 | 0x70 | 0x07 = 0xF7.
void TGIFHeader::ComposeFlags() {
    uint8_t flags = 0;
    int count = colorMap_.Count();
    if (count > 0) {
        flags |= kGlobalColorTableFlag;
        if (colorMap_.Sorted()) flags |= kScreenSortFlag;
    }
    int resolution = image_ ? image_->MaxColorResolution() : colorMap_.IndexBits() - 1;
    flags |= static_cast<uint8_t>((resolution & 7) << kColorResolutionShift);
    // Without a global map the size field still records the widest index of the frames' maps,
    // while the table flag stays clear so that no table is expected. When bits is 0, (0 - 1) & 7
    // stores 7.
    int bits = count > 0 ? colorMap_.IndexBits() : (image_ ? image_->MaxBitsPerPixel() : 0);
    flags |= static_cast<uint8_t>((bits - 1) & kColorTableSizeMask);
    screen_.ScreenFlags = flags;
}

void TGIFHeader::SaveToStream(TStream& stream) {
    GIFVersion version = image_ ? image_->RequiredVersion() : GIFVersion::Version87a;
    // An image without frames reports Unknown, so saving it stops here, before a byte is written.
    if (version == GIFVersion::Unknown) throw GIFException("Unsupported GIF version", ErrorKind::Unsupported);
    stream.Write(version == GIFVersion::Version87a ? "GIF87a" : "GIF89a", 6);
    // Must come before the array below, which copies ScreenFlags, and before the test that decides
    // whether the table follows.
    ComposeFlags();
    uint8_t d[7] = {0, 0, 0, 0, screen_.ScreenFlags, screen_.BackgroundIndex, screen_.PixelAspect};
    PutLE16(d, screen_.LogicalWidth);
    PutLE16(d + 2, screen_.LogicalHeight);
    stream.Write(d, 7);
    if (screen_.ScreenFlags & kGlobalColorTableFlag) colorMap_.SaveToStream(stream);
}

// Accepts the three signature letters in either case and does not look at the version digits. On
// failure the stream stays where reading stopped; the image's own LoadFromStream puts it back.
void TGIFHeader::LoadFromStream(TStream& stream) {
    int64_t start = stream.Position();
    uint8_t sig[6];
    ReadExact(stream, sig, 6);
    auto isGif = [&] {
        return std::toupper(sig[0]) == 'G' && std::toupper(sig[1]) == 'I' && std::toupper(sig[2]) == 'F';
    };
    if (!isGif()) {
        // Some files carry a 4-byte prefix in front of the signature.
        stream.SetPosition(start + 4);
        // Reads all six bytes again from the new position: with start 0 the signature is then
        // bytes 4 to 9 and the screen descriptor begins at byte 10.
        ReadExact(stream, sig, 6);
        if (!isGif()) throw GIFException("Invalid GIF signature", ErrorKind::BadSignature);
    }
    uint8_t d[7];
    ReadExact(stream, d, 7);
    screen_.LogicalWidth = LE16(d);
    screen_.LogicalHeight = LE16(d + 2);
    screen_.ScreenFlags = d[4];
    screen_.BackgroundIndex = d[5];
    screen_.PixelAspect = d[6];
    // Checked before the colour table and any frame is read, so an oversized screen fails early.
    CheckPixelLimit(screen_.LogicalWidth, screen_.LogicalHeight);
    // The low three bits give the table size: 7 means 2 << 7 = 256 entries, 0 means 2. Without the
    // flag the map is emptied, or colours of an earlier load would remain.
    if (screen_.ScreenFlags & kGlobalColorTableFlag)
        colorMap_.LoadFromStream(stream, 2 << (screen_.ScreenFlags & kColorTableSizeMask));
    else colorMap_.Reset();
}

// --- frames ---

TGIFSubImage::TGIFSubImage(TGIFImage* image) : TGIFItem(image), colorMap_(this), extensions_(image, this) {}

// Members are destroyed in reverse order of declaration, so without this call the pixels and
// cached pictures would be gone before the extensions were.
TGIFSubImage::~TGIFSubImage() {
    // The extensions reach back into the frame while they go.
    extensions_.Clear();
}

// A single extension or a sorted local map is enough to raise the whole file to 89a, through the
// image's RequiredVersion.
GIFVersion TGIFSubImage::RequiredVersion() const {
    if (colorMap_.Sorted() || !extensions_.IsEmpty()) return GIFVersion::Version89a;
    return GIFVersion::Version87a;
}

// Brings the frame back to the state Empty() reports as true. Left, Top and the image flags keep
// their values.
void TGIFSubImage::Reset() {
    extensions_.Clear();
    colorMap_.Reset();
    ReleasePixels();
    descriptor_.Height = 0;
    descriptor_.Width = 0;
    isTransparent_ = false;
    // Points into extensions_, which has just been cleared, so it must not survive.
    controlExtension_ = nullptr;
    DropCaches();
}

// The local map wins, then the global one. When neither has colours the empty local map is
// returned, so callers get a valid reference but must still check Count().
TGIFColorMap& TGIFSubImage::EffectiveColorMap() {
    if (colorMap_.Count() > 0) return colorMap_;
    if (image_ && image_->ScreenHeader().ColorMap().Count() > 0) return image_->ScreenHeader().ColorMap();
    return colorMap_;
}

bool TGIFSubImage::Empty() const {
    return !hasPixels_ || pixels_.empty() || descriptor_.Width == 0 || descriptor_.Height == 0;
}

// The old pixels go first, so when the limit check throws the frame is left without any. A frame
// of zero area gets an empty buffer, yet hasPixels_ becomes true.
void TGIFSubImage::AllocatePixels(uint8_t fill) {
    ReleasePixels();
    CheckPixelLimit(descriptor_.Width, descriptor_.Height);
    // Widened before multiplying: 65535 * 65535 is 4294836225, more than a 32-bit int can hold.
    pixels_.assign(static_cast<size_t>(descriptor_.Width) * descriptor_.Height, fill);
    hasPixels_ = true;
}

void TGIFSubImage::ReleasePixels() {
    pixels_.clear();
    // clear() alone would keep the memory reserved.
    pixels_.shrink_to_fit();
    hasPixels_ = false;
}

// Moving a frame keeps its pixels; changing its size discards them and allocates new ones of index
// 0. The image's screen then grows to contain the frame and is never shrunk here.
void TGIFSubImage::SetFrameBounds(int left, int top, int width, int height) {
    int oldW = descriptor_.Width, oldH = descriptor_.Height;
    descriptor_.Left = static_cast<uint16_t>(left);
    descriptor_.Top = static_cast<uint16_t>(top);
    descriptor_.Width = static_cast<uint16_t>(width);
    descriptor_.Height = static_cast<uint16_t>(height);
    if (descriptor_.Width != oldW || descriptor_.Height != oldH) {
        DropCaches();
        ReleasePixels();
        if (static_cast<int64_t>(descriptor_.Width) * descriptor_.Height > 0) AllocatePixels();
    }
    if (!image_) return;
    bool warned = false;
    int right = descriptor_.Left + descriptor_.Width;
    int bottom = descriptor_.Top + descriptor_.Height;
    // A grown logical screen is held to the pixel limit like a read one.
    CheckPixelLimit(std::max(right, image_->Width()), std::max(bottom, image_->Height()));
    // With a screen 100 wide, a frame at Left 90 and 20 wide ends at 110, so the screen becomes
    // 110 wide and a warning is given. A screen of width 0 has no size yet and takes the frame's
    // without a warning.
    if (right > image_->Width()) {
        if (image_->Width() >= 1) {
            ReportWarning(kGIFWarningSeverity, "Image width too small for contained frames");
            warned = true;
        }
        // The new bounds are already in the descriptor, so SetWidth's check finds this frame
        // ending exactly at the new width and lets it pass.
        image_->SetWidth(right);
    }
    if (bottom > image_->Height()) {
        if (image_->Height() >= 1) {
            ReportWarning(kGIFWarningSeverity, "Image height too small for contained frames");
            warned = true;
        }
        image_->SetHeight(bottom);
    }
    if (warned) ReportWarning(kGIFWarningSeverity, "Image exceeds Logical Screen size");
}

// Pixels are allocated on first access, so even a read can create a frame of index 0. The pointer
// holds only until the pixels are released or allocated again.
uint8_t* TGIFSubImage::RowOf(int y) {
    if (y < 0 || y >= descriptor_.Height) throw GIFException("Invalid pixel coordinates", ErrorKind::InvalidOperation);
    if (!hasPixels_) AllocatePixels();
    // Reached when the width is 0: the row number is valid but the row has no pixels.
    if (pixels_.empty()) throw GIFException("Image is empty");
    return pixels_.data() + static_cast<size_t>(y) * descriptor_.Width;
}

// Only x is checked here; RowOf checks y.
uint8_t TGIFSubImage::PixelAt(int x, int y) {
    if (x < 0 || x >= descriptor_.Width) throw GIFException("Invalid pixel coordinates", ErrorKind::InvalidOperation);
    return RowOf(y)[x];
}

void TGIFSubImage::ComposeFlags() {
    if (colorMap_.Count() > 0) {
        uint8_t flags = kLocalColorTableFlag;
        if (colorMap_.Sorted()) flags |= kImageSortFlag;
        flags |= static_cast<uint8_t>((colorMap_.IndexBits() - 1) & kColorTableSizeMask);
        descriptor_.ImageFlags = flags;
    } else {
        // No local table: its flag, sort flag and size go; the interlace flag and the reserved bits stay.
        descriptor_.ImageFlags &= kInterlaceFlag | kImageReservedBits;
    }
}

// Needs the descriptor and the extensions loaded first: they supply the size, the row order and
// the fill index.
void TGIFSubImage::DecodePixels(TStream& stream) {
    // Pixels the data leaves out keep the transparent index of a transparent frame, else 0.
    AllocatePixels(isTransparent_ && controlExtension_ ? controlExtension_->TransparentIndex() : 0);
    // The target holds a raw pointer into pixels_, so the buffer must not be resized until
    // decoding ends.
    TLZWDecodeTarget target{pixels_.data(), descriptor_.Width, descriptor_.Height, Interlaced()};
    DecodeLZW(stream, target, [this](const std::string& m) { ReportWarning(kGIFWarningSeverity, m); });
}

// A frame with a local map is coded with that map's bits and its exact colour count. Any other
// frame uses the widest index in the image and the full range of it: 8 bits give a limit of 256.
void TGIFSubImage::EncodePixels(TStream& stream) {
    int bits, limit;
    if (colorMap_.Count() > 0) {
        bits = colorMap_.IndexBits();
        limit = colorMap_.Count();
    } else {
        bits = image_ ? image_->MaxBitsPerPixel() : 8;
        limit = 1 << bits;
    }
    std::unique_ptr<TGIFEncoder> encoder;
    if (image_ && image_->GifEncoding == TGIFEncoding::EncodeRle) encoder = std::make_unique<TRLEEncoder>();
    else encoder = std::make_unique<TLZWEncoder>();
    encoder->Encode(stream, bits, limit, hasPixels_ && !pixels_.empty() ? pixels_.data() : nullptr, Interlaced(),
                    descriptor_.Height, descriptor_.Width);
}

void TGIFSubImage::SaveToStream(TStream& stream) {
    extensions_.SaveToStream(stream);
    // The extensions are already written, so a frame of extensions alone survives a save and
    // produces no image block.
    if (Empty()) return;
    // Runs before the descriptor is built and before EncodePixels, which takes the interlacing
    // from the same flags; the row order written then matches the byte that declares it.
    ComposeFlags();
    // Whatever byte stood where the separator belongs, the block is written as an image.
    uint8_t d[10] = {kImageSeparator};
    PutLE16(d + 1, descriptor_.Left);
    PutLE16(d + 3, descriptor_.Top);
    PutLE16(d + 5, descriptor_.Width);
    PutLE16(d + 7, descriptor_.Height);
    d[9] = descriptor_.ImageFlags;
    stream.Write(d, 10);
    colorMap_.SaveToStream(stream);
    EncodePixels(stream);
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
    Reset();
    extensions_.LoadFromStream(stream, this);
    uint8_t next = 0;
    // The data may end after the extensions; the frame then holds just those and counts as empty.
    if (!TryReadByte(stream, next)) return;
    // Only peeked at: the byte is either the separator that opens the descriptor read below or
    // belongs to the frame list.
    stream.Seek(-1, SeekOrigin::Current);
    if (next == kTrailer || next == 0) return;

    uint8_t d[10];
    ReadExact(stream, d, 10);
    descriptor_.Separator = d[0];
    descriptor_.Left = LE16(d + 1);
    descriptor_.Top = LE16(d + 3);
    descriptor_.Width = LE16(d + 5);
    descriptor_.Height = LE16(d + 7);
    descriptor_.ImageFlags = d[9];
    // If either side is 0, both are replaced by the screen's: a 0 x 20 frame on a 100 x 50 screen
    // becomes 100 x 50. SetFrameBounds does the work, so a frame with an offset can also widen the
    // screen.
    if (descriptor_.Width == 0 || descriptor_.Height == 0) {
        if (image_) {
            SetHeight(image_->Height());
            SetWidth(image_->Width());
        }
        ReportWarning(kGIFWarningSeverity, "Image exceeds Logical Screen size");
    }
    // No else branch is needed, since Reset has already emptied the local map.
    if (descriptor_.ImageFlags & kLocalColorTableFlag)
        colorMap_.LoadFromStream(stream, 2 << (descriptor_.ImageFlags & kColorTableSizeMask));
    DecodePixels(stream);
}

void TGIFSubImage::CopyFrom(const TGIFSubImage& source) {
    // Copying onto itself would lose everything, because Reset empties the target before the
    // source is read.
    if (&source == this) return;
    Reset();
    TMemoryStream buffer;
    const_cast<TGIFExtensionList&>(source.extensions_).SaveToStream(buffer);
    buffer.SetPosition(0);
    // A frame of extensions alone (comments or a loop after the last image) keeps them, so
    // that a copied animation loses nothing.
    if (source.Empty()) {
        extensions_.LoadFromStream(buffer, this);
        return;
    }
    descriptor_ = source.descriptor_;
    isTransparent_ = source.isTransparent_;
    pixels_ = source.pixels_;
    hasPixels_ = true;
    colorMap_.CopyFrom(source.colorMap_);
    extensions_.LoadFromStream(buffer, this);
    if (source.frameBitmap_) frameBitmap_ = std::make_unique<Bitmap>(*source.frameBitmap_);
}

// --- trailer ---

void TGIFTrailer::SaveToStream(TStream& stream) { stream.WriteByte(kTrailer); }

// A stream that simply ends without a trailer is accepted silently, and a wrong byte only gives a
// warning, so the frames already read are kept.
void TGIFTrailer::LoadFromStream(TStream& stream) {
    uint8_t b = 0;
    if (TryReadByte(stream, b) && b != kTrailer) ReportWarning(kGIFWarningSeverity, "Invalid Image trailer");
}

// --- frame list ---

void TGIFImageList::LoadFromStream(TStream& stream, TGIFImage* parent) {
    int64_t size = stream.Size();
    // The comparison by division keeps the product from overflowing; a limit of 1,000,000 pixels
    // gives a budget of 4,000,000.
    int64_t budget = MaxPixels() > INT64_MAX / kFrameBudgetFactor ? INT64_MAX : MaxPixels() * kFrameBudgetFactor;
    int64_t used = 0;
    for (;;) {
        uint8_t b = 0;
        // Zero bytes between blocks are skipped, including one at which a frame stopped after its
        // extensions.
        do {
            if (!TryReadByte(stream, b)) return;
        } while (b == 0);
        if (b == kTrailer) {
            stream.Seek(-1, SeekOrigin::Current);
            return;
        }
        if (b != kExtensionIntroducer && b != kImageSeparator) {
            parent->ReportWarning(parent, kGIFWarningSeverity, "Unknown GIF block type");
            // Left in place, so the trailer check sees it as well.
            stream.Seek(-1, SeekOrigin::Current);
            return;
        }
        // The frame reads its own introducer or separator, so the byte goes back first.
        stream.Seek(-1, SeekOrigin::Current);
        auto frame = std::make_unique<TGIFSubImage>(parent);
        frame->LoadFromStream(stream);
        // A 1000 x 500 frame adds 500,000; one of extensions alone adds nothing. The frame that
        // passes the budget is not added, and the load fails.
        used += static_cast<int64_t>(frame->Width()) * frame->Height();
        if (used > budget)
            throw EOutOfResources(
                "The frames of this GIF together exceed the limit of " + std::to_string(budget) + " pixels",
                ErrorKind::TooLarge, {std::to_string(budget)});
        Add(std::move(frame));
        int64_t pos = stream.Position();
        // Progress follows the position in the stream: byte 500 of 2000 is 25 percent. An unknown
        // size of 0 reports 0 rather than dividing by it.
        parent->Progress(parent, TProgressStage::Running, size > 0 ? static_cast<int>(pos * 100 / size) : 0, false,
                         kLoading);
    }
}

// --- the image ---

TGIFImage::TGIFImage() : header_(this), frames_(this) {}

TGIFImage::~TGIFImage() {
    Reset();
    // Painters still listed lose their image.
    std::lock_guard<std::recursive_mutex> lock(painterLock_);
    for (TGIFPainter* p : livePainters_) p->StopPainter();
}

void TGIFImage::ReportWarning(const void* sender, int severity, const std::string& message) {
    if (WarningHandler) WarningHandler(sender, severity, message);
}

void TGIFImage::Progress(const void* sender, TProgressStage stage, int percent, bool redrawNow,
                         const std::string& message) {
    if (ProgressHandler) ProgressHandler(sender, stage, percent, redrawNow, message);
}

void TGIFImage::Changed() {
    if (OnChange) OnChange();
}

void TGIFImage::DropRenderedBitmap() {
    // The own painter paints onto the rendered picture: it goes first.
    {
        std::lock_guard<std::recursive_mutex> lock(painterLock_);
        // Only a painter drawing onto the rendered picture has to stop; one with another canvas
        // goes on.
        if (ownPainter_ && renderedBitmap_ && ownPainter_->TargetCanvas() == renderedBitmap_.get()) {
            // Repeats until the own painter is gone, serving the owner's queue between attempts. A
            // painter without a thread is told to stop once.
            for (;;) {
                {
                    std::lock_guard<std::recursive_mutex> again(painterLock_);
                    if (!ownPainter_) break;
                    ownPainter_->StopPainter();
                    if (!ownPainter_->Threaded()) break;
                }
                ServeOwnerQueue();
            }
        }
    }
    // The painter lock taken above is released by now, so this function does not itself hold both.
    std::lock_guard<std::recursive_mutex> lock(renderLock_);
    renderedBitmap_.reset();
}

// Painters stop first because they read the frames that are cleared next. The background index and
// pixel aspect keep their values.
void TGIFImage::Reset() {
    StopAllPainters();
    DropRenderedBitmap();
    frames_.Clear();
    header_.ColorMap().Reset();
    header_.ScreenDescriptor().LogicalWidth = 0;
    header_.ScreenDescriptor().LogicalHeight = 0;
    // Comes after the frames and the map are cleared, as it asks all of them for their index
    // widths.
    header_.ComposeFlags();
    DropPaletteHandle();
}

// Refuses a width that would cut off a frame, before anything changes: a frame at Left 40 and 50
// wide allows 90 but not 80. An unchanged width drops no picture and sends no notification.
void TGIFImage::SetWidth(int value) {
    for (auto& f : frames_)
        if (f->Left() + f->Width() > value) throw GIFException("Image width too small for contained frames");
    if (value != Width()) {
        header_.ScreenDescriptor().LogicalWidth = static_cast<uint16_t>(value);
        DropRenderedBitmap();
        Changed();
    }
}

// The same rule as SetWidth, for the frames' bottom edges.
void TGIFImage::SetHeight(int value) {
    for (auto& f : frames_)
        if (f->Top() + f->Height() > value) throw GIFException("Image height too small for contained frames");
    if (value != Height()) {
        header_.ScreenDescriptor().LogicalHeight = static_cast<uint16_t>(value);
        DropRenderedBitmap();
        Changed();
    }
}

int TGIFImage::AppendFrame(std::unique_ptr<TGIFSubImage> frame) {
    int index;
    {
        // A painter reads the frame list from its own thread under this lock.
        std::lock_guard<std::recursive_mutex> lock(renderLock_);
        index = frames_.Add(std::move(frame));
    }
    // Called with the render lock released: it may wait for a painter, and a painter needs that
    // lock to read the frames.
    DropRenderedBitmap();
    Changed();
    return index;
}

// The highest version any frame needs. Unknown, for an image without frames, is what makes the
// header refuse to save.
GIFVersion TGIFImage::RequiredVersion() const {
    if (frames_.IsEmpty()) return GIFVersion::Unknown;
    GIFVersion v = GIFVersion::Version87a;
    for (auto& f : frames_) {
        GIFVersion fv = f->RequiredVersion();
        if (fv > v) v = fv;
        // No frame asks for more than 89a, so the rest need not be looked at.
        if (v == GIFVersion::Version89a) break;
    }
    return v;
}

int TGIFImage::MaxBitsPerPixel() const {
    if (bitsWhileSaving_ > 0) return bitsWhileSaving_;
    int bits = header_.ColorMap().IndexBits();
    for (auto& f : frames_) bits = std::max(bits, f->ColorMap().IndexBits());
    return bits;
}

int TGIFImage::MaxColorResolution() const {
    // An empty map counts as -1; the caller masks the result to 3 bits.
    int r = header_.ColorMap().IndexBits() - 1;
    for (auto& f : frames_) r = std::max(r, f->ColorMap().IndexBits() - 1);
    return r;
}

// Once the starting report has returned, an ending report follows on success and on failure alike.
void TGIFImage::LoadFromStream(TStream& stream) {
    Progress(this, TProgressStage::Starting, 0, false, kLoading);
    try {
        Reset();
        int64_t start = stream.Position();
        try {
            header_.LoadFromStream(stream);
            frames_.LoadFromStream(stream, this);
            TGIFTrailer trailer(this);
            trailer.LoadFromStream(stream);
        } catch (...) {
            // The caller gets the stream back where it was, but the frames read before the failure
            // stay in the image.
            stream.SetPosition(start);
            throw;
        }
    } catch (...) {
        Progress(this, TProgressStage::Ending, 0, true, kLoading);
        throw;
    }
    Progress(this, TProgressStage::Ending, 100, true, kLoading);
}

void TGIFImage::LoadFromPath(const std::string& path) {
    // The whole file in memory: the decoder reads it sub-block by sub-block.
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    LoadFromStream(stream);
}

void TGIFImage::SaveToStream(TStream& stream) {
    Progress(this, TProgressStage::Starting, 0, false, kSaving);
    // Counted once for the whole save: counted per frame, a save would grow with the
    // square of the number of frames.
    struct BitsWhileSaving {
        int& bits;
        // Runs on exceptions too; a value left behind would make MaxBitsPerPixel ignore later
        // changes to the maps.
        ~BitsWhileSaving() { bits = 0; }
    } counted{bitsWhileSaving_};
    // The field is still 0 here, so this call scans all the maps; later calls during the save
    // return the stored result.
    bitsWhileSaving_ = MaxBitsPerPixel();
    try {
        header_.SaveToStream(stream);
        int n = frames_.Count();
        for (int i = 0; i < n; ++i) {
            frames_[i].SaveToStream(stream);
            // After frame 3 of 4 this reports 75. The division is never by 0, since the loop does
            // not run without frames.
            Progress(this, TProgressStage::Running, (i + 1) * 100 / n, false, kSaving);
        }
        TGIFTrailer trailer(this);
        trailer.SaveToStream(stream);
    } catch (...) {
        // Unlike loading, a failed save does not move the stream back; what was written stays.
        Progress(this, TProgressStage::Ending, 0, true, kSaving);
        throw;
    }
    Progress(this, TProgressStage::Ending, 100, true, kSaving);
}

}  // namespace vorlix
