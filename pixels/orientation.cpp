#include "pixels/orientation.h"

#include <cstring>
#include <vector>

namespace vorlix {

namespace {

// Where the pixel at (x, y) of the upright picture comes from in the stored one: source
// x = ax * x + bx * y + cx, source y likewise, with w and h the stored size.
struct OrientationMap {
    int ax, bx, ay, by;
    bool fromRight, fromBottom;  // cx = w - 1, cy = h - 1
};

// Indexed by Orientation - 1.
constexpr OrientationMap kOrientationMaps[8] = {
    {1, 0, 0, 1, false, false},  // 1: as stored
    {-1, 0, 0, 1, true, false},  // 2: mirrored left to right
    {-1, 0, 0, -1, true, true},  // 3: turned half round
    {1, 0, 0, -1, false, true},  // 4: mirrored top to bottom
    {0, 1, 1, 0, false, false},  // 5: mirrored along the main diagonal
    {0, 1, -1, 0, false, true},  // 6: turned a quarter clockwise
    {0, -1, -1, 0, true, true},  // 7: mirrored along the other diagonal
    {0, -1, 1, 0, true, false},  // 8: turned a quarter anticlockwise
};

template <int kBytes>
void OrientRows(const Bitmap& source, Bitmap& target, const OrientationMap& m) {
    const int w = source.Width(), h = source.Height();
    std::vector<const uint8_t*> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = source.Row(y);
    const int cx = m.fromRight ? w - 1 : 0, cy = m.fromBottom ? h - 1 : 0;
    for (int y = 0; y < target.Height(); ++y) {
        uint8_t* out = target.Row(y);
        // Along a target row the source moves by (ax, ay) per pixel.
        int sx = m.bx * y + cx, sy = m.by * y + cy;
        for (int x = 0; x < target.Width(); ++x, sx += m.ax, sy += m.ay, out += kBytes)
            std::memcpy(out, rows[size_t(sy)] + size_t(sx) * kBytes, kBytes);
    }
}

}  // namespace

void ApplyOrientation(Bitmap& bitmap, int orientation) {
    if (orientation < 2 || orientation > 8 || bitmap.Empty()) return;
    const int bits = bitmap.BitsPerPixel();
    // The 16-bit layouts of old are turned as Bgr24; gray with or without alpha and the
    // deep ones as they are.
    const bool whole = bits == 8 || bits == 24 || bits == 32 || bits == 48 || bits == 64 ||
                       (bits == 16 && (IsGray(bitmap.Layout()) || IsDeep(bitmap.Layout())));
    if (!whole) {
        bitmap.SetPixelLayout(PixelLayout::Bgr24);
        ApplyOrientation(bitmap, orientation);
        return;
    }
    const OrientationMap& m = kOrientationMaps[orientation - 1];
    Bitmap upright;
    upright.SetPixelLayout(bitmap.Layout());
    if (IsIndexed(bitmap.Layout())) upright.SetPaletteEntries(bitmap.Palette());
    if (OrientationSwapsSides(orientation)) upright.SetSize(bitmap.Height(), bitmap.Width());
    else upright.SetSize(bitmap.Width(), bitmap.Height());
    upright.SetTransparent(bitmap.Transparent());
    upright.SetTransparentKey(bitmap.TransparentKey());
    switch (bits) {
        case 8: OrientRows<1>(bitmap, upright, m); break;
        case 16: OrientRows<2>(bitmap, upright, m); break;
        case 24: OrientRows<3>(bitmap, upright, m); break;
        case 48: OrientRows<6>(bitmap, upright, m); break;
        case 64: OrientRows<8>(bitmap, upright, m); break;
        default: OrientRows<4>(bitmap, upright, m); break;
    }
    bitmap.MovePictureFrom(upright);
}

}  // namespace vorlix
