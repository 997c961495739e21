// The kinds Vorlix does not read, known by their first bytes.
#include "codecs/foreign_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlix {
namespace {

// Checks that the opening bytes of a buffer lead ForeignKindOf to the expected kind name, or to no
// kind at all. The test walks a table of byte strings; NameOf turns the answer into a C string,
// with "" standing for a null result, so hits and misses go through the same comparison. Ftyp
// builds the box-format samples, whose kind hangs on their brands and not on one fixed signature.
const char* NameOf(const std::string& bytes) {
    const TForeignKind* kind = ForeignKindOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return kind ? kind->Name : "";
}

std::string Ftyp(const std::string& major, const std::string& compatible) {
    // The length 4 has to be given: built from a bare C string, the four zero bytes between the
    // major brand and the compatible ones would end at the first zero and vanish.
    const std::string body = major + std::string("\0\0\0\0", 4) + compatible;
    const size_t size = 8 + body.size();
    // The box size is big-endian with three zero bytes in front, so it must stay below 256.
    // Ftyp("heic", "mif1heic") has a body of 4 + 4 + 8 = 16 bytes and gives a size of 24.
    return std::string{'\0', '\0', '\0', char(size)} + "ftyp" + body;
}

TEST(ForeignKinds, SignaturesTable) {
    using namespace std::string_literals;
    // The s suffix gives a string its full length, zero bytes included. Near misses stand beside
    // hits: RIFF with WEBP at byte 8 is WebP, with WAVE it is nothing.
    const struct {
        std::string bytes;
        const char* name;  // "": none
    } cases[] = {
        {"8BPS\x00\x01\x00\x00\x00\x00\x00\x00"s, "PSD"},
        {"%PDF-1.7\n"s, "PDF"},
        {"%!PS-Adobe-3.0 EPSF-3.0\n"s, "PostScript"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<svg xmlns=\"http://www.w3.org/2000/svg\">"s,
         "SVG"},
        {"  <svg width=\"1\"/>"s, "SVG"},
        {"<html><body>no drawing</body></html>"s, ""},
        {"a text that mentions <svg but is no markup"s, ""},
        {"\x00\x00\x01\x00\x01\x00\x10\x10\x00\x00\x01\x00\x20\x00\x68\x04\x00\x00\x16\x00\x00\x00"s, "ICO"},
        {"\x00\x00\x02\x00\x01\x00\x20\x20\x00\x00\x01\x00\x20\x00\x68\x04\x00\x00\x16\x00\x00\x00"s, "CUR"},
        {"\x00\x00\x01\x00\x00\x00\x10\x10\x00\x00\x01\x00\x20\x00\x68\x04\x00\x00\x16\x00\x00\x00"s, ""},  // no image
        {"\x00\x00\x01\x00\x01\x00"s, ""},  // cut before its first entry
        {"gimp xcf v011\x00"s, "XCF"},
        {"\x00\x00\x00\x0CjP  \r\n\x87\n"s, "JPEG 2000"},
        {"\xFF\x4F\xFF\x51\x00\x2F"s, "JPEG 2000"},
        {"\x00\x00\x00\x0CJXL \r\n\x87\n"s, "JPEG XL"},
        {"\xFF\x0A\xFA\x7F"s, "JPEG XL"},
        {Ftyp("heic", "mif1heic"), "HEIC"},
        {Ftyp("mif1", "mif1miafMA1B"), "HEIC"},
        {Ftyp("avif", "avifmif1miaf"), "AVIF"},
        {Ftyp("mif1", "mif1avif"), "AVIF"},
        {Ftyp("crx ", "crx isom"), "CR3"},
        {Ftyp("isom", "isomiso2mp41"), ""},  // a video
        {"\x00\x00\x00\x08"
         "ftypheic"s,
         ""},  // a box too short for its brand
        {"RIFF\x24\x00\x00\x00WEBPVP8 "s, "WebP"},
        {"RIFF\x24\x00\x00\x00WAVEfmt "s, ""},
        {"II*\x00\x08\x00\x00\x00"s, "TIFF"},
        {"MM\x00*\x00\x00\x00\x08"s, "TIFF"},
        {"IIRO\x08\x00\x00\x00"s, "ORF"},
        {"FUJIFILMCCD-RAW 0201"s, "RAF"},
        {"qoif\x00\x00\x00\x01"s, "QOI"},
        {"\x76\x2F\x31\x01\x02\x00\x00\x00"s, "OpenEXR"},
        {"DDS \x7C\x00\x00\x00"s, "DDS"},
        {"#?RADIANCE\n"s, "Radiance HDR"},
        {"\x0A\x05\x01\x08\x00\x00"s, "PCX"},
        {"\x0A\x01\x01\x08"s, ""},  // no PCX version 1
        {"P6\n640 480\n255\n"s, "Netpbm"},
        {"P8\n"s, ""},
        {"Plain text\n"s, ""},
        {"icns\x00\x00\x10\x00"s, "ICNS"},
        {"AT&TFORM\x00\x00"s, "DjVu"},
        {"PK\x03\x04\x14\x00"s, "ZIP"},
        {""s, ""},
        {"\x00"s, ""},
    };
    for (const auto& c : cases) EXPECT_STREQ(NameOf(c.bytes), c.name) << c.bytes;
}

}  // namespace
}  // namespace vorlix
