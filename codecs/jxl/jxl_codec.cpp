/*
 * Reads and writes JPEG XL through libjxl. Decoding is a loop over the events libjxl reports: the
 * header fixes the size and sample format, a buffer is handed over for the first frame, TBoxReader
 * gathers the EXIF and XMP boxes between the other events, and the samples become a Bitmap at the
 * end. Encoding first tries to repack a source JPEG's coded data as it is; otherwise it sends
 * header, colours, frame settings, boxes and pixels in that order, and Drain collects the finished
 * file.
 */
#include "codecs/jxl/jxl_codec.h"

#include <jxl/decode.h>
#include <jxl/encode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "codecs/encoded_file.h"
#include "codecs/library_rows.h"

namespace vorlix {

namespace {

using TDecoder = TLibraryPtr<JxlDecoder, JxlDecoderDestroy>;
using TEncoder = TLibraryPtr<JxlEncoder, JxlEncoderDestroy>;

// A metadata box larger than this is no photograph's (EXIF and XMP take kilobytes).
constexpr size_t kMaxBoxBytes = 16 << 20;
// Header bytes a probe hands libjxl at most: the boxes before the codestream and its
// headers fit many times over.
constexpr size_t kMaxProbeBytes = 1 << 20;

const uint8_t kCodestream[] = {0xFF, 0x0A};
const uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// Marked noreturn because cases in Decode's switch end in a call to it without a break; were it
// ever to return, they would run on into the next case.
[[noreturn]] void Refuse(const char* what, ErrorKind kind = ErrorKind::InvalidData) {
    throw EJxlError(std::string("JPEG XL: ") + what, kind);
}

// Running out of memory is told apart from the other errors, so that Recompressed, which catches
// EJxlError and falls back to pixels, still lets EOutOfResources through.
void CheckEncoder(JxlEncoderStatus status, JxlEncoder* encoder, const char* step) {
    if (status == JXL_ENC_SUCCESS) return;
    const JxlEncoderError e = JxlEncoderGetError(encoder);
    if (e == JXL_ENC_ERR_OOM) throw EOutOfResources();
    throw EJxlError(std::string("JPEG XL encoder: ") + step + " failed (error " + std::to_string(int(e)) + ")");
}

// The size as shown: libjxl's sizes are those before the orientation turns the picture.
void UprightSize(const JxlBasicInfo& info, int64_t& width, int64_t& height) {
    // Orientations from JXL_ORIENT_TRANSPOSE (5) up to 8 include a quarter turn, so the sides
    // change places: 400 x 300 stored with orientation 6 is shown as 300 x 400. Orientations 1 to
    // 4 only mirror or turn by half and keep the sides.
    const bool swap = info.orientation >= JXL_ORIENT_TRANSPOSE;
    width = swap ? info.ysize : info.xsize;
    height = swap ? info.xsize : info.ysize;
}

// All four fields must match. A grey picture with the sRGB curve, or sRGB primaries with a plain
// gamma, does not count, and ReadColor then asks for an ICC profile.
bool IsSrgb(const JxlColorEncoding& c) {
    return c.color_space == JXL_COLOR_SPACE_RGB && c.white_point == JXL_WHITE_POINT_D65 &&
           c.primaries == JXL_PRIMARIES_SRGB && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// One metadata box as libjxl hands it over, decompressed, in a buffer that grows as it asks.
class TBoxReader {
public:
    // The type is copied into type_, so the caller may pass a temporary string. The buffer stays
    // lent to libjxl until Grow or Finish releases it, and bytes_ must not be resized in between.
    void Start(JxlDecoder* d, const char* type) {
        type_ = type;
        bytes_.assign(4096, 0);
        JxlDecoderSetBoxBuffer(d, bytes_.data(), bytes_.size());
        filled_ = 0;
        active_ = true;
    }
    // libjxl wants more room.
    void Grow(JxlDecoder* d) {
        // Releasing returns how many bytes of the lent buffer were left unwritten, which gives the
        // filled part. It has to come before the resize, which may move the bytes while libjxl
        // still points at them.
        const size_t left = JxlDecoderReleaseBoxBuffer(d);
        filled_ = bytes_.size() - left;
        // Sizes double from 4096, so 8 MiB may still grow to exactly 16 MiB, and a box that wants
        // more than that is refused.
        if (bytes_.size() * 2 > kMaxBoxBytes) Refuse("a metadata box is too large");
        bytes_.resize(bytes_.size() * 2);
        JxlDecoderSetBoxBuffer(d, bytes_.data() + filled_, bytes_.size() - filled_);
    }
    // The box is complete (the decoder moved on): its type and bytes, or false.
    bool Finish(JxlDecoder* d, std::string& type, std::vector<uint8_t>& bytes) {
        // Decode calls this on nearly every event, so having no box open is the usual case and not
        // an error.
        if (!active_) return false;
        active_ = false;
        const size_t left = JxlDecoderReleaseBoxBuffer(d);
        // Cuts off the unwritten tail: a box of 5000 bytes grew the buffer to 8192, libjxl reports
        // 3192 left, and 5000 remain.
        bytes_.resize(bytes_.size() - left);
        type = type_;
        bytes = std::move(bytes_);
        bytes_.clear();
        return true;
    }

private:
    std::string type_;
    std::vector<uint8_t> bytes_;
    size_t filled_ = 0;
    bool active_ = false;
};

// The EXIF box goes on whole, with the four offset bytes that stand before its TIFF block. Of
// several XMP boxes the first that is not empty wins.
void TakeBox(TDecodedPicture& out, const std::string& type, const std::vector<uint8_t>& box) {
    if (type == "Exif") {
        TakeExifItem(out.Meta, box, out.Warnings);
    } else if (type == "xml " && out.Meta.Xmp.empty()) {
        out.Meta.Xmp = box;
    }
}

// Asks for the profile of the pixels as decoded (TARGET_DATA), not of the original. Plain sRGB is
// left without a profile, and a profile that is empty, larger than kMaxBoxBytes or cannot be had
// is passed over without failing the decode.
void ReadColor(JxlDecoder* d, TDecodedPicture& out) {
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) == JXL_DEC_SUCCESS &&
        IsSrgb(encoding))
        return;
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0 ||
        size > kMaxBoxBytes)
        return;
    std::vector<uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) == JXL_DEC_SUCCESS)
        TakeProfile(out.Meta, std::move(icc), out.Warnings);
}

// An Exif box begins with a four-byte offset to its TIFF header. The header follows at once here,
// so the offset is 0.
std::vector<uint8_t> BoxWithOffset(const std::vector<uint8_t>& exif) {
    std::vector<uint8_t> box(4 + exif.size(), 0);
    std::copy(exif.begin(), exif.end(), box.begin() + 4);
    return box;
}

// The encoder's output, all of it.
std::vector<uint8_t> Drain(JxlEncoder* encoder) {
    std::vector<uint8_t> out(64 << 10);
    uint8_t* next = out.data();
    size_t avail = out.size();
    for (;;) {
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &avail);
        if (status == JXL_ENC_SUCCESS) break;
        // Any status but success and the call for more room is a failure, and CheckEncoder throws
        // on it, so the lines below run only when the buffer is full.
        if (status != JXL_ENC_NEED_MORE_OUTPUT) CheckEncoder(status, encoder, "writing the file");
        const size_t used = size_t(next - out.data());
        out.resize(out.size() * 2);
        // The resize may have moved the buffer, so next is worked out again from the count of
        // bytes used and not kept as a pointer.
        next = out.data() + used;
        avail = out.size() - used;
    }
    out.resize(size_t(next - out.data()));
    return out;
}

// The JPEG's own coded data, kept so that the very file can be rebuilt from it; its EXIF
// and XMP come along as boxes of their own. Nothing where libjxl cannot carry this JPEG's
// coding (arithmetic coding, CMYK, 12 bits): it is then written from its pixels.
std::optional<std::vector<uint8_t>> Recompressed(const std::vector<uint8_t>& jpeg) {
    // This encoder is separate from the one in Encode, so an attempt that fails halfway leaves
    // nothing behind in the encoder that then writes the pixels.
    TEncoder encoder(JxlEncoderCreate(nullptr));
    if (!encoder) throw EOutOfResources();
    JxlEncoder* e = encoder.get();
    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(e, nullptr);
    if (!frame) throw EOutOfResources();
    CheckEncoder(JxlEncoderUseContainer(e, JXL_TRUE), e, "the container");
    CheckEncoder(JxlEncoderStoreJPEGMetadata(e, JXL_TRUE), e, "keeping the JPEG's reconstruction data");
    // A refusal here means the JPEG is coded in a way libjxl does not carry, which is no error for
    // the caller; only lack of memory is.
    if (JxlEncoderAddJPEGFrame(frame, jpeg.data(), jpeg.size()) != JXL_ENC_SUCCESS) {
        if (JxlEncoderGetError(e) == JXL_ENC_ERR_OOM) throw EOutOfResources();
        return std::nullopt;
    }
    JxlEncoderCloseInput(e);
    // Some JPEGs may be accepted above and fail only while the output is made. That too ends in
    // the fallback to pixels.
    try {
        return Drain(e);
    } catch (const EJxlError&) {
        return std::nullopt;
    }
}

class TJxlCodec final : public TCodec {
public:
    PictureKind Kind() const override { return PictureKind::Jxl; }
    const char* Name() const override { return "JPEG XL"; }
    const std::vector<std::string>& Extensions() const override {
        static const std::vector<std::string> extensions{".jxl"};
        return extensions;
    }

    std::string LibraryVersion() const override {
        // libjxl packs its version into one number, three decimal digits each for the last two
        // parts: 1002003 reads as 1.2.3.
        const uint32_t v = JxlDecoderVersion();
        return "libjxl " + std::to_string(v / 1000000) + "." + std::to_string(v / 1000 % 1000) + "." +
               std::to_string(v % 1000);
    }

    // A file is either a bare codestream or a container of boxes, and each form has its own
    // signature. The sizes are tested first so that memcmp does not read past a short buffer.
    bool Sniff(const uint8_t* bytes, size_t size) const override {
        return (size >= sizeof kCodestream && std::memcmp(bytes, kCodestream, sizeof kCodestream) == 0) ||
               (size >= sizeof kContainer && std::memcmp(bytes, kContainer, sizeof kContainer) == 0);
    }

    // libjxl reads the headers from the first bytes alone, more of them only while it asks.
    bool Probe(TStream& stream, TPictureShape& shape) const override {
        TDecoder decoder(JxlDecoderCreate(nullptr));
        if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS) return false;
        std::vector<uint8_t> head;
        const int64_t remaining = stream.Remaining();
        // Tries the first 4096 bytes, then 16384, 65536, 262144 and at last 1048576, or the whole
        // file where that is shorter. The stream is left after the bytes read; it is not moved
        // back.
        for (size_t want = 4096;; want *= 4) {
            const size_t size = size_t(std::min<int64_t>(remaining, int64_t(std::min(want, kMaxProbeBytes))));
            const size_t had = head.size();
            // Only the bytes not yet held are read; head keeps the earlier ones.
            if (size > had) {
                head.resize(size);
                if (stream.Read(head.data() + had, size - had) != size - had) return false;
            }
            // Each round begins again from the first byte, because growing head may have moved it
            // and left the decoder with a stale pointer.
            JxlDecoderRewind(decoder.get());
            JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO);
            JxlDecoderSetInput(decoder.get(), head.data(), head.size());
            // Tells the decoder that these bytes are the whole file and nothing will follow.
            if (size_t(remaining) == head.size()) JxlDecoderCloseInput(decoder.get());
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
            if (status == JXL_DEC_BASIC_INFO) {
                JxlBasicInfo info;
                if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) return false;
                UprightSize(info, shape.Width, shape.Height);
                // libjxl's own float planes while it decodes (more for alpha), the 8-bit
                // samples it hands over, and the working picture.
                shape.LoadBytesPerPixel = (info.alpha_bits ? 16 : 12) + 4 + 3;
                return true;
            }
            // Another round helps only if the decoder asked for more and there is more to give.
            // The two size tests also end the loop, since head cannot grow once it reaches the
            // limit or the end of the file.
            if (status != JXL_DEC_NEED_MORE_INPUT || head.size() >= kMaxProbeBytes || size_t(remaining) == head.size())
                return false;
        }
    }

    bool DecodesFromMemory() const override { return true; }

    TDecodedPicture Decode(TStream& stream, const TDecodeOptions& options) const override {
        const std::vector<uint8_t> file = ReadRemainingBytes(stream);
        TDecoder decoder(JxlDecoderCreate(nullptr));
        if (!decoder) throw EOutOfResources();
        JxlDecoder* d = decoder.get();
        // The decoder stops at the subscribed events alone. Without options.Metadata the boxes are
        // not reported, so neither EXIF nor XMP is gathered.
        int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE;
        if (options.Metadata) events |= JXL_DEC_BOX;
        if (JxlDecoderSubscribeEvents(d, events) != JXL_DEC_SUCCESS) Refuse("the decoder refused its settings");
        // Boxes may be stored Brotli-compressed; with this set, TBoxReader receives their plain
        // bytes.
        JxlDecoderSetDecompressBoxes(d, JXL_TRUE);
        // libjxl keeps a pointer to these bytes and makes no copy, so file has to stay alive and
        // unchanged until the loop is done.
        JxlDecoderSetInput(d, file.data(), file.size());
        JxlDecoderCloseInput(d);

        TDecodedPicture out;
        JxlBasicInfo info{};
        // The last field, 0, asks for rows without padding; the strides of width times channels
        // after the loop count on it. Channels and sample type are settled when the header
        // arrives, before any buffer is sized from them.
        JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        std::vector<uint8_t> pixels, scratch;
        bool havePicture = false;
        TBoxReader box;
        std::string boxType;
        std::vector<uint8_t> boxBytes;
        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(d);
            // Any event but a call for more room means that the open box has ended. This comes
            // before the switch because a JXL_DEC_BOX event there may start the next box, which
            // would overwrite the bytes of this one.
            if (status != JXL_DEC_BOX_NEED_MORE_OUTPUT && box.Finish(d, boxType, boxBytes))
                TakeBox(out, boxType, boxBytes);
            switch (status) {
                case JXL_DEC_BASIC_INFO: {
                    if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) Refuse("the header cannot be read");
                    int64_t width = 0, height = 0;
                    UprightSize(info, width, height);
                    // The size comes from the file, so it is tested here, before a pixel buffer is
                    // allocated for it.
                    CheckDecodeSize(width, height, options.MaxPixels);
                    if (info.alpha_bits > 0) format.num_channels = 4;
                    // Past 8 bits the samples stay 16 bits deep where the decode asks.
                    if (options.KeepDepth && info.bits_per_sample > 8) format.data_type = JXL_TYPE_UINT16;
                    // Counting starts at the header; each JXL_DEC_FRAME adds one.
                    out.Frames = 0;
                    break;
                }
                case JXL_DEC_COLOR_ENCODING:
                    if (options.Metadata) ReadColor(d, out);
                    break;
                case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                    // havePicture turns true when the first frame is complete. That frame
                    // therefore takes the path further down into pixels, and later frames are
                    // skipped or go to scratch, so they cannot overwrite it.
                    if (havePicture && JxlDecoderSkipCurrentFrame(d) == JXL_DEC_SUCCESS) break;
                    if (havePicture) {
                        // A frame libjxl must decode for those after it: into a scratch buffer.
                        size_t size = 0;
                        if (JxlDecoderImageOutBufferSize(d, &format, &size) != JXL_DEC_SUCCESS)
                            Refuse("the picture's size cannot be had");
                        scratch.resize(size);
                        if (JxlDecoderSetImageOutBuffer(d, &format, scratch.data(), scratch.size()) != JXL_DEC_SUCCESS)
                            Refuse("the decoder refused the picture's memory");
                        break;
                    }
                    size_t size = 0;
                    if (JxlDecoderImageOutBufferSize(d, &format, &size) != JXL_DEC_SUCCESS)
                        Refuse("the picture's size cannot be had");
                    try {
                        // libjxl writes into this memory over the coming calls, so pixels must not
                        // be resized again before JXL_DEC_FULL_IMAGE.
                        pixels.resize(size);
                    } catch (const std::bad_alloc&) {
                        throw EOutOfResources();
                    }
                    if (JxlDecoderSetImageOutBuffer(d, &format, pixels.data(), pixels.size()) != JXL_DEC_SUCCESS)
                        Refuse("the decoder refused the picture's memory");
                    break;
                }
                case JXL_DEC_FRAME:
                    // The first frame is the picture; the frames of an animation after it
                    // are counted and passed over (undecoded where libjxl needs none of them
                    // for the frames after), the boxes behind them still read.
                    ++out.Frames;
                    break;
                case JXL_DEC_FULL_IMAGE: havePicture = true; break;
                case JXL_DEC_BOX: {
                    JxlBoxType type;
                    // JXL_TRUE asks for the type a compressed box holds inside, so that compressed
                    // EXIF and XMP are recognised as well. Other boxes get no buffer, and libjxl
                    // passes over them.
                    if (JxlDecoderGetBoxType(d, type, JXL_TRUE) == JXL_DEC_SUCCESS &&
                        (std::memcmp(type, "Exif", 4) == 0 || std::memcmp(type, "xml ", 4) == 0))
                        box.Start(d, std::string(type, 4).c_str());
                    break;
                }
                case JXL_DEC_BOX_NEED_MORE_OUTPUT: box.Grow(d); break;
                // A break would leave only the switch and go round the loop again.
                case JXL_DEC_SUCCESS: goto decoded;
                case JXL_DEC_NEED_MORE_INPUT: Refuse("the file ends before its picture does", ErrorKind::CutFile);
                case JXL_DEC_ERROR: Refuse("the decoder found the file invalid");
                default: Refuse("the decoder asked for what it was not given");
            }
        }
    decoded:
        if (!havePicture) Refuse("the file holds no picture", ErrorKind::NoPicture);
        out.Frames = std::max(out.Frames, 1);
        int64_t width = 0, height = 0;
        UprightSize(info, width, height);
        if (format.data_type == JXL_TYPE_UINT16) {
            // Native-endian 16-bit words, as libjxl was asked for them.
            const size_t count = size_t(width) * size_t(height) * format.num_channels;
            if (pixels.size() < count * 2) Refuse("the decoder gave too few samples");
            std::vector<uint16_t> samples(count);
            // The samples were received as bytes; copying them gives words of the right type and
            // alignment whatever the byte buffer's own.
            std::memcpy(samples.data(), pixels.data(), count * 2);
            pixels = {};
            out.Picture = BitmapFromRgb16Rows(samples.data(), std::ptrdiff_t(width) * format.num_channels, int(width),
                                              int(height), int(format.num_channels), 16, options.KeepAlpha);
        } else {
            out.Picture = BitmapFromRgbRows(pixels.data(), std::ptrdiff_t(width) * format.num_channels, int(width),
                                            int(height), int(format.num_channels), options.KeepAlpha);
        }
        // libjxl has turned the picture by the orientation of its codestream, which the
        // EXIF block only repeats: the block says 1 when it is written.
        out.Meta.OrientationApplied = out.Meta.Orientation != 1 || info.orientation != JXL_ORIENT_IDENTITY;
        // Must follow the line above, which still needs the orientation read from the file.
        out.Meta.Orientation = 1;
        return out;
    }

    bool CarriesProfile() const override { return true; }
    bool KeepsAlpha() const override { return true; }
    bool KeepsDepth() const override { return true; }

    std::unique_ptr<TGraphic> Encode(Bitmap&& picture, const TPictureMetadata& meta, const TEncodeOptions& options,
                                     TWarnings& warnings) const override {
        RequirePicture(picture);
        // Taken at the start because picture is cleared before the encoded file is built from
        // these numbers.
        const int width = picture.Width(), height = picture.Height();
        TEncoder encoder(JxlEncoderCreate(nullptr));
        if (!encoder) throw EOutOfResources();
        JxlEncoder* e = encoder.get();
        JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(e, nullptr);
        if (!frame) throw EOutOfResources();

        // When this succeeds the file holds the JPEG's own coding, and Quality, Lossless and meta
        // are not consulted. When it gives nothing, the encoder made above carries on with the
        // pixels.
        if (options.SourceJpeg) {
            std::optional<std::vector<uint8_t>> recompressed = Recompressed(*options.SourceJpeg);
            if (recompressed) {
                picture.Clear();
                return std::make_unique<TEncodedFile>(std::move(*recompressed), width, height, "TJxlImage");
            }
        }

        JxlBasicInfo info;
        JxlEncoderInitBasicInfo(&info);
        info.xsize = uint32_t(width);
        info.ysize = uint32_t(height);
        // A picture of 16-bit samples is written with all of them.
        const bool deep = IsDeep(picture.Layout());
        info.bits_per_sample = deep ? 16 : 8;
        info.num_color_channels = 3;
        const bool alpha = HasAlpha(picture.Layout());
        if (alpha) {
            // libjxl counts alpha as an extra channel and not among the colour channels, so it is
            // announced here as well as by the four channels of the pixel format below.
            info.num_extra_channels = 1;
            info.alpha_bits = info.bits_per_sample;
        }
        // Lossless coding needs the samples kept in their own colour space. Otherwise libjxl is
        // free to convert them to its internal one, which its lossy coding works in.
        info.uses_original_profile = options.Lossless ? JXL_TRUE : JXL_FALSE;
        // A picture not yet turned upright is written with the orientation that turns it.
        if (!meta.OrientationApplied && meta.Orientation >= 1 && meta.Orientation <= 8)
            info.orientation = JxlOrientation(meta.Orientation);
        // The header goes first: libjxl takes the colour description only once the basic info is
        // set.
        CheckEncoder(JxlEncoderSetBasicInfo(e, &info), e, "the header");
        if (!meta.Icc.empty()) {
            CheckEncoder(JxlEncoderSetICCProfile(e, meta.Icc.data(), meta.Icc.size()), e, "the colour profile");
        } else {
            JxlColorEncoding srgb;
            JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
            CheckEncoder(JxlEncoderSetColorEncoding(e, &srgb), e, "the colours");
        }
        if (options.Lossless) {
            CheckEncoder(JxlEncoderSetFrameLossless(frame, JXL_TRUE), e, "lossless coding");
        } else {
            // The distance is above 0 even at quality 100, so only the Lossless option leads to
            // lossless coding.
            CheckEncoder(JxlEncoderSetFrameDistance(frame, JxlDistanceFor(options.Quality)), e, "the quality");
        }
        CheckEncoder(JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_EFFORT, kEffort), e, "the effort");

        if (!meta.Exif.empty() || !meta.Xmp.empty()) {
            CheckEncoder(JxlEncoderUseBoxes(e), e, "metadata boxes");
            const std::vector<uint8_t> exif = ExifToWrite(meta, width, height, warnings);
            // ExifToWrite can come back empty although meta.Exif is not, in which case the file
            // gets no EXIF box.
            if (!exif.empty()) {
                const std::vector<uint8_t> box = BoxWithOffset(exif);
                CheckEncoder(JxlEncoderAddBox(e, "Exif", box.data(), box.size(), JXL_FALSE), e, "the EXIF box");
            }
            if (!meta.Xmp.empty())
                CheckEncoder(JxlEncoderAddBox(e, "xml ", meta.Xmp.data(), meta.Xmp.size(), JXL_FALSE), e,
                             "the XMP box");
            // Ends the boxes only; the picture's frame is still to come, and JxlEncoderCloseInput
            // below ends the rest.
            JxlEncoderCloseBoxes(e);
        }

        if (deep) {
            const uint32_t channels = alpha ? 4 : 3;
            std::vector<uint16_t> samples(size_t(width) * channels * size_t(height));
            std::vector<uint16_t> rgba(size_t(width) * 4);
            for (int y = 0; y < height; ++y) {
                // Rows come as four samples a pixel whatever the layout. The loop below copies the
                // first three or all four, so a picture without alpha is packed tightly at three.
                picture.ReadRowRgba64(y, rgba.data());
                uint16_t* row = &samples[size_t(y) * size_t(width) * channels];
                for (size_t x = 0; x < size_t(width); ++x)
                    for (size_t c = 0; c < channels; ++c) row[x * channels + c] = rgba[x * 4 + c];
            }
            // The samples have been copied out, so the bitmap is let go before libjxl allocates
            // its own planes.
            picture.Clear();
            const JxlPixelFormat format{channels, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
            // The size is in bytes, two for each sample.
            CheckEncoder(JxlEncoderAddImageFrame(frame, &format, samples.data(), samples.size() * 2), e,
                         "taking the picture");
        } else {
            const uint32_t channels = alpha ? 4 : 3;
            std::vector<uint8_t> rgb(size_t(width) * channels * size_t(height));
            RgbRowsOf(picture, 0, height, alpha, rgb.data(), std::ptrdiff_t(width) * channels);
            picture.Clear();
            const JxlPixelFormat format{channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
            CheckEncoder(JxlEncoderAddImageFrame(frame, &format, rgb.data(), rgb.size()), e, "taking the picture");
        }
        JxlEncoderCloseInput(e);
        return std::make_unique<TEncodedFile>(Drain(e), width, height, "TJxlImage");
    }

    // The RGB copy libjxl takes, its float planes and its own work; recompressing a JPEG
    // holds its coefficients several times over: a 5640x3172 photograph peaks at 40 bytes
    // a pixel in all.
    double EncodeBytesPerPixel() const override { return 37; }

private:
    static constexpr int kEffort = 7;
};

}  // namespace

// Linear from quality 30 up: 100 gives 0.1, 90 gives 1.0 and 30 gives 6.4. Below that the loss
// climbs exponentially, to about 6.59 at 29, and is held at 25, libjxl's limit, where the formula
// would give about 45 for quality 0. Qualities outside 0 to 100 are clamped first.
float JxlDistanceFor(int quality) {
    quality = std::clamp(quality, 0, 100);
    if (quality >= 30) return float(0.1 + (100 - quality) * 0.09);
    return float(std::min(25.0, 6.4 + std::pow(2.5, (30 - quality) / 5.0) / 6.25));
}

// One instance for the whole program, built at the first call; it has no state of its own, so
// callers can share it.
const TCodec& JxlCodec() {
    static const TJxlCodec codec;
    return codec;
}

}  // namespace vorlix
