#pragma once
// The interface every picture kind offers: Bitmap, TJPEGImage, TGIFImage, TPNGObject.
#include <string>

#include "pixels/color.h"
#include "platform/stream.h"

namespace vorlix {

class Bitmap;

class TGraphic {
public:
    virtual ~TGraphic() = default;

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Opens the file (regular files only) and reads it with LoadFromStream.
    virtual void LoadFromPath(const std::string& path);
    // Writes through SaveToStream into a temporary file that replaces path when complete.
    virtual void SaveToPath(const std::string& path);

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const = 0;
    // The class name users see in messages ("TBitmap", "TGIFImage", ...).
    virtual const char* ClassName() const { return "TGraphic"; }
    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool value) { transparent_ = value; }

    // Draws the picture into rect of canvas, scaled to it.
    virtual void DrawOn(Bitmap& canvas, const TRect& rect) = 0;
    // Takes over the picture of source; raises EConvertError when the kinds cannot meet.
    virtual void CopyPictureFrom(TGraphic& source);
    // Gives the picture to target; returns false when this kind cannot give target one.
    virtual bool CopyPictureTo(TGraphic& target);

protected:
    // The error both directions raise when neither side knows the other.
    [[noreturn]] static void RaiseCannotAssign(const TGraphic& source, const TGraphic& target);
    bool transparent_ = false;
};

}  // namespace vorlix
