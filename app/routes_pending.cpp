// The codec routes until their codecs are wired in: each fails its file with a clear
// message, so a run lists the file as failed and goes on.
#include "app/routes.h"
#include "platform/exceptions.h"

namespace vorlix {

namespace {
// Each route passes its own name to NotAvailable, which throws EInvalidOperation with that name at
// the head of the message, so no caller gets a ConvertResult from here. Neither the path nor the
// settings are looked at, which is why the parameters have no names, and no file is opened or
// written. NotAvailable is marked [[noreturn]], so the routes may end without a return statement
// although they have a result type.
[[noreturn]] void NotAvailable(const char* route) {
    throw EInvalidOperation(std::string(route) + " is not available in this build");
}
}  // namespace

ConvertResult JpegToJpeg(const std::string&, const ConversionSettings&) { NotAvailable("JPEG to JPEG conversion"); }
ConvertResult JpegToPng(const std::string&, const ConversionSettings&) { NotAvailable("JPEG to PNG conversion"); }
ConvertResult JpegToGif(const std::string&, const ConversionSettings&) { NotAvailable("JPEG to GIF conversion"); }
ConvertResult PngToPng(const std::string&, const ConversionSettings&) { NotAvailable("PNG to PNG conversion"); }
ConvertResult PngToJpeg(const std::string&, const ConversionSettings&) { NotAvailable("PNG to JPEG conversion"); }
ConvertResult PngToGif(const std::string&, const ConversionSettings&) { NotAvailable("PNG to GIF conversion"); }
ConvertResult GifToGif(const std::string&, const ConversionSettings&) { NotAvailable("GIF to GIF conversion"); }
ConvertResult GifToJpeg(const std::string&, const ConversionSettings&) { NotAvailable("GIF to JPEG conversion"); }
ConvertResult GifToPng(const std::string&, const ConversionSettings&) { NotAvailable("GIF to PNG conversion"); }
// BMP is only a source among these routes; none of them has it as its target.
ConvertResult BmpToJpeg(const std::string&, const ConversionSettings&) { NotAvailable("BMP to JPEG conversion"); }
ConvertResult BmpToPng(const std::string&, const ConversionSettings&) { NotAvailable("BMP to PNG conversion"); }
ConvertResult BmpToGif(const std::string&, const ConversionSettings&) { NotAvailable("BMP to GIF conversion"); }

}  // namespace vorlix
