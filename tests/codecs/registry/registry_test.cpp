// Every codec of the registry, through the interface alone: what it writes it recognises,
// probes and reads back, and a header that claims more than the pixel limit is refused
// before any pixel memory is made.
#include <gtest/gtest.h>

#include "codecs/registry.h"
#include "fixtures/app_fixture.h"
#include "platform/exceptions.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

// Runs the same checks over whatever AllCodecs returns, so a newly registered codec is covered
// without a change here. Written supplies the input: it encodes a generated 24-bit picture with
// default metadata and options and returns the bytes, leaving the warnings unread. The tests then
// look the codec up by those bytes, probe and decode them, and lower the pixel limit beneath their
// size. A codec that cannot encode has no such bytes and gets the lookup checks alone.
std::vector<uint8_t> Written(const TCodec& codec, int width, int height) {
    TWarnings warnings;
    std::unique_ptr<TGraphic> encoded =
        codec.Encode(Pattern(width, height, PixelLayout::Bgr24), TPictureMetadata(), TEncodeOptions(), warnings);
    TMemoryStream out;
    encoded->SaveToStream(out);
    return out.Bytes();
}

}  // namespace

TEST(Registry, FindsEachCodecByKindExtensionAndSignature) {
    // With an empty registry the loop would check nothing and the test would pass.
    ASSERT_FALSE(AllCodecs().empty());
    for (const TCodec* codec : AllCodecs()) {
        SCOPED_TRACE(codec->Name());
        EXPECT_EQ(CodecFor(codec->Kind()), codec);
        // Fatal, because front() below must not be called on an empty list.
        ASSERT_FALSE(codec->Extensions().empty());
        for (const std::string& e : codec->Extensions()) EXPECT_EQ(KindOfExtension(e), codec->Kind()) << e;
        EXPECT_STREQ(KindExtension(codec->Kind()), codec->Extensions().front().c_str());
        EXPECT_STREQ(KindName(codec->Kind()), codec->Name());
        if (!codec->CanEncode()) continue;
        const std::vector<uint8_t> bytes = Written(*codec, 7, 5);
        EXPECT_EQ(KindOfSignature(bytes.data(), bytes.size()), codec->Kind());
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        EXPECT_EQ(SniffKind(stream), codec->Kind());
        // Sniffing has to leave the stream where it was, so that a decoder can then read from the
        // first byte.
        EXPECT_EQ(stream.Position(), 0);
    }
    EXPECT_EQ(CodecFor(PictureKind::None), nullptr);
    EXPECT_EQ(KindOfExtension(".txt"), PictureKind::None);
    EXPECT_EQ(KindOfSignature(reinterpret_cast<const uint8_t*>("hello"), 5), PictureKind::None);
}

TEST(Registry, EachCodecProbesAndDecodesWhatItWrites) {
    for (const TCodec* codec : AllCodecs()) {
        SCOPED_TRACE(codec->Name());
        if (!codec->CanEncode()) continue;
        const std::vector<uint8_t> bytes = Written(*codec, 7, 5);
        TReadOnlyMemoryStream probed(bytes.data(), bytes.size());
        TPictureShape shape;
        ASSERT_TRUE(codec->Probe(probed, shape));
        EXPECT_EQ(shape.Width, 7);
        EXPECT_EQ(shape.Height, 5);
        // A fresh stream, so that decoding does not depend on where Probe left the other one.
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        const TDecodedPicture decoded = codec->Decode(stream, TDecodeOptions());
        EXPECT_EQ(decoded.Picture.Width(), 7);
        EXPECT_EQ(decoded.Picture.Height(), 5);
        EXPECT_FALSE(decoded.EndedEarly);
        // A header that is no header.
        const uint8_t junk[16] = {};
        TReadOnlyMemoryStream nothing(junk, sizeof junk);
        EXPECT_FALSE(codec->Probe(nothing, shape));
    }
}

TEST(Registry, EachCodecRefusesAPictureAboveTheLimitFromItsHeader) {
    for (const TCodec* codec : AllCodecs()) {
        SCOPED_TRACE(codec->Name());
        if (!codec->CanEncode()) continue;
        const std::vector<uint8_t> bytes = Written(*codec, 40, 30);
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        TDecodeOptions options;
        // One pixel too few: the picture has 40 * 30 = 1200 and the limit is 1199, so a comparison
        // that is off by one shows up.
        options.MaxPixels = 40 * 30 - 1;
        EXPECT_THROW(codec->Decode(stream, options), EOutOfResources);
    }
}
