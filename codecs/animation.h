#pragma once
// An animation as the frames a viewer shows: each one the whole canvas after that frame is
// drawn (its disposal and the frames below it already done), with how long it stays. One
// codec's animation reaches another's encoder through this, frame by frame, so that no
// more than a frame or two is held at once.
#include "pixels/bitmap.h"

namespace vorlix {

class TAnimationSource {
public:
    virtual ~TAnimationSource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // How often the animation plays; 0: for ever.
    virtual int Loops() const = 0;
    // The canvas after the next frame, Width() x Height(), and the time it stays in
    // milliseconds; false after the last frame.
    virtual bool NextFrame(Bitmap& canvas, int& delayMs) = 0;
};

}  // namespace vorlix
