/*
 * Answers questions about picture kinds by walking one ordered list of codecs. Each walk stops at
 * the first codec that matches by kind, extension or leading bytes. The remaining functions build
 * on those walks, so what a format is called and how it is recognised stay with its codec.
 */
#include "codecs/registry.h"

#include "codecs/avif/avif_codec.h"
#include "codecs/bmp/bmp_codec.h"
#include "codecs/gif/gif_codec.h"
#include "codecs/heif/heif_codec.h"
#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/jxl/jxl_codec.h"
#include "codecs/png/png_codec.h"
#include "codecs/tiff/tiff_codec.h"
#include "codecs/webp/webp_codec.h"

namespace vorlix {

const std::vector<const TCodec*>& AllCodecs() {
    // One line a format. Signatures are tried in this order.
    // clang-format off
    static const std::vector<const TCodec*> codecs{
        &PngCodec(),
        &GifCodec(),
        &JpegCodec(),
        &BmpCodec(),
        &WebPCodec(),
        &TiffCodec(),
        &HeifCodec(),
        &AvifCodec(),
        &JxlCodec(),
    };
    // clang-format on
    return codecs;
}

const TCodec* CodecFor(PictureKind kind) {
    for (const TCodec* c : AllCodecs())
        if (c->Kind() == kind) return c;
    return nullptr;
}

const TCodec* CodecForExtension(const std::string& lowerExtension) {
    for (const TCodec* c : AllCodecs())
        for (const std::string& e : c->Extensions())
            if (e == lowerExtension) return c;
    return nullptr;
}

PictureKind KindOfExtension(const std::string& lowerExtension) {
    const TCodec* c = CodecForExtension(lowerExtension);
    return c ? c->Kind() : PictureKind::None;
}

PictureKind KindOfSignature(const uint8_t* bytes, size_t size) {
    for (const TCodec* c : AllCodecs())
        if (c->Sniff(bytes, size)) return c->Kind();
    return PictureKind::None;
}

PictureKind SniffKind(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t head[kSniffBytes] = {};
    const size_t got = stream.ReadAtMost(head, sizeof head);
    // The caller can then decode from the same place, signature included.
    stream.SetPosition(start);
    // Passing got rather than the buffer's size keeps the zero fill after a short read from
    // counting as file bytes.
    return KindOfSignature(head, got);
}

const char* KindName(PictureKind kind) {
    const TCodec* c = CodecFor(kind);
    return c ? c->Name() : "";
}

const char* KindExtension(PictureKind kind) {
    const TCodec* c = CodecFor(kind);
    // The first extension listed wins, so the list must not be empty: TIFF lists ".tiff" before
    // ".tif" and gets ".tiff".
    return c ? c->Extensions().front().c_str() : nullptr;
}

}  // namespace vorlix
