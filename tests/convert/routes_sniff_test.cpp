// Pictures named for another kind: decoded as what their bytes are, written as the route
// for their name and the target says, each output read back by an independent decoder.
#include <gtest/gtest.h>

#include <map>

#include "app/messages/report_text.h"
#include "app/picture_list.h"
#include "codecs/registry.h"
#include "convert/conversion_run.h"
#include "convert/routes.h"
#include "fixtures/route_fixture.h"
#include "fixtures/route_oracles.h"
#include "reduce/alpha_reduce.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

struct Sample {
    PictureKind kind;
    const char* corpus;
    const char* extension;  // the kind's own
};

const Sample kSamples[] = {
    {PictureKind::Jpeg, "ijg/testorig.jpg", ".jpg"},
    {PictureKind::Png, "pngsuite/png/basn6a08.png", ".png"},
    {PictureKind::Gif, "gif-suite/static_transparent.gif", ".gif"},
    {PictureKind::Bmp, "pngsuite/bmp/basn2c08.bmp", ".bmp"},
};

// The kind a route writes: the name's under keep, else the target's.
PictureKind Written(PictureKind named, PictureKind target) {
    switch (target) {
        case PictureKind::Jpeg: return PictureKind::Jpeg;
        case PictureKind::Png: return PictureKind::Png;
        case PictureKind::Gif: return PictureKind::Gif;
        default: return named;
    }
}

const char* ExtensionOf(PictureKind kind) {
    for (const Sample& s : kSamples)
        if (s.kind == kind) return s.extension;
    return "";
}

// As near as the same source converted under its own name must come.
Difference Allowed(PictureKind source, PictureKind output) {
    if (output == PictureKind::Jpeg) return {12.0, 255};
    if (output == PictureKind::Gif) return {6.0, 255};
    if (source == PictureKind::Jpeg) return {1.0, 24};
    return {0.0, 0};
}

// The status lines of a run, as the window and vorlix-cli show them.
class StatusLines : public TRunObserver {
public:
    std::vector<std::string> lines;
    void OnFileDone(int, const std::string& path, ConvertResult result, const TFileReason& reason) override {
        lines.push_back(FileStatusText(path, result, reason.Text));
    }
};

}  // namespace

TEST(PictureKind, Signatures) {
    struct Case {
        std::string bytes;
        PictureKind kind;
    };
    const Case cases[] = {
        {"BM", PictureKind::Bmp},
        {"GIF87a", PictureKind::Gif},
        {"GIF89a\x01", PictureKind::Gif},
        {"GIF88a", PictureKind::None},
        {"\x89PNG\r\n\x1a\n", PictureKind::Png},
        {"\x89PNG\r\n\x1a", PictureKind::None},  // one byte short
        {"\xFF\xD8\xFF\xE0", PictureKind::Jpeg},
        {"\xFF\xD8", PictureKind::None},
        {"B", PictureKind::None},
        {"", PictureKind::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KindOfSignature(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.kind) << c.bytes;
        TReadOnlyMemoryStream stream(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(SniffKind(stream), c.kind);
        EXPECT_EQ(stream.Position(), 0) << "the stream is set back";
    }
}

// Each kind named as each of the other three, on every target: the output is the file the
// name and the target call for, of the kind they call for, holding the source's picture.
TEST(MislabelledRoutes, EveryKindUnderEveryOtherNameToEveryTarget) {
    for (const Sample& src : kSamples) {
        const RgbImage over = DecodeAny(Corpus(src.corpus));
        ASSERT_FALSE(over.Empty()) << src.corpus;
        // A GIF holds transparency as one index: what is less than half opaque is clear.
        const RgbImage thresholded =
            src.kind == PictureKind::Png ? DecodePng(Corpus(src.corpus), nullptr, kThresholdAlpha) : over;
        for (const Sample& name : kSamples) {
            if (name.kind == src.kind) continue;
            for (PictureKind target : {KeepFormat, PictureKind::Jpeg, PictureKind::Png, PictureKind::Gif}) {
                const std::string file = std::string("pic") + name.extension;
                SCOPED_TRACE(std::string(src.corpus) + " as " + file + " target " + TargetName(target));
                TempFolder dir;
                const std::string path = Put(dir, src.corpus, file);
                const std::string original = ReadFile(path);

                const FileConversion r = ConvertFileOutcome(path, TableSettings(target));
                ASSERT_EQ(r.result, ConvertResult::Done) << r.error;
                EXPECT_EQ(r.note, std::string("a ") + KindName(src.kind) + " picture named " + name.extension);
                EXPECT_EQ(r.warnings.front().Kind, WarningKind::NamedForAnotherKind);
                EXPECT_EQ(r.warnings.front().Args, (std::vector<std::string>{KindName(src.kind), name.extension}));

                const PictureKind out = Written(name.kind, target);
                const std::string output = out == name.kind ? path : ChangeExtension(path, ExtensionOf(out));
                if (output != path) {
                    EXPECT_EQ(ReadFile(path), original) << "the source stays as it was";
                    EXPECT_EQ(FileNames(dir).size(), 2u);
                } else {
                    EXPECT_EQ(FileNames(dir).size(), 1u);
                }
                const std::string written = ReadFile(output);
                const uint8_t* head = reinterpret_cast<const uint8_t*>(written.data());
                EXPECT_EQ(KindOfSignature(head, written.size()), out) << "written as its name says";
                const RgbImage after = DecodeAny(output);
                const RgbImage& before = out == PictureKind::Gif ? thresholded : over;
                ASSERT_EQ(after.width, before.width);
                ASSERT_EQ(after.height, before.height);
                const Difference d = Compare(after, before), limit = Allowed(src.kind, out);
                EXPECT_LE(d.mean, limit.mean);
                EXPECT_LE(d.max, limit.max);
            }
        }
    }
}

// An animation named .jpg is written as a JPEG under keep, from its first frame: nothing
// is carried over, as the file is no longer a GIF.
TEST(MislabelledRoutes, AnimationNamedJpegBecomesItsFirstFrame) {
    TempFolder dir;
    const std::string path = Put(dir, "gif-suite/animated_loop.gif", "anim.jpg");
    const FileConversion r = ConvertFileOutcome(path, TableSettings(KeepFormat));
    ASSERT_EQ(r.result, ConvertResult::Done) << r.error;
    EXPECT_EQ(r.note, "a GIF picture named .jpg");
    const RgbImage expected = DecodePng(Corpus("gif-suite/frames/animated_loop-0.png"));
    const RgbImage written = DecodeJpeg(path);
    ASSERT_EQ(written.width, expected.width);
    EXPECT_LE(Compare(written, expected).mean, 12.0);
    EXPECT_EQ(FileNames(dir), std::vector<std::string>{"anim.jpg"});
}

// Bytes of no known kind go to the extension's decoder, which fails as it always has.
TEST(MislabelledRoutes, NoSignatureFailsWithTheExtensionsError) {
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"x.jpg", "JPEG error #"},
        {"x.png", "contains an invalid header"},
        {"x.gif", "Invalid GIF signature"},
        {"x.bmp", "Bitmap image is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        WriteFile(dir / c.name, "no picture at all, just words");
        const FileConversion r = ConvertFileOutcome(dir / c.name, TableSettings(PictureKind::Png));
        EXPECT_EQ(r.result, ConvertResult::Failed);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        // Beside its own words, each codec's error says that the file does not start as its kind does.
        EXPECT_EQ(r.errorInfo, TErrorInfo{ErrorKind::BadSignature});
        EXPECT_EQ(r.note, "");
        EXPECT_EQ(ReadFile(dir / c.name), "no picture at all, just words");
    }
}

// The status line says what the file was; a file whose name is right gets no note.
TEST(MislabelledRoutes, StatusLineSaysWhatTheFileWas) {
    TempFolder dir;
    const std::string png = Put(dir, "pngsuite/png/basn2c08.png", "a.jpg");
    const std::string jpeg = Put(dir, "ijg/testorig.jpg", "b.jpg");
    StatusLines status;
    TConversionRun run;
    const TRunReport report = run.Run(TableSettings(KeepFormat), {png, jpeg}, status);
    EXPECT_EQ(status.lines, (std::vector<std::string>{"成功:a.jpg (a PNG picture named .jpg)", "成功:b.jpg"}));
    EXPECT_EQ(report.Converted, 2);
}
