#include "codecs/webp/webp_codec.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "codecs/encoded_file.h"
#include "codecs/library_rows.h"
#include "pixels/little_endian.h"

namespace vorlix {

namespace {

// "RIFF", the size of what follows, "WEBP"; then the first chunk's header.
constexpr size_t kRiffHeader = 12;
constexpr size_t kChunkHeader = 8;
// Enough of a file for libwebp to tell a still picture's size and features from it, the
// extended header's canvas included.
constexpr size_t kFeatureBytes = 64;

const char* StatusName(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "VP8_STATUS_OK";
        case VP8_STATUS_OUT_OF_MEMORY: return "VP8_STATUS_OUT_OF_MEMORY";
        case VP8_STATUS_INVALID_PARAM: return "VP8_STATUS_INVALID_PARAM";
        case VP8_STATUS_BITSTREAM_ERROR: return "VP8_STATUS_BITSTREAM_ERROR";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "VP8_STATUS_UNSUPPORTED_FEATURE";
        case VP8_STATUS_SUSPENDED: return "VP8_STATUS_SUSPENDED";
        case VP8_STATUS_USER_ABORT: return "VP8_STATUS_USER_ABORT";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "VP8_STATUS_NOT_ENOUGH_DATA";
    }
    return "VP8_STATUS_UNKNOWN";
}

[[noreturn]] void RaiseStatus(VP8StatusCode status) {
    if (status == VP8_STATUS_OUT_OF_MEMORY) throw EOutOfMemory();
    throw EWebP(std::string("WebP error: ") + StatusName(status));
}

const char* EncodingErrorName(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_OK: return "VP8_ENC_OK";
        case VP8_ENC_ERROR_OUT_OF_MEMORY: return "VP8_ENC_ERROR_OUT_OF_MEMORY";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY";
        case VP8_ENC_ERROR_NULL_PARAMETER: return "VP8_ENC_ERROR_NULL_PARAMETER";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "VP8_ENC_ERROR_INVALID_CONFIGURATION";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "VP8_ENC_ERROR_BAD_DIMENSION";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "VP8_ENC_ERROR_PARTITION0_OVERFLOW";
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "VP8_ENC_ERROR_PARTITION_OVERFLOW";
        case VP8_ENC_ERROR_BAD_WRITE: return "VP8_ENC_ERROR_BAD_WRITE";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "VP8_ENC_ERROR_FILE_TOO_BIG";
        case VP8_ENC_ERROR_USER_ABORT: return "VP8_ENC_ERROR_USER_ABORT";
        case VP8_ENC_ERROR_LAST: break;
    }
    return "VP8_ENC_ERROR_UNKNOWN";
}

// The libraries' objects, freed on every way out.
using Demuxer = TLibraryPtr<WebPDemuxer, WebPDemuxDelete>;
using AnimDecoder = TLibraryPtr<WebPAnimDecoder, WebPAnimDecoderDelete>;
using AnimEncoder = TLibraryPtr<WebPAnimEncoder, WebPAnimEncoderDelete>;
using Mux = TLibraryPtr<WebPMux, WebPMuxDelete>;
struct Picture {
    WebPPicture pic;
    Picture() {
        if (!WebPPictureInit(&pic)) throw EWebP("WebP error: the encoder's version does not match its header");
    }
    ~Picture() { WebPPictureFree(&pic); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};
struct Memory {
    WebPMemoryWriter writer;
    Memory() { WebPMemoryWriterInit(&writer); }
    ~Memory() { WebPMemoryWriterClear(&writer); }
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
};
struct Assembled {
    WebPData data;
    Assembled() { WebPDataInit(&data); }
    ~Assembled() { WebPDataClear(&data); }
    Assembled(const Assembled&) = delete;
    Assembled& operator=(const Assembled&) = delete;
};

// libwebp refuses a side past this with a code that names no size.
void RequireWebPSize(int width, int height) {
    if (width <= WEBP_MAX_DIMENSION && height <= WEBP_MAX_DIMENSION) return;
    throw EWebP("WebP error: a WebP file holds at most " + std::to_string(WEBP_MAX_DIMENSION) +
                    " pixels a side; the picture is " + std::to_string(width) + " x " + std::to_string(height),
                ErrorKind::TooLarge);
}

bool IsRiffWebP(const uint8_t* b, size_t n) {
    return n >= kRiffHeader && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0;
}

// The file's bytes from the stream's position, read whole: libwebp decodes from memory.
std::vector<uint8_t> ReadRest(TStream& stream) {
    const int64_t n = stream.Remaining();
    if (n <= 0) throw EWebP("WebP error: the file is empty");
    if (static_cast<uint64_t>(n) > UINT32_MAX + uint64_t(kChunkHeader))
        throw EWebP("WebP error: the file is larger than a WebP file can be");
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    stream.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

// Frames of an animation, counted from the chunk headers alone: each one's payload is
// skipped by its size, never read. Positions only grow, so a file ends the walk.
int CountFrames(TStream& stream, int64_t start, int64_t end) {
    int frames = 0;
    int64_t at = start + static_cast<int64_t>(kRiffHeader);
    uint8_t header[kChunkHeader];
    while (at + static_cast<int64_t>(kChunkHeader) <= end) {
        stream.SetPosition(at);
        if (stream.Read(header, kChunkHeader) != kChunkHeader) break;
        if (std::memcmp(header, "ANMF", 4) == 0 && frames < INT_MAX) ++frames;
        const uint32_t size = LE32(header + 4);
        at += static_cast<int64_t>(kChunkHeader) + size + (size & 1);
    }
    return std::max(frames, 1);
}

// The RIFF size says where the file's chunks end; bytes beyond are ignored by libwebp,
// fewer mean the file was cut.
void RequireWholeFile(const std::vector<uint8_t>& bytes) {
    const uint64_t riff = LE32(bytes.data() + 4);
    if (riff + kChunkHeader > bytes.size()) throw EWebP("WebP error: the file ends before its picture does");
}

// The picture over white into a Bgr24 row: premultiplied samples plus what the alpha leaves of white.
void OverWhite(const uint8_t* bgra, uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        const unsigned lift = 255u - bgra[3];
        bgr[0] = static_cast<uint8_t>(bgra[0] + lift);
        bgr[1] = static_cast<uint8_t>(bgra[1] + lift);
        bgr[2] = static_cast<uint8_t>(bgra[2] + lift);
    }
}

// Straight alpha composited over white, as the animation decoder gives its canvas.
void StraightOverWhite(const uint8_t* bgra, uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, bgra += 4, bgr += 3) {
        const unsigned a = bgra[3], lift = 255u * (255u - a);
        for (int c = 0; c < 3; ++c) bgr[c] = static_cast<uint8_t>((bgra[c] * a + lift + 127) / 255);
    }
}

Bitmap NewWorking(int width, int height, PixelLayout layout = PixelLayout::Bgr24) {
    Bitmap working;
    working.SetPixelLayout(layout);
    working.SetSize(width, height);
    return working;
}

// A still picture straight into the working rows: libwebp writes a buffer of rows one
// stride apart, so a bottom-up Bitmap is handed over from its lowest row, flipped. A
// picture with alpha comes in with it where it is kept, otherwise through a buffer of its
// own to be drawn over white. Smaller by 2^steps, libwebp's rescaler makes each row from
// the decoded ones as they come, so the picture is never held at its full size.
Bitmap DecodeStill(const std::vector<uint8_t>& bytes, const WebPBitstreamFeatures& features, bool keepAlpha,
                   int steps) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw EWebP("WebP error: the decoder's version does not match its header");
    const bool direct = !features.has_alpha || keepAlpha;
    const int width = static_cast<int>(ScaledSide(features.width, steps));
    const int height = static_cast<int>(ScaledSide(features.height, steps));
    if (steps > 0) {
        config.options.use_scaling = 1;
        config.options.scaled_width = width;
        config.options.scaled_height = height;
    }
    Bitmap working =
        NewWorking(width, height, features.has_alpha && keepAlpha ? PixelLayout::Bgra32 : PixelLayout::Bgr24);
    const int h = working.Height();
    const size_t stride = static_cast<size_t>(working.RowStride());
    PixelBuffer bgra;
    WebPDecBuffer& out = config.output;
    out.is_external_memory = 1;
    if (direct) {
        out.colorspace = features.has_alpha ? MODE_BGRA : MODE_BGR;
        config.options.flip = working.TopDown() ? 0 : 1;
        out.u.RGBA.rgba = working.TopDown() ? working.Row(0) : working.Row(h - 1);
        out.u.RGBA.stride = static_cast<int>(stride);
        out.u.RGBA.size = stride * static_cast<size_t>(h);
    } else {
        const size_t bgraStride = static_cast<size_t>(width) * 4;
        try {
            bgra.resize(bgraStride * static_cast<size_t>(h));
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
        out.colorspace = MODE_bgrA;
        out.u.RGBA.rgba = bgra.data();
        out.u.RGBA.stride = static_cast<int>(bgraStride);
        out.u.RGBA.size = bgra.size();
    }
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&out);
    if (status != VP8_STATUS_OK) RaiseStatus(status);
    if (!direct) {
        const size_t bgraStride = static_cast<size_t>(width) * 4;
        for (int y = 0; y < h; ++y) OverWhite(bgra.data() + bgraStride * y, working.Row(y), working.Width());
    }
    return working;
}

// The first frame of an animation as it shows: on the canvas, over the background the
// animation decoder gives (transparent), drawn on white.
Bitmap DecodeFirstFrame(const std::vector<uint8_t>& bytes, bool keepAlpha) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        throw EWebP("WebP error: the decoder's version does not match its header");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data = {bytes.data(), bytes.size()};
    AnimDecoder decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) throw EWebP("WebP error: the animation cannot be read");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) throw EWebP("WebP error: the animation cannot be read");
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
        throw EWebP("WebP error: the animation's first frame cannot be decoded");
    Bitmap working = NewWorking(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height),
                                keepAlpha ? PixelLayout::Bgra32 : PixelLayout::Bgr24);
    const size_t stride = static_cast<size_t>(info.canvas_width) * 4;
    for (int y = 0; y < working.Height(); ++y) {
        if (keepAlpha) std::memcpy(working.Row(y), canvas + stride * y, stride);
        else StraightOverWhite(canvas + stride * y, working.Row(y), working.Width());
    }
    return working;
}

std::vector<uint8_t> ChunkBytes(WebPDemuxer* demux, const char fourcc[5]) {
    WebPChunkIterator it;
    std::vector<uint8_t> bytes;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    return bytes;
}

// The EXIF chunk holds the block from its TIFF header on; some writers put the JPEG
// segment's "Exif\0\0" before it.
void DropExifPrefix(std::vector<uint8_t>& exif) {
    static const uint8_t prefix[] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= sizeof prefix && std::equal(prefix, prefix + sizeof prefix, exif.begin()))
        exif.erase(exif.begin(), exif.begin() + sizeof prefix);
}

void ReadMetadata(const std::vector<uint8_t>& bytes, TDecodedPicture& result) {
    const WebPData data = {bytes.data(), bytes.size()};
    Demuxer demux(WebPDemux(&data));
    if (!demux) return;  // a simple file: no chunks beside the picture
    const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    if (flags & EXIF_FLAG) {
        std::vector<uint8_t> exif = ChunkBytes(demux.get(), "EXIF");
        DropExifPrefix(exif);
        if (!exif.empty()) TakeExif(result.Meta, std::move(exif), result.Warnings);
    }
    if (flags & ICCP_FLAG) TakeProfile(result.Meta, ChunkBytes(demux.get(), "ICCP"), result.Warnings);
    if (flags & XMP_FLAG) result.Meta.Xmp = ChunkBytes(demux.get(), "XMP ");
}

// The metadata chunks set on an encoded file, through the mux library.
std::vector<uint8_t> WithMetadata(const uint8_t* encoded, size_t size, const TPictureMetadata& meta, int width,
                                  int height, TWarnings& warnings) {
    const std::vector<uint8_t> exif = ExifToWrite(meta, width, height, warnings);
    if (exif.empty() && meta.Icc.empty() && meta.Xmp.empty()) return {encoded, encoded + size};
    const WebPData image = {encoded, size};
    Mux mux(WebPMuxCreate(&image, 0));
    if (!mux) throw EWebP("WebP error: the encoded file cannot be taken apart for its metadata");
    auto set = [&](const char* fourcc, const std::vector<uint8_t>& bytes, WarningKind what) {
        if (bytes.empty()) return;
        const WebPData chunk = {bytes.data(), bytes.size()};
        if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0) != WEBP_MUX_OK)
            WarnDropped(warnings, what, EWebP("WebP error: the chunk was refused"));
    };
    set("ICCP", meta.Icc, WarningKind::ProfileDropped);
    set("EXIF", exif, WarningKind::ExifDropped);
    set("XMP ", meta.Xmp, WarningKind::XmpDropped);
    Assembled out;
    if (WebPMuxAssemble(mux.get(), &out.data) != WEBP_MUX_OK) throw EWebP("WebP error: the file cannot be assembled");
    return {out.data.bytes, out.data.bytes + out.data.size};
}

void ConfigureFor(WebPConfig& config, const TEncodeOptions& options) {
    if (!WebPConfigInit(&config)) throw EWebP("WebP error: the encoder's version does not match its header");
    if (options.Lossless) {
        // Level 6 of 9: libwebp's own default effort for lossless files.
        if (!WebPConfigLosslessPreset(&config, 6)) throw EWebP("WebP error: VP8_ENC_ERROR_INVALID_CONFIGURATION");
    } else {
        config.quality = static_cast<float>(std::clamp(options.Quality, 0, 100));
        config.method = 4;
    }
    config.thread_level = 0;
    if (!WebPValidateConfig(&config)) throw EWebP("WebP error: VP8_ENC_ERROR_INVALID_CONFIGURATION");
}

// The picture's rows handed to libwebp from row 0 on: a bottom-up Bitmap's rows lie one
// negative stride apart, which the import takes. A picture with alpha keeps it; any other
// goes in as 8-bit colour.
void ImportRows(WebPPicture& pic, Bitmap& picture) {
    const bool alpha = HasAlpha(picture.Layout());
    picture.SetPixelLayout(alpha ? PixelLayout::Bgra32 : PixelLayout::Bgr24);
    pic.width = picture.Width();
    pic.height = picture.Height();
    const int stride = picture.TopDown() ? picture.RowStride() : -picture.RowStride();
    const int ok = alpha ? WebPPictureImportBGRA(&pic, picture.Row(0), stride)
                         : WebPPictureImportBGR(&pic, picture.Row(0), stride);
    if (!ok) throw EWebP(std::string("WebP error: ") + EncodingErrorName(pic.error_code));
}

}  // namespace

const std::vector<std::string>& TWebPCodec::Extensions() const {
    static const std::vector<std::string> extensions = {".webp"};
    return extensions;
}

std::string TWebPCodec::LibraryVersion() const {
    const int v = WebPGetDecoderVersion();
    return "libwebp " + std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

bool TWebPCodec::Sniff(const uint8_t* bytes, size_t size) const { return IsRiffWebP(bytes, size); }

bool TWebPCodec::Probe(TStream& stream, TPictureShape& shape) const {
    const int64_t start = stream.Position();
    const int64_t end = stream.Size();
    uint8_t head[kFeatureBytes];
    const size_t n = stream.Read(head, sizeof head);
    if (!IsRiffWebP(head, n)) return false;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(head, n, &features) != VP8_STATUS_OK) return false;
    shape.Width = features.width;
    shape.Height = features.height;
    shape.Frames = features.has_animation ? CountFrames(stream, start, end) : 1;
    // libwebp's own buffer of the samples (with alpha, or the animation decoder's two
    // canvases), and the working picture.
    shape.LoadBytesPerPixel = features.has_animation ? 11 : features.has_alpha ? 7 : 3;
    shape.OrientBytesPerPixel = 6;
    // libwebp rescales a still picture's rows as it decodes them; a lossless one it decodes
    // whole first, four bytes a pixel of its full size, at any scale.
    shape.ScaleSteps = features.has_animation ? 0 : 3;
    if (!features.has_animation && features.format == 2) {
        shape.UnscaledBytesPerPixel = 4;
        shape.LoadBytesPerPixel += shape.UnscaledBytesPerPixel;
    }
    stream.SetPosition(start);
    return true;
}

TDecodedPicture TWebPCodec::Decode(TStream& stream, const TDecodeOptions& options) const {
    const std::vector<uint8_t> bytes = ReadRest(stream);
    if (!IsRiffWebP(bytes.data(), bytes.size())) throw EWebP("WebP error: not a WebP file");
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) RaiseStatus(status);
    const TPixelLimit limit(options.MaxPixels);
    CheckPixelLimit(features.width, features.height);
    RequireWholeFile(bytes);

    TDecodedPicture result;
    if (features.has_animation) {
        TReadOnlyMemoryStream chunks(bytes.data(), bytes.size());
        result.Frames = CountFrames(chunks, 0, chunks.Size());
        result.Picture = DecodeFirstFrame(bytes, options.KeepAlpha);
    } else {
        result.Picture =
            DecodeStill(bytes, features, options.KeepAlpha,
                        ScaleStepsFor(features.width, features.height, options.MinWidth, options.MinHeight, 3));
    }
    if (options.Metadata) ReadMetadata(bytes, result);
    return result;
}

std::unique_ptr<TGraphic> TWebPCodec::Encode(Bitmap&& picture, const TPictureMetadata& meta,
                                             const TEncodeOptions& options, TWarnings& warnings) const {
    if (picture.Empty()) throw EWebP("WebP error: the picture has no pixels; nothing is written");
    RequireWebPSize(picture.Width(), picture.Height());
    WebPConfig config;
    ConfigureFor(config, options);
    const int width = picture.Width(), height = picture.Height();
    Picture pic;
    pic.pic.use_argb = options.Lossless ? 1 : 0;
    ImportRows(pic.pic, picture);
    picture.Clear();  // libwebp holds its own samples now
    Memory memory;
    pic.pic.writer = WebPMemoryWrite;
    pic.pic.custom_ptr = &memory.writer;
    if (!WebPEncode(&config, &pic.pic)) {
        if (pic.pic.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY) throw EOutOfMemory();
        throw EWebP(std::string("WebP error: ") + EncodingErrorName(pic.pic.error_code));
    }
    std::vector<uint8_t> bytes = WithMetadata(memory.writer.mem, memory.writer.size, meta, width, height, warnings);
    return std::make_unique<TEncodedFile>(std::move(bytes), width, height, "TWebPImage");
}

std::unique_ptr<TGraphic> TWebPCodec::EncodeAnimation(TAnimationSource& frames, const TPictureMetadata& meta,
                                                      const TEncodeOptions& options, TWarnings& warnings) const {
    const int width = frames.Width(), height = frames.Height();
    if (width <= 0 || height <= 0) throw EWebP("WebP error: the animation has no pixels; nothing is written");
    RequireWebPSize(width, height);
    WebPAnimEncoderOptions animOptions;
    if (!WebPAnimEncoderOptionsInit(&animOptions))
        throw EWebP("WebP error: the encoder's version does not match its header");
    animOptions.anim_params.loop_count = std::max(0, frames.Loops());
    // A hint to viewers, which mostly start from a transparent canvas as the frames do.
    animOptions.anim_params.bgcolor = 0xFFFFFFFF;
    AnimEncoder encoder(WebPAnimEncoderNew(width, height, &animOptions));
    if (!encoder) throw EWebP("WebP error: VP8_ENC_ERROR_OUT_OF_MEMORY");
    WebPConfig config;
    ConfigureFor(config, options);
    auto raise = [&] {
        const char* why = WebPAnimEncoderGetError(encoder.get());
        throw EWebP(std::string("WebP error: ") + (why && *why ? why : "the animation cannot be encoded"));
    };
    Bitmap canvas;
    int delay = 0, timestamp = 0, count = 0;
    while (frames.NextFrame(canvas, delay)) {
        if (canvas.Width() != width || canvas.Height() != height)
            throw EWebP("WebP error: a frame of the animation is not the size of its canvas");
        Picture pic;
        pic.pic.use_argb = 1;  // the animation encoder works on ARGB frames
        ImportRows(pic.pic, canvas);
        if (!WebPAnimEncoderAdd(encoder.get(), &pic.pic, timestamp, &config)) raise();
        timestamp += std::max(0, delay);
        ++count;
    }
    if (count == 0) throw EWebP("WebP error: the animation has no frames; nothing is written");
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)) raise();
    Assembled out;
    if (!WebPAnimEncoderAssemble(encoder.get(), &out.data)) raise();
    std::vector<uint8_t> bytes = WithMetadata(out.data.bytes, out.data.size, meta, width, height, warnings);
    return std::make_unique<TEncodedFile>(std::move(bytes), width, height, "TWebPImage");
}

const TCodec& WebPCodec() {
    static const TWebPCodec codec;
    return codec;
}

}  // namespace vorlix
