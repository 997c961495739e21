// A picture whose data end before it does is decoded with its codec's fill, so it is never
// written over its own file: under keep it fails and stays as it is; converted to another
// kind it converts, and its status line says that the data ended early.
#include <gtest/gtest.h>
#include <zlib.h>

#include "app/messages/report_text.h"
#include "app/picture_list.h"
#include "convert/conversion_run.h"
#include "convert/routes.h"
#include "fixtures/route_fixture.h"
#include "fixtures/route_oracles.h"
#include "pixels/little_endian.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

std::string Cut(const std::string& bytes, size_t drop) { return bytes.substr(0, bytes.size() - drop); }

std::string SavedBmp(Bitmap b) {
    TMemoryStream s;
    b.SaveToStream(s);
    return std::string(s.Bytes().begin(), s.Bytes().end());
}

std::string U32(uint32_t v) {
    std::string b(4, '\0');
    PutLE32(reinterpret_cast<uint8_t*>(b.data()), v);
    return b;
}
std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

// A BMP file header and a 40-byte info header; the rest is the caller's.
std::string BmpHead(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t colors) {
    const uint32_t offset = 14 + 40 + 4 * colors;
    return "BM" + U32(offset) + U32(0) + U32(offset) + U32(40) + U32(uint32_t(w)) + U32(uint32_t(h)) + U16(1) +
           U16(bits) + U32(compression) + U32(0) + U32(0) + U32(0) + U32(colors) + U32(0);
}

// An RLE8 picture of two lines whose data stop after the first, without an end code.
std::string CutRleBmp() {
    return BmpHead(4, 2, 8, 1, 2) + std::string("\0\0\0\0\xFF\xFF\xFF\0", 8) + std::string("\x04\x01\x00\x00", 4);
}

std::string Chunk(const char* type, const std::string& payload) {
    std::string out;
    for (int s = 24; s >= 0; s -= 8) out += char((payload.size() >> s) & 0xFF);
    std::string body = std::string(type, 4) + payload;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    out += body;
    for (int s = 24; s >= 0; s -= 8) out += char((crc >> s) & 0xFF);
    return out;
}

// An 8 x 8 RGB PNG whose complete zlib stream holds only its first three rows.
std::string ShortDataPng() {
    std::string raw;
    for (int y = 0; y < 3; ++y) {
        raw += '\0';
        for (int x = 0; x < 8; ++x) raw += std::string{char(x * 30), char(y * 80), char(200)};
    }
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(n);
    const std::string ihdr = std::string("\0\0\0\x08\0\0\0\x08\x08\x02\0\0\0", 13);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", z) + Chunk("IEND", "");
}

struct Damaged {
    const char* what;
    const char* name;
    std::string bytes;
    PictureKind own;    // the target of its name's kind, which writes over it
    PictureKind other;  // a target of another kind
};

std::vector<Damaged> DamagedPictures() {
    const std::string bmp = SavedBmp(Pattern(16, 8, PixelLayout::Bgr24));
    return {
        {"BMP rows missing", "rows.bmp", Cut(bmp, 40), KeepFormat, PictureKind::Png},
        {"header claiming 16000 x 16000", "huge.bmp", BmpHead(16000, 16000, 24, 0, 0), KeepFormat, PictureKind::Png},
        {"RLE data stopping a line early", "rle.bmp", CutRleBmp(), KeepFormat, PictureKind::Gif},
        {"JPEG cut short", "cut.jpg", Cut(ReadFile(Corpus("ijg/testorig.jpg")), 3000), PictureKind::Jpeg,
         PictureKind::Png},
        {"PNG image data ending early", "short.png", ShortDataPng(), PictureKind::Png, PictureKind::Jpeg},
        {"GIF cut inside its frame", "cut.gif", Cut(ReadFile(Corpus("gif-suite/static_nontransparent.gif")), 12),
         PictureKind::Gif, PictureKind::Png},
        {"cut JPEG named .png", "cut.png", Cut(ReadFile(Corpus("ijg/testorig.jpg")), 3000), PictureKind::Png,
         PictureKind::Gif},
    };
}

}  // namespace

TEST(DamagedRoutes, NeverWrittenOverThemselves) {
    for (const Damaged& d : DamagedPictures()) {
        for (PictureKind target : {KeepFormat, d.own}) {
            SCOPED_TRACE(std::string(d.what) + " target " + TargetName(target));
            TempFolder dir;
            WriteFile(dir / d.name, d.bytes);
            const FileConversion r = ConvertFileOutcome(dir / d.name, TableSettings(target));
            EXPECT_EQ(r.result, ConvertResult::Failed);
            EXPECT_EQ(r.error, kEndedEarlyReason);
            EXPECT_EQ(r.errorInfo, TErrorInfo{ErrorKind::EndedEarly});
            EXPECT_EQ(ReadFile(dir / d.name), d.bytes);
            EXPECT_EQ(FileNames(dir), std::vector<std::string>{d.name});
        }
    }
}

TEST(DamagedRoutes, ConvertedToAnotherKindWithANote) {
    for (const Damaged& d : DamagedPictures()) {
        if (std::string(d.name) == "huge.bmp") continue;  // 768 MB of black: the small ones show it
        SCOPED_TRACE(d.what);
        TempFolder dir;
        WriteFile(dir / d.name, d.bytes);
        const FileConversion r = ConvertFileOutcome(dir / d.name, TableSettings(d.other));
        ASSERT_EQ(r.result, ConvertResult::Done) << r.error;
        EXPECT_NE(r.note.find("the file ends before its picture does"), std::string::npos) << r.note;
        EXPECT_EQ(r.note.find("left as it is"), std::string::npos) << r.note;
        EXPECT_TRUE(HasWarning(r.warnings, {WarningKind::EndedEarly, "the file ends before its picture does"}))
            << ::testing::PrintToString(r.warnings);
        EXPECT_EQ(ReadFile(dir / d.name), d.bytes);
        const char* ext = d.other == PictureKind::Jpeg ? ".jpg" : d.other == PictureKind::Png ? ".png" : ".gif";
        EXPECT_FALSE(DecodeAny(ChangeExtension(dir / d.name, ext)).Empty());
    }
}

// What the decoders fill in for the missing part is their own: a whole file gets no note.
TEST(DamagedRoutes, WholeFilesGetNoNote) {
    const char* const corpus[] = {"ijg/testorig.jpg", "pngsuite/png/basn2c08.png",
                                  "gif-suite/static_nontransparent.gif", "pngsuite/bmp/basn2c08.bmp"};
    for (const char* c : corpus) {
        SCOPED_TRACE(c);
        TempFolder dir;
        const std::string path = Put(dir, c, FileNamePart(c));
        const FileConversion r = ConvertFileOutcome(path, TableSettings(KeepFormat));
        EXPECT_EQ(r.result, ConvertResult::Done) << r.error;
        EXPECT_EQ(r.note, "");
    }
}

// The status lines: the failure's reason reaches the host, the converted file's line says
// the data ended early.
TEST(DamagedRoutes, StatusLines) {
    class Lines : public TRunObserver {
    public:
        std::vector<std::string> lines, reasons;
        void OnFileDone(int, const std::string& path, ConvertResult result, const TFileReason& reason) override {
            lines.push_back(FileStatusText(path, result, reason.Text));
            if (result == ConvertResult::Failed) reasons.push_back(reason.Text);
        }
    };
    TempFolder dir;
    const std::string cut = Cut(ReadFile(Corpus("ijg/testorig.jpg")), 3000);
    WriteFile(dir / "a.jpg", cut);
    for (PictureKind target : {KeepFormat, PictureKind::Png}) {
        Lines status;
        TConversionRun run;
        run.Run(TableSettings(target), {dir / "a.jpg"}, status);
        if (target == KeepFormat) {
            EXPECT_EQ(status.lines, std::vector<std::string>{"失败:a.jpg"});
            EXPECT_EQ(status.reasons, std::vector<std::string>{kEndedEarlyReason});
        } else {
            EXPECT_EQ(status.lines, std::vector<std::string>{"成功:a.jpg (the file ends before its picture does)"});
        }
        EXPECT_EQ(ReadFile(dir / "a.jpg"), cut);
    }
}

namespace {
// A whole 8 x 8 PNG with a tEXt chunk; the chunk's CRC is spoilt, or the IEND left off.
std::string WholePng(bool badTextCrc, bool withEnd) {
    std::string raw;
    for (int y = 0; y < 8; ++y) {
        raw += '\0';
        for (int x = 0; x < 8; ++x) raw += std::string{char(x * 30), char(y * 30), char(200)};
    }
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(n);
    std::string text = Chunk("tEXt", std::string("Comment\0made here", 17));
    if (badTextCrc) text.back() ^= 1;
    const std::string ihdr = std::string("\0\0\0\x08\0\0\0\x08\x08\x02\0\0\0", 13);
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + text + Chunk("IDAT", z) +
           (withEnd ? Chunk("IEND", "") : "");
}
}  // namespace

// Read as libpng, Pillow and libvips read them, nothing of the picture lost: a PNG whose
// ancillary chunk has a bad CRC converts, even over itself, without the chunk and saying
// so; a PNG that lacks only its IEND converts to other kinds saying so, and is a damaged
// file that is not written over itself.
TEST(DamagedRoutes, PngsThatPeersReadAreReadAndTold) {
    TempFolder dir;
    const RgbImage whole = [&] {
        WriteFile(dir / "whole.png", WholePng(false, true));
        return DecodePng(dir / "whole.png");
    }();
    WriteFile(dir / "crc.png", WholePng(true, true));
    // Beside itself first: under keep the file is written anew, without the chunk.
    for (PictureKind target : {PictureKind::Jpeg, KeepFormat}) {
        SCOPED_TRACE(TargetName(target));
        const FileConversion r = ConvertFileOutcome(dir / "crc.png", TableSettings(target));
        ASSERT_EQ(r.result, ConvertResult::Done) << r.error;
        EXPECT_EQ(r.note, "tEXt chunk dropped: its CRC does not match its bytes");
        EXPECT_EQ(r.warnings.at(0).Kind, WarningKind::ChunkDropped);
    }
    EXPECT_EQ(Compare(DecodePng(dir / "crc.png"), whole).max, 0);
    EXPECT_EQ(ReadFile(dir / "crc.png").find("tEXt"), std::string::npos) << "rewritten without the chunk";

    const std::string noEnd = WholePng(false, false);
    WriteFile(dir / "open.png", noEnd);
    for (PictureKind target : {KeepFormat, PictureKind::Png}) {
        const FileConversion r = ConvertFileOutcome(dir / "open.png", TableSettings(target));
        EXPECT_EQ(r.result, ConvertResult::Failed);
        EXPECT_EQ(r.error, kDamagedReason);
        EXPECT_EQ(r.errorInfo.Kind, ErrorKind::Damaged);
        EXPECT_EQ(ReadFile(dir / "open.png"), noEnd);
    }
    const FileConversion r = ConvertFileOutcome(dir / "open.png", TableSettings(PictureKind::Gif));
    ASSERT_EQ(r.result, ConvertResult::Done) << r.error;
    EXPECT_EQ(r.note, "the file ends without its IEND chunk");
    EXPECT_EQ(r.warnings.at(0).Kind, WarningKind::EndMissing);
    EXPECT_LE(Compare(DecodeGif(dir / "open.gif"), whole).mean, 6.0);
}
