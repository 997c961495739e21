#include "codecs/gif/gif_frames.h"

#include <algorithm>
#include <cstring>

#include "codecs/gif/gif_extensions.h"

namespace vorlix {

namespace {

// A GIF's delays are hundredths of a second; 0 (and 1, which no browser honours) is how
// quick-and-dirty encoders say "as fast as you like", shown as a tenth of a second.
constexpr int kUnitMs = 10;
constexpr int kShortDelayMs = 100;

}  // namespace

TGifFrames::TGifFrames(TGIFImage& image)
    : image_(image),
      width_(image.ScreenHeader().ScreenDescriptor().LogicalWidth),
      height_(image.ScreenHeader().ScreenDescriptor().LogicalHeight) {
    canvas_.assign(size_t(width_) * size_t(height_) * 4, 0);
    // The loop extension says how often the animation repeats after its first showing;
    // 0 repeats for ever. Without one it plays once.
    if (image.Frames().Count() > 0) {
        const TGIFExtensionList& extensions = image.Frames()[0].FrameExtensions();
        for (int i = 0; i < extensions.Count(); ++i)
            if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(&extensions[i]))
                loops_ = loop->LoopCount == 0 ? 0 : std::min(65535, loop->LoopCount + 1);
    }
}

bool TGifFrames::NextFrame(Bitmap& canvas, int& delayMs) {
    TGIFImageList& frames = image_.Frames();
    while (next_ < frames.Count() && frames[next_].Empty()) ++next_;
    if (next_ >= frames.Count()) return false;
    TGIFSubImage& frame = frames[next_++];
    const size_t stride = size_t(width_) * 4;

    // What the frame before asked for its area, now that this one comes.
    if (pendingDisposal_ == GIFDisposalMethod::RestoreToBackground) {
        for (int y = top_; y < bottom_; ++y)
            std::memset(&canvas_[stride * y + size_t(left_) * 4], 0, size_t(right_ - left_) * 4);
    } else if (pendingDisposal_ == GIFDisposalMethod::RestoreToPrevious && !previous_.empty()) {
        canvas_ = previous_;
    }

    const TGIFGraphicControlExtension* control = frame.ControlExtension();
    const GIFDisposalMethod disposal = control ? control->DisposalMethod() : GIFDisposalMethod::NoDisposalSpecified;
    if (disposal == GIFDisposalMethod::RestoreToPrevious) previous_ = canvas_;
    const bool keyed = control && control->TransparentFlag();
    const int key = keyed ? control->TransparentIndex() : -1;

    // The frame's area, cut to the screen.
    left_ = std::clamp(frame.Left(), 0, width_);
    top_ = std::clamp(frame.Top(), 0, height_);
    right_ = std::clamp(frame.Left() + frame.Width(), 0, width_);
    bottom_ = std::clamp(frame.Top() + frame.Height(), 0, height_);
    TGIFColorMap& map = frame.EffectiveColorMap();
    const int entries = map.Count();
    for (int y = top_; y < bottom_; ++y) {
        const uint8_t* indexes = frame.RowOf(y - frame.Top());
        uint8_t* out = &canvas_[stride * y];
        for (int x = left_; x < right_; ++x) {
            const int index = indexes[x - frame.Left()];
            if (index == key) continue;
            // An index past the colour table shows black, as the frame's own drawing does.
            const RGBColor c = index < entries ? map.RGBAt(index) : kBlack;
            uint8_t* p = out + size_t(x) * 4;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = 255;
        }
    }
    pendingDisposal_ = disposal;

    const int delay = control ? control->DelayTime() : 0;
    delayMs = delay <= 1 ? kShortDelayMs : delay * kUnitMs;
    canvas = Bitmap();
    canvas.SetPixelLayout(PixelLayout::Bgra32);
    canvas.SetSize(width_, height_);
    for (int y = 0; y < height_; ++y) std::memcpy(canvas.Row(y), &canvas_[stride * y], stride);
    return true;
}

}  // namespace vorlix
