#pragma once
// A GIF animation as the frames a viewer shows, for a kind that writes animations of its
// own: each frame drawn over what the frames before it left, after their disposal, on a
// canvas of the logical screen that starts out transparent.
#include <vector>

#include "codecs/animation.h"
#include "codecs/gif/gif_image.h"

namespace vorlix {

class TGifFrames : public TAnimationSource {
public:
    // image must outlive this and hold its frames' pixels.
    explicit TGifFrames(TGIFImage& image);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int Loops() const override { return loops_; }
    // The canvas in Bgra32; a frame's delay of 0 is shown as browsers show it, for 100 ms.
    bool NextFrame(Bitmap& canvas, int& delayMs) override;

private:
    TGIFImage& image_;
    int width_, height_;
    int loops_ = 1;
    int next_ = 0;
    // B, G, R, A of the canvas as the frames leave it, and the area the last frame asked to
    // give back when the next one comes.
    std::vector<uint8_t> canvas_, previous_;
    GIFDisposalMethod pendingDisposal_ = GIFDisposalMethod::DoNotDispose;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
};

}  // namespace vorlix
