#include "codecs/jpeg/jpeg_image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/jpeg/jpeg_guard.h"
#include "pixels/meta/color_profile.h"
#include "pixels/meta/exif.h"
#include "platform/limits.h"
#include "platform/strings.h"

// After jpeglib.h, which the guard includes.
#include <jerror.h>

namespace vorlix {

namespace {

// Rows handed to libjpeg per call where the rows go through a conversion buffer.
constexpr int kBatchRows = 16;

// What one of libjpeg's error codes says about the file.
ErrorKind KindOfJpegError(int code) {
    switch (code) {
        case JERR_NO_SOI: return ErrorKind::BadSignature;
        case JERR_INPUT_EMPTY:
        case JERR_INPUT_EOF: return ErrorKind::CutFile;
        case JERR_OUT_OF_MEMORY: return ErrorKind::OutOfMemory;
        case JERR_IMAGE_TOO_BIG: return ErrorKind::TooLarge;
        case JERR_ARITH_NOTIMPL:
        case JERR_NOT_COMPILED:
        case JERR_CONVERSION_NOTIMPL: return ErrorKind::Unsupported;
        default: return ErrorKind::InvalidData;
    }
}

[[noreturn]] void RaiseJpeg(const vorlix_jpeg_error& err) { throw EJPEG(err.pub.msg_code, err.message); }

// The sampling of a colour picture's components: the luma's factors against the chroma's,
// both chroma components alike.
TChromaSampling SamplingOf(const jpeg_decompress_struct& c) {
    if (c.num_components != 3 || (c.jpeg_color_space != JCS_YCbCr && c.jpeg_color_space != JCS_RGB)) return {};
    const jpeg_component_info* k = c.comp_info;
    if (k[1].h_samp_factor != k[2].h_samp_factor || k[1].v_samp_factor != k[2].v_samp_factor) return {};
    const int ch = k[1].h_samp_factor, cv = k[1].v_samp_factor;
    if (ch <= 0 || cv <= 0 || k[0].h_samp_factor % ch != 0 || k[0].v_samp_factor % cv != 0) return {};
    const int h = k[0].h_samp_factor / ch, v = k[0].v_samp_factor / cv;
    if (h == 1 && v == 1) return TChromaSampling::S444;
    if (h == 2 && v == 1) return TChromaSampling::S422;
    if (h == 2 && v == 2) return TChromaSampling::S420;
    if (h == 1 && v == 2) return TChromaSampling::S440;
    if (h == 4 && v == 1) return TChromaSampling::S411;
    return {};
}

// The luma's factors that give sampling against chroma of 1 x 1; 0 x 0 for libjpeg's own.
void LumaFactorsOf(TChromaSampling sampling, int& h, int& v) {
    switch (sampling) {
        case TChromaSampling::S444: h = 1, v = 1; return;
        case TChromaSampling::S422: h = 2, v = 1; return;
        case TChromaSampling::S420: h = 2, v = 2; return;
        case TChromaSampling::S440: h = 1, v = 2; return;
        case TChromaSampling::S411: h = 4, v = 1; return;
        case TChromaSampling::Default: h = 0, v = 0; return;
    }
    h = 0, v = 0;
}

// Both libjpeg objects are destroyed on every way out; jpeg_destroy is safe on an object
// whose creation failed (its memory manager is still null).
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    vorlix_jpeg_error err{};
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }

    void Open(const std::vector<uint8_t>& bytes) {
        if (!vorlix_jpeg_open_decompress(&cinfo, &err, bytes.data(), static_cast<unsigned long>(bytes.size())))
            RaiseJpeg(err);
    }
    void OpenSavingMarkers(const std::vector<uint8_t>& bytes) {
        if (!vorlix_jpeg_open_decompress_saving_markers(&cinfo, &err, bytes.data(),
                                                        static_cast<unsigned long>(bytes.size())))
            RaiseJpeg(err);
    }
};

struct OutputBuffer {
    std::vector<uint8_t>* bytes;
    size_t firstSize;
};

// Called from libjpeg's C frames: reports failure by returning null, never by throwing.
unsigned char* GrowOutput(void* context, size_t used, size_t* size) noexcept {
    auto* out = static_cast<OutputBuffer*>(context);
    try {
        size_t n = out->bytes->empty() ? out->firstSize : out->bytes->size() * 2;
        if (n <= used) n = used + used / 2 + 4096;
        out->bytes->resize(n);
    } catch (...) {
        return nullptr;
    }
    *size = out->bytes->size();
    return out->bytes->data();
}

struct Compressor {
    jpeg_compress_struct cinfo{};
    vorlix_jpeg_error err{};
    vorlix_jpeg_destination dest{};
    Compressor() = default;
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ~Compressor() { jpeg_destroy_compress(&cinfo); }
};

// Adobe's CMYK as libjpeg delivers it is inverted (255 = no ink), so each channel is
// the product of its ink and the black ink.
inline uint8_t InkTimesBlack(unsigned ink, unsigned black) { return uint8_t((ink * black + 127) / 255); }

// libjpeg rounds a scaled size up.
int ScaledSize(int size, int scaleDown) {
    const int64_t denom = int64_t(1) << scaleDown;
    return static_cast<int>((size + denom - 1) / denom);
}

// kBatchRows rows of rowBytes each, for rows that go through a conversion; rows point
// into buffer, so a batch stays where it was made.
struct RowBatch {
    std::vector<uint8_t> buffer;
    JSAMPROW rows[kBatchRows];
    explicit RowBatch(size_t rowBytes) : buffer(rowBytes * kBatchRows) {
        for (int i = 0; i < kBatchRows; ++i) rows[i] = buffer.data() + rowBytes * i;
    }
    RowBatch(const RowBatch&) = delete;
    RowBatch& operator=(const RowBatch&) = delete;
};

}  // namespace

EJPEG::EJPEG(int code, const char* text)
    : EInvalidGraphic(text && *text ? Format("JPEG error #%d: %s", code, text) : Format("JPEG error #%d", code),
                      KindOfJpegError(code)),
      code_(code) {}

TJPEGImage::TJPEGImage() : data_(std::make_shared<TJPEGData>()) {}

void TJPEGImage::LoadFromStream(TStream& stream) {
    auto fresh = std::make_shared<TJPEGData>();
    fresh->HasBytes = true;
    int64_t remaining = stream.Remaining();
    if (remaining > 0) {
        try {
            fresh->Bytes.resize(static_cast<size_t>(remaining));
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
        stream.ReadBuffer(fresh->Bytes.data(), fresh->Bytes.size());
    }
    bool progressive = false;
    if (!fresh->Bytes.empty()) {
        Decompressor d;
        d.OpenSavingMarkers(fresh->Bytes);
        int multiple = 0;
        if (!vorlix_jpeg_has_multiple_scans(&d.cinfo, &multiple)) RaiseJpeg(d.err);
        CheckPixelLimit(d.cinfo.image_width, d.cinfo.image_height);
        fresh->Width = static_cast<int>(d.cinfo.image_width);
        fresh->Height = static_cast<int>(d.cinfo.image_height);
        fresh->Gray = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
        fresh->Cmyk = d.cinfo.num_components == 4 &&
                      (d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK);
        fresh->Sampling = SamplingOf(d.cinfo);
        progressive = multiple != 0;
        for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next)
            fresh->Markers.push_back({uint8_t(m->marker), std::vector<uint8_t>(m->data, m->data + m->data_length)});
    }
    // Only a readable header replaces what the image held.
    data_ = std::move(fresh);
    bitmap_.reset();
    bitmapFromData_ = false;
    progressive_ = progressive;
}

void TJPEGImage::SaveToStream(TStream& stream) {
    if (!data_->HasBytes) Encode();
    // An empty file would replace a picture with nothing and look like success.
    if (data_->Bytes.empty()) throw EInvalidGraphic("Cannot save an empty JPEG image");
    stream.WriteBuffer(data_->Bytes.data(), data_->Bytes.size());
}

int TJPEGImage::Width() const { return bitmap_ ? bitmap_->Width() : ScaledSize(data_->Width, scaleDown_); }

int TJPEGImage::Height() const { return bitmap_ ? bitmap_->Height() : ScaledSize(data_->Height, scaleDown_); }

bool TJPEGImage::Empty() const { return !data_->HasBytes && (!bitmap_ || bitmap_->Empty()); }

void TJPEGImage::DrawOn(Bitmap& canvas, const TRect& rect) { canvas.StretchDrawGraphic(rect, &DecodedBitmap()); }

void TJPEGImage::CopyPictureFrom(TGraphic& source) {
    if (&source == this) return;
    if (auto* bitmap = dynamic_cast<Bitmap*>(&source)) {
        auto copy = std::make_unique<Bitmap>(*bitmap);
        data_ = std::make_shared<TJPEGData>();
        bitmap_ = std::move(copy);
        bitmapFromData_ = false;
        progressive_ = false;
        return;
    }
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(&source)) {
        std::unique_ptr<Bitmap> copy;
        if (jpeg->bitmap_) copy = std::make_unique<Bitmap>(*jpeg->bitmap_);
        data_ = jpeg->data_;
        bitmap_ = std::move(copy);
        bitmapFromData_ = jpeg->bitmapFromData_;
        progressive_ = jpeg->progressive_;
        return;
    }
    TGraphic::CopyPictureFrom(source);
}

bool TJPEGImage::CopyPictureTo(TGraphic& target) {
    if (auto* bitmap = dynamic_cast<Bitmap*>(&target)) {
        bitmap->CopyPictureFrom(DecodedBitmap());
        return true;
    }
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(&target)) {
        jpeg->CopyPictureFrom(*this);
        return true;
    }
    return false;
}

void TJPEGImage::SetWidth(int) { throw EInvalidOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int) { throw EInvalidOperation("Cannot change the size of a JPEG image"); }

template <class T>
void TJPEGImage::SetDecodeSetting(T& setting, T value) {
    if (value == setting) return;
    setting = value;
    if (bitmap_ && bitmapFromData_) bitmap_.reset();
}

void TJPEGImage::SetGrayOutput(bool value) { SetDecodeSetting(grayOutput_, value); }
void TJPEGImage::SetSpeedMode(TJPEGSpeedMode value) { SetDecodeSetting(speedMode_, value); }
void TJPEGImage::SetScaleDown(int value) { SetDecodeSetting(scaleDown_, std::clamp(value, 0, 3)); }
void TJPEGImage::SetBlockSmoothing(bool value) { SetDecodeSetting(blockSmoothing_, value); }

Bitmap& TJPEGImage::DecodedBitmap() {
    if (!bitmap_) {
        // A failed decode keeps nothing, so the next use fails the same way instead of
        // drawing half a picture as if it were whole.
        bitmap_ = Decode();
        bitmapFromData_ = true;
    }
    return *bitmap_;
}

namespace {

// How the decoded rows arrive: as CMYK to be turned into colours here, and whether they
// end as gray levels on a ramp rather than as Bgr24 colours.
struct TRowForm {
    bool cmyk = false;
    bool gray = false;
};

// The decoder's settings and the colour space libjpeg delivers: colours straight as Bgr24
// rows, gray samples as they are, and four components (CMYK, YCCK) as CMYK.
TRowForm SetUpDecompress(jpeg_decompress_struct& c, int scaleDown, bool smoothing, TJPEGSpeedMode speed,
                         bool grayOutput) {
    c.scale_num = 1;
    c.scale_denom = 1u << scaleDown;
    c.do_block_smoothing = smoothing ? TRUE : FALSE;
    c.dct_method = speed == TJPEGSpeedMode::Fast ? JDCT_IFAST : JDCT_FLOAT;
    if (c.num_components == 4 && (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK)) {
        c.out_color_space = JCS_CMYK;
        return {true, grayOutput};
    }
    if (grayOutput) c.out_color_space = JCS_GRAYSCALE;
    const bool gray = c.out_color_space == JCS_GRAYSCALE;
    if (!gray) c.out_color_space = JCS_EXT_BGR;
    return {false, gray};
}

// Rows libjpeg writes into the picture as they are.
void ReadRowsInPlace(Decompressor& d, Bitmap& picture) {
    std::vector<JSAMPROW> rows(static_cast<size_t>(picture.Height()));
    for (int y = 0; y < picture.Height(); ++y) rows[y] = picture.Row(y);
    JDIMENSION got = 0;
    if (!vorlix_jpeg_read_rows(&d.cinfo, rows.data(), JDIMENSION(picture.Height()), &got)) RaiseJpeg(d.err);
}

// ---------------------------------------------------------------- CMYK

// An embedded CMYK profile says what the inks make; none when there is none, or Little CMS
// refuses it.
std::unique_ptr<TCmykToSrgb> CmykProfileOf(const std::vector<TJpegMarker>& markers, bool adobe) {
    try {
        const std::vector<uint8_t> icc = AssembleIccProfile(markers);
        if (!icc.empty()) return std::make_unique<TCmykToSrgb>(icc, adobe);
    } catch (const EBadMetadata&) {
    }
    return nullptr;
}

// Without a profile, each channel is its ink times the black ink.
void InksToBgr(const uint8_t* cmyk, uint8_t* bgr, int width) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        bgr[0] = InkTimesBlack(cmyk[2], cmyk[3]);
        bgr[1] = InkTimesBlack(cmyk[1], cmyk[3]);
        bgr[2] = InkTimesBlack(cmyk[0], cmyk[3]);
    }
}

// ---------------------------------------------------------------- gray

void BgrToGray(const uint8_t* bgr, uint8_t* gray, int width) {
    for (int x = 0; x < width; ++x, bgr += 3)
        gray[x] = uint8_t((77u * bgr[2] + 150u * bgr[1] + 29u * bgr[0] + 128u) >> 8);
}

// CMYK rows turned into colours, or into gray levels by way of the colours, a batch of rows
// at a time.
void ReadCmykRows(Decompressor& d, Bitmap& picture, const std::vector<TJpegMarker>& markers, bool gray) {
    jpeg_decompress_struct& c = d.cinfo;
    const int width = picture.Width(), height = picture.Height();
    const std::unique_ptr<TCmykToSrgb> profile = CmykProfileOf(markers, c.saw_Adobe_marker != 0);
    std::vector<uint8_t> colours(gray ? size_t(width) * 3 : 0);
    RowBatch batch(size_t(width) * 4);
    for (int y = 0; y < height;) {
        const JDIMENSION want = JDIMENSION(std::min(kBatchRows, height - y));
        JDIMENSION got = 0;
        if (!vorlix_jpeg_read_rows(&c, batch.rows, want, &got)) RaiseJpeg(d.err);
        if (got == 0) break;
        for (JDIMENSION i = 0; i < got; ++i, ++y) {
            uint8_t* out = picture.Row(y);
            uint8_t* bgr = gray ? colours.data() : out;
            if (profile) profile->Convert(batch.rows[i], bgr, width);
            else InksToBgr(batch.rows[i], bgr, width);
            if (gray) BgrToGray(bgr, out, width);
        }
    }
}

}  // namespace

std::unique_ptr<Bitmap> TJPEGImage::Decode() const {
    Decompressor d;
    d.Open(data_->Bytes);
    jpeg_decompress_struct& c = d.cinfo;
    CheckPixelLimit(c.image_width, c.image_height);
    const TRowForm form = SetUpDecompress(c, scaleDown_, blockSmoothing_, speedMode_, grayOutput_);

    auto picture = std::make_unique<Bitmap>();
    // Gray samples go unchanged into a 256-level ramp.
    picture->SetPixelLayout(form.gray ? PixelLayout::Indexed8 : PixelLayout::Bgr24);
    if (!vorlix_jpeg_start_decompress(&c)) RaiseJpeg(d.err);
    picture->SetSize(static_cast<int>(c.output_width), static_cast<int>(c.output_height));
    if (form.gray) picture->SetPaletteEntries(GrayRampPalette());

    if (picture->Width() > 0 && picture->Height() > 0) {
        if (form.cmyk) ReadCmykRows(d, *picture, data_->Markers, form.gray);
        else ReadRowsInPlace(d, *picture);
    }
    if (!vorlix_jpeg_finish_decompress(&c)) RaiseJpeg(d.err);
    picture->DataEndedEarly = d.err.ended_early != 0;
    return picture;
}

Bitmap TJPEGImage::DecodeResized(int width, int height, ResizeFilter filter) const {
    Decompressor d;
    d.Open(data_->Bytes);
    jpeg_decompress_struct& c = d.cinfo;
    CheckPixelLimit(c.image_width, c.image_height);
    // Every kind of JPEG as B, G, R rows: gray ones widened by libjpeg, CMYK and YCCK ones
    // turned into colours here as a whole decode turns them.
    const TRowForm form = SetUpDecompress(c, scaleDown_, blockSmoothing_, speedMode_, false);
    if (!form.cmyk) c.out_color_space = JCS_EXT_BGR;
    // The filter keeps far less than the difference between libjpeg's two exact IDCTs, and
    // the integer one is the faster (where libjpeg scales, it takes its own for any method).
    if (speedMode_ == TJPEGSpeedMode::Precise) c.dct_method = JDCT_ISLOW;
    if (!vorlix_jpeg_start_decompress(&c)) RaiseJpeg(d.err);
    const int decodedWidth = static_cast<int>(c.output_width), decodedHeight = static_cast<int>(c.output_height);
    TRowResampler resampler(decodedWidth, decodedHeight, PlaneFormat::Bgr24, width, height, filter);
    std::unique_ptr<TCmykToSrgb> profile;
    if (form.cmyk) profile = CmykProfileOf(data_->Markers, c.saw_Adobe_marker != 0);
    std::vector<uint8_t> inks(form.cmyk ? size_t(decodedWidth) * 4 : 0);
    int y = 0;
    for (; y < decodedHeight; ++y) {
        uint8_t* row = resampler.NextRow();
        JSAMPROW into = form.cmyk ? inks.data() : row;
        JDIMENSION got = 0;
        if (!vorlix_jpeg_read_rows(&c, &into, 1, &got)) RaiseJpeg(d.err);
        if (got == 0) break;
        if (profile) profile->Convert(inks.data(), row, decodedWidth);
        else if (form.cmyk) InksToBgr(inks.data(), row, decodedWidth);
        resampler.Push();
    }
    // Rows the data never gave are white, as in a picture decoded whole.
    for (; y < decodedHeight; ++y) {
        std::memset(resampler.NextRow(), 0xFF, size_t(decodedWidth) * 3);
        resampler.Push();
    }
    if (!vorlix_jpeg_finish_decompress(&c)) RaiseJpeg(d.err);
    Bitmap picture = resampler.Take();
    picture.DataEndedEarly = d.err.ended_early != 0;
    return picture;
}

void TJPEGImage::Encode() {
    auto fresh = std::make_shared<TJPEGData>();
    fresh->HasBytes = true;
    if (bitmap_ && !bitmap_->Empty()) {
        const Bitmap& source = *bitmap_;
        const int width = source.Width();
        const int height = source.Height();
        Compressor k;
        // Photographs at usual qualities take well under half a byte per pixel.
        OutputBuffer out{&fresh->Bytes, std::max<size_t>(size_t(65536), size_t(width) * size_t(height) / 2)};
        if (!vorlix_jpeg_open_compress(&k.cinfo, &k.err, &k.dest, GrowOutput, &out)) RaiseJpeg(k.err);
        jpeg_compress_struct& c = k.cinfo;
        c.image_width = JDIMENSION(width);
        c.image_height = JDIMENSION(height);
        // Rows that libjpeg can read as they lie are handed over without a copy.
        const PixelLayout layout = source.Layout();
        const bool direct24 = layout == PixelLayout::Bgr24;
        const bool direct32 = layout == PixelLayout::DeviceFormat || layout == PixelLayout::Bgrx32;
        c.input_components = direct24 ? 3 : 4;
        c.in_color_space = direct24 ? JCS_EXT_BGR : JCS_EXT_BGRX;
        const bool gray = grayOutput_;
        int lumaH = 0, lumaV = 0;
        LumaFactorsOf(encodeSampling_, lumaH, lumaV);
        if (!vorlix_jpeg_set_parameters(&c, encodeQuality_, gray ? 1 : 0, progressiveWrite_ ? 1 : 0, lumaH, lumaV))
            RaiseJpeg(k.err);
        if (!vorlix_jpeg_start_compress(&c)) RaiseJpeg(k.err);
        for (const TJpegMarker& m : WriteMarkers)
            if (!vorlix_jpeg_write_marker(&c, m.Code, m.Data.data(), unsigned(m.Data.size()))) RaiseJpeg(k.err);
        if (direct24 || direct32) {
            std::vector<JSAMPROW> rows(static_cast<size_t>(height));
            for (int y = 0; y < height; ++y) rows[y] = const_cast<JSAMPROW>(source.Row(y));
            if (!vorlix_jpeg_write_rows(&c, rows.data(), JDIMENSION(height))) RaiseJpeg(k.err);
        } else {
            RowBatch batch(size_t(width) * 4);
            JSAMPROW* rows = batch.rows;
            for (int y = 0; y < height;) {
                const int n = std::min(kBatchRows, height - y);
                for (int i = 0; i < n; ++i) source.ReadRowBgrx(y + i, rows[i]);
                if (!vorlix_jpeg_write_rows(&c, rows, JDIMENSION(n))) RaiseJpeg(k.err);
                y += n;
            }
        }
        if (!vorlix_jpeg_finish_compress(&c)) RaiseJpeg(k.err);
        fresh->Bytes.resize(k.dest.used);
        fresh->Bytes.shrink_to_fit();
        fresh->Width = width;
        fresh->Height = height;
        fresh->Gray = gray;
        if (!gray)
            fresh->Sampling = encodeSampling_ == TChromaSampling::Default ? TChromaSampling::S420 : encodeSampling_;
        fresh->Markers = WriteMarkers;
    }
    data_ = std::move(fresh);
    progressive_ = progressiveWrite_ && !data_->Bytes.empty();
}

}  // namespace vorlix
