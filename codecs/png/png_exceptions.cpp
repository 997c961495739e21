/*
 * Binds the PNG codec's failures to the message a user reads and to an ErrorKind handed to the
 * platform's Exception. Apart from EPNGZLIBError and EPngError, the constructors take no argument
 * and pass a fixed text. Several classes share one kind, InvalidData for instance, so code that
 * must tell failures apart catches by class, as TPNGObject::LoadFromStream does with
 * EPngInvalidCRC. ZlibErrorText turns a zlib result code into the words that EPNGZLIBError appends
 * to its message.
 */
#include "codecs/png/png_exceptions.h"

namespace vorlix {

EPNGInvalidFileHeader::EPNGInvalidFileHeader()
    : Exception(
          "The file being readed is not a valid \"Portable Network Graphics\" image because it contains "
          "an invalid header. This file may be corruped, try obtaining it again.",
          ErrorKind::BadSignature) {}
EPNGIHDRNotFirst::EPNGIHDRNotFirst()
    : Exception(
          "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
          "(IHDR chunk is not the first)",
          ErrorKind::InvalidData) {}
// The limit in the text is the one ImportBitmap and ImportKept test: 65535 passes, 65536 throws.
// Change them together.
EPNGSizeExceeds::EPNGSizeExceeds()
    : Exception(
          "This \"Portable Network Graphics\" image is not supported because either it's width or height "
          "exceeds the maximum size, which is 65535 pixels length.",
          ErrorKind::TooLarge) {}
EPNGUnknownCriticalChunk::EPNGUnknownCriticalChunk()
    : Exception(
          "This \"Portable Network Graphics\" image contains an unknown critical part which could not be "
          "decoded.",
          ErrorKind::Unsupported) {}
EPNGUnknownCompression::EPNGUnknownCompression()
    : Exception(
          "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which "
          "could not be decoded.",
          ErrorKind::Unsupported) {}
EPNGUnknownInterlace::EPNGUnknownInterlace()
    : Exception(
          "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be "
          "decoded.",
          ErrorKind::Unsupported) {}
// LoadFromStream throws this when a chunk's 8-byte head is cut short, and also when a stated
// length is larger than what remains of the stream.
EPngUnexpectedEnd::EPngUnexpectedEnd()
    : Exception(
          "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected "
          "end of the file.",
          ErrorKind::CutFile) {}
// Serves both directions: a file read to its end without an IDAT chunk, and a save when the header
// has no pixel store.
EPNGNoImageData::EPNGNoImageData()
    : Exception("This \"Portable Network Graphics\" image contains no data.", ErrorKind::NoPicture) {}
EPNGOutMemory::EPNGOutMemory()
    : Exception(
          "Some operation could not be performed because the system is out of resources. Close some "
          "windows and try again.",
          ErrorKind::OutOfMemory) {}
EPNGHeaderNotPresent::EPNGHeaderNotPresent()
    : Exception("This operation is not valid because the current image contains no valid header.",
                ErrorKind::InvalidOperation) {}
EPNGInvalidNewSize::EPNGInvalidNewSize()
    : Exception("The new size provided for image resizing is invalid.", ErrorKind::InvalidOperation) {}
EPngInvalidCRC::EPngInvalidCRC()
    : Exception(
          "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of "
          "data (crc error)",
          ErrorKind::InvalidData) {}
EPngInvalidIHDR::EPngInvalidIHDR()
    : Exception(
          "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of "
          "data (ihdr) might be corrupted",
          ErrorKind::InvalidData) {}
EPNGMissingMultipleIDAT::EPNGMissingMultipleIDAT()
    : Exception("This \"Portable Network Graphics\" image is invalid because it has missing image parts.",
                ErrorKind::InvalidData) {}
EPNGInvalidPalette::EPNGInvalidPalette()
    : Exception("The \"Portable Network Graphics\" image contains an invalid palette.", ErrorKind::InvalidData) {}

EPNGZLIBError::EPNGZLIBError(const std::string& zlibText)
    : Exception(
          "Could not decompress the image because it contains invalid compressed data.\r\n Description: " + zlibText,
          ErrorKind::InvalidData) {}

namespace {
// Anything but NoSuchPaletteEntry gets the second text, so a new Reason needs its own branch here
// and in the constructor below.
const char* ReasonText(EPngError::Reason r) {
    return r == EPngError::Reason::NoSuchPaletteEntry ? "There is no such palette entry."
                                                      : "The chunks must be compatible to be assigned.";
}
}  // namespace

// The reason picks text and kind alike: a missing palette entry counts as bad data, an assignment
// between unlike chunks as a wrong call.
EPngError::EPngError(Reason reason)
    : Exception(ReasonText(reason),
                reason == Reason::NoSuchPaletteEntry ? ErrorKind::InvalidData : ErrorKind::InvalidOperation),
      reason_(reason) {}

// The strings are static, so the pointer stays valid and the caller frees nothing.
const char* ZlibErrorText(int result) {
    static const char* const texts[] = {"incompatible version (-6)",
                                        "buffer error (-5)",
                                        "insufficient memory (-4)",
                                        "data error (-3)",
                                        "stream error (-2)",
                                        "file error (-1)",
                                        "(0)",
                                        "stream end (1)",
                                        "need dictionary (2)"};
    // Guards the table index below, which covers the nine codes -6 to 2.
    if (result < -6 || result > 2) return "";
    // The offset of 6 moves the lowest code to index 0: -3 reads entry 3, "data error (-3)", and 2
    // reads the last, entry 8.
    return texts[result + 6];
}

}  // namespace vorlix
