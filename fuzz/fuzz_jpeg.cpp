// Feeds arbitrary bytes to the JPEG reader, decodes them under varied settings and
// encodes what comes out.
#include <cstddef>
#include <cstdint>

#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/jpeg/jpeg_image.h"
#include "pixels/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    // The settings come from the input's length so the bytes themselves stay a plain file.
    const size_t mode = size % 16;
    try {
        // The header probe reads the orientation and the frame without the decoder.
        TReadOnlyMemoryStream in(data, size);
        TPictureShape shape;
        if (JpegCodec().Probe(in, shape) && (shape.Width < 0 || shape.Height < 0 || shape.Orientation < 1))
            __builtin_trap();
    } catch (const Exception&) {
    }
    try {
        TJPEGImage jpeg;
        TReadOnlyMemoryStream in(data, size);
        jpeg.LoadFromStream(in);
        jpeg.SetScaleDown(int(mode % 4));
        jpeg.SetSpeedMode(mode & 4 ? TJPEGSpeedMode::Fast : TJPEGSpeedMode::Precise);
        jpeg.SetGrayOutput(mode == 5);
        jpeg.SetBlockSmoothing(mode != 6);
        Bitmap& decoded = jpeg.DecodedBitmap();
        if (decoded.Width() != jpeg.Width() || decoded.Height() != jpeg.Height()) __builtin_trap();
        if (int64_t(decoded.Width()) * decoded.Height() <= 256 * 256) {
            TJPEGImage out;
            out.CopyPictureFrom(decoded);
            out.SetEncodeQuality(uint8_t(size));
            out.SetProgressiveWrite(mode & 1);
            TMemoryStream bytes;
            out.SaveToStream(bytes);
        }
    } catch (const Exception&) {
    }
    return 0;
}
