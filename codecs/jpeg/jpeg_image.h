#pragma once
// TJPEGImage: JPEG files read into a Bitmap and a Bitmap written as JPEG, through libjpeg.
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/codec.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "pixels/bitmap.h"
#include "pixels/graphic.h"
#include "pixels/resize.h"
#include "platform/exceptions.h"

namespace vorlix {

// Every error libjpeg reports: "JPEG error #%d" with libjpeg's message code, then libjpeg's
// own words for it where it gave them ("JPEG error #53: Not a JPEG file: starts with 0x89
// 0x50").
class EJPEG : public EInvalidGraphic {
public:
    explicit EJPEG(int code, const char* text = "");
    int Code() const { return code_; }

private:
    int code_;
};

enum class TJPEGSpeedMode : uint8_t { Precise, Fast };

// The compressed bytes and what their header says. Never changed once an image holds it,
// so copies share it freely (also across threads).
struct TJPEGData {
    bool HasBytes = false;  // false: nothing compressed yet; true with no bytes: an empty file
    std::vector<uint8_t> Bytes;
    int Width = 0;
    int Height = 0;
    bool Gray = false;
    bool Cmyk = false;  // four components, CMYK or YCCK
    // How a colour picture's chroma is sampled (Default: none of the usual ways, or no colour).
    TChromaSampling Sampling = TChromaSampling::Default;
    // The header's APP1, APP2, APP13 and COM segments, in file order.
    std::vector<TJpegMarker> Markers;
};

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();

    // --- the graphic interface ---
    // Takes the rest of the stream as the compressed data and reads its header only.
    void LoadFromStream(TStream& stream) override;
    // Writes the compressed bytes as they are, encoding first when there are none.
    void SaveToStream(TStream& stream) override;
    int Width() const override;
    int Height() const override;
    bool Empty() const override;
    const char* ClassName() const override { return "TJPEGImage"; }
    void DrawOn(Bitmap& canvas, const TRect& rect) override;
    // From a Bitmap: the picture to encode. From a TJPEGImage: shares its compressed data.
    void CopyPictureFrom(TGraphic& source) override;
    // To a Bitmap: the decoded picture.
    bool CopyPictureTo(TGraphic& target) override;

    // A JPEG's size comes from its data: both raise EInvalidOperation.
    void SetWidth(int width);
    void SetHeight(int height);

    // Decodes on the first call and keeps the result.
    Bitmap& DecodedBitmap();
    bool HasDecodedBitmap() const { return bitmap_ != nullptr; }
    // Decodes the data (at the scale ScaleDown says) into a picture reduced to width x height
    // by filter, a few rows at a time, so that the decoded picture is never held whole: a
    // Bgr24 picture whatever the JPEG's colours, turned as DecodedBitmap turns them
    // (GrayOutput aside). Keeps nothing.
    Bitmap DecodeResized(int width, int height, ResizeFilter filter) const;
    // Compresses the decoded Bitmap into new compressed data.
    void Encode();

    // True when the loaded file has more than one scan.
    bool Progressive() const { return progressive_; }
    const TJPEGData& Data() const { return *data_; }

    // --- settings ---
    uint8_t EncodeQuality() const { return encodeQuality_; }
    void SetEncodeQuality(uint8_t quality) { encodeQuality_ = quality; }
    bool GrayOutput() const { return grayOutput_; }
    void SetGrayOutput(bool value);
    TJPEGSpeedMode SpeedMode() const { return speedMode_; }
    void SetSpeedMode(TJPEGSpeedMode value);
    // 0..3: decode at 1/1, 1/2, 1/4 or 1/8 of the size; larger values act as 3.
    int ScaleDown() const { return scaleDown_; }
    void SetScaleDown(int value);
    bool BlockSmoothing() const { return blockSmoothing_; }
    void SetBlockSmoothing(bool value);
    bool ProgressiveWrite() const { return progressiveWrite_; }
    void SetProgressiveWrite(bool value) { progressiveWrite_ = value; }
    // How Encode samples a colour picture's chroma (Default: 4:2:0, libjpeg's own).
    TChromaSampling EncodeSampling() const { return encodeSampling_; }
    void SetEncodeSampling(TChromaSampling sampling) { encodeSampling_ = sampling; }
    // Segments Encode writes after the JFIF header, in this order.
    std::vector<TJpegMarker> WriteMarkers;

private:
    // Changes a decode setting: a picture decoded from the data is made again when next
    // needed; a picture given by CopyPictureFrom is the only copy and stays.
    template <class T>
    void SetDecodeSetting(T& setting, T value);
    std::unique_ptr<Bitmap> Decode() const;

    std::shared_ptr<const TJPEGData> data_;
    std::unique_ptr<Bitmap> bitmap_;
    bool bitmapFromData_ = false;
    bool progressive_ = false;

    uint8_t encodeQuality_ = 90;
    bool grayOutput_ = false;
    TJPEGSpeedMode speedMode_ = TJPEGSpeedMode::Precise;
    int scaleDown_ = 0;
    bool blockSmoothing_ = true;
    bool progressiveWrite_ = false;
    TChromaSampling encodeSampling_ = TChromaSampling::Default;
};

}  // namespace vorlix
