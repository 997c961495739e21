// Animated GIFs: carried over whole whatever the target, their first frame written beside
// them for a JPG or PNG target; damaged ones are left as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/picture_list.h"
#include "convert/routes.h"
#include "fixtures/route_fixture.h"
#include "fixtures/route_oracles.h"
#include "ordinary_user.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

const char* const kAnimations[] = {
    "animated_loop",
    "animated_noloop",
    "animated_loop_variable_delay",
    "animated_loop_interlaced",
    "animated_transparent_frame_restorebackground_loop",
    "animated_transparent_restoreprev_loop",
};

void ExpectSameAnimation(const GifFacts& a, const GifFacts& b) {
    EXPECT_EQ(a.screenWidth, b.screenWidth);
    EXPECT_EQ(a.screenHeight, b.screenHeight);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.delays, b.delays);
    EXPECT_EQ(a.disposals, b.disposals);
    EXPECT_EQ(a.loopCount, b.loopCount);
}

}  // namespace

TEST(GifRoutes, AnimationsAreCarriedOverWhole) {
    for (const char* name : kAnimations) {
        for (PictureKind target : {KeepFormat, PictureKind::Gif, PictureKind::Jpeg, PictureKind::Png}) {
            SCOPED_TRACE(std::string(name) + " target " + TargetName(target));
            TempFolder dir;
            const std::string path = Put(dir, std::string("gif-suite/") + name + ".gif", "anim.gif");
            GifFacts before;
            const RgbImage first = DecodeGif(path, &before);
            ASSERT_GE(before.frames, 2);
            ConversionSettings s = TableSettings(target);
            s.ResizeMode = TResizeMode::Percent;
            s.ZoomPercent = 50;

            ASSERT_EQ(ConvertFile(path, s), ConvertResult::Animated);
            GifFacts after;
            const RgbImage carried = DecodeGif(path, &after);
            ExpectSameAnimation(after, before);
            EXPECT_EQ(Compare(carried, first).max, 0) << "frame 0 unchanged, not resized or recoloured";

            if (target == PictureKind::Jpeg || target == PictureKind::Png) {
                const RgbImage beside = DecodeAny(ChangeExtension(path, target == PictureKind::Jpeg ? ".jpg" : ".png"));
                EXPECT_EQ(beside.width, before.screenWidth / 2);
                EXPECT_EQ(beside.height, before.screenHeight / 2);
                EXPECT_EQ(FileNames(dir).size(), 2u);
            } else {
                EXPECT_EQ(FileNames(dir), std::vector<std::string>{"anim.gif"});
            }
        }
    }
}

// The picture beside an animation is its first frame as first shown, over white.
TEST(GifRoutes, FirstFrameGoesBeside) {
    for (const char* name : kAnimations) {
        SCOPED_TRACE(name);
        TempFolder dir;
        const std::string path = Put(dir, std::string("gif-suite/") + name + ".gif", "anim.gif");
        const FileConversion out = ConvertFileOutcome(path, TableSettings(PictureKind::Png));
        ASSERT_EQ(out.result, ConvertResult::Animated);
        // The window is told so; the status line, as ever, says nothing.
        EXPECT_EQ(out.warnings, (TWarnings{{WarningKind::FirstFrameOnly, ""}}));
        EXPECT_EQ(out.note, "");
        const RgbImage expected = DecodePng(Corpus(std::string("gif-suite/frames/") + name + "-0.png"));
        const RgbImage written = DecodePng(dir / "anim.png");
        EXPECT_EQ(Compare(written, expected).max, 0);
    }
}

// Rewriting a GIF whose loading reported lost data would replace the user's file by what
// was understood of it: such a file stays as it is, and still counts as carried over.
TEST(GifRoutes, DamagedAnimationIsLeftAsItIs) {
    const std::string whole = ReadFile(Corpus("gif-suite/animated_loop.gif"));
    ASSERT_EQ(whole.back(), '\x3B');
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"unknown block instead of the trailer", whole.substr(0, whole.size() - 1) + "\x77\x01\x02"},
        {"cut inside the last frame", whole.substr(0, whole.size() - 12)},
    };
    for (const Case& c : cases) {
        for (PictureKind target : {KeepFormat, PictureKind::Png}) {
            SCOPED_TRACE(std::string(c.what) + " target " + TargetName(target));
            TempFolder dir;
            WriteFile(dir / "hurt.gif", c.bytes);
            const FileConversion out = ConvertFileOutcome(dir / "hurt.gif", TableSettings(target));
            EXPECT_EQ(out.result, ConvertResult::Animated);
            EXPECT_TRUE(HasWarning(out.warnings, {WarningKind::EndedEarlyLeftAsItIs, kEndedEarlyReason}))
                << ::testing::PrintToString(out.warnings);
            EXPECT_EQ(ReadFile(dir / "hurt.gif"), c.bytes);
            if (target == PictureKind::Png) {
                EXPECT_EQ(DecodePng(dir / "hurt.png").width, 100);
            }
        }
    }
}

// What was written before an error stays: the picture beside an animation is kept when
// writing the animation anew then fails (here: its owner made it read-only). Run as an
// ordinary user, as root may write any file.
TEST(GifRoutes, PictureBesideStaysWhenTheCarryFails) {
    TempFolder dir;
    const std::string path = Put(dir, "gif-suite/animated_loop.gif", "anim.gif");
    const std::string original = ReadFile(path);
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), testing_util::kOrdinaryUid, testing_util::kOrdinaryGid), 0);
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    EXPECT_EQ(testing_util::AsOrdinaryUser([&]() -> std::string {
                  return ConvertFile(path, TableSettings(PictureKind::Jpeg)) == ConvertResult::Failed
                             ? ""
                             : "the carry did not fail";
              }),
              "");
    EXPECT_EQ(DecodeJpeg(dir / "anim.jpg").width, 100);
    EXPECT_EQ(ReadFile(path), original);
}
