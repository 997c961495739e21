#pragma once
// A picture already encoded by a library codec: the bytes of the whole file, ready to be
// saved. What a codec's Encode hands back when the library gives the file in one piece.
#include <cstdint>
#include <vector>

#include "pixels/graphic.h"

namespace vorlix {

class TEncodedFile : public TGraphic {
public:
    // Raises EInvalidGraphic when bytes is empty, so that nothing is written.
    TEncodedFile(std::vector<uint8_t> bytes, int width, int height, const char* className);

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool Empty() const override { return bytes_.empty(); }
    const char* ClassName() const override { return className_; }
    // The bytes are a file, not pixels: drawing them is not what they are for.
    void DrawOn(Bitmap& canvas, const TRect& rect) override;

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int width_, height_;
    const char* className_;
};

}  // namespace vorlix
