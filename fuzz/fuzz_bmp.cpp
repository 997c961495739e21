// The BMP reader on arbitrary bytes: it may refuse a file, never crash, hang or overrun.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/bitmap.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/stream.h"

// A short file may name a large size and load as zeros; a lower limit keeps such inputs
// from dominating the run while every path of the reader stays reachable.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const vorlix::TPixelLimit limit(std::min<int64_t>(vorlix::MaxPixels(), 1 << 18));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vorlix::TReadOnlyMemoryStream stream(data, size);
    vorlix::Bitmap b;
    try {
        // Alpha kept where the file has it, as a target with transparency asks.
        b.LoadBmp(stream, true);
    } catch (const vorlix::Exception&) {
        return 0;
    }
    if (b.Empty()) return 0;
    // What a route does next: read every row, draw it scaled, write it back.
    try {
        std::vector<uint8_t> row(size_t(b.Width()) * 4);
        for (int y = 0; y < b.Height(); ++y) b.ReadRowBgrx(y, row.data());
        vorlix::Bitmap small;
        // A small target keeps each input fast; the scaling maths still meets every size.
        small.SetSize(1 + b.Width() % 61, 1 + b.Height() % 47);
        small.StretchDrawGraphic(vorlix::TRect(0, 0, small.Width(), small.Height()), &b);
        vorlix::TMemoryStream out;
        b.SaveToStream(out);
        out.SetPosition(0);
        vorlix::Bitmap again;
        again.LoadFromStream(out);
    } catch (const vorlix::Exception&) {
    }
    return 0;
}
