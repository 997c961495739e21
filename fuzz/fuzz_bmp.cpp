// The BMP reader on arbitrary bytes: it may refuse a file, never crash, hang or overrun.
#include <cstddef>
#include <cstdint>

#include "image/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vorlix::TReadOnlyMemoryStream stream(data, size);
    vorlix::Bitmap b;
    try {
        b.LoadFromStream(stream);
    } catch (const vorlix::Exception&) {
        return 0;
    }
    if (b.Empty()) return 0;
    // What a route does next: read every row, draw it scaled, write it back.
    try {
        std::vector<uint8_t> row(size_t(b.Width()) * 4);
        for (int y = 0; y < b.Height(); ++y) b.ReadRowBgrx(y, row.data());
        vorlix::Bitmap small;
        small.SetSize(1 + b.Width() / 3, 1 + b.Height() / 2);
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
