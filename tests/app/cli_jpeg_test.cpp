// vorlix-cli's JPEG output: the source's chroma sampling kept, --subsampling for the rest,
// and libjpeg's own words when it fails.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/jpeg/jpeg_image.h"
#include "fixtures/cli_fixture.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

// Asks the written file itself, loaded afresh, not what the program reported.
TChromaSampling SamplingOf(const std::string& path) {
    TJPEGImage jpeg;
    jpeg.LoadFromPath(path);
    return jpeg.Data().Sampling;
}

}  // namespace

TEST(CliJpeg, KeepsTheSourcesSamplingAndTakesSubsamplingForTheRest) {
    TempFolder dir;
    Pattern(64, 48, PixelLayout::Bgr24).SaveToPath(dir / "in.bmp");
    // Equal factors for brightness and colour give 4:4:4; 2x1 below halves the colour across only,
    // 4:2:2. The cases need both files, hence the ASSERT.
    ASSERT_EQ(std::system(("cjpeg -sample 1x1 -outfile '" + dir / "s444.jpg" + "' '" + dir / "in.bmp" + "'").c_str()),
              0);
    ASSERT_EQ(std::system(("cjpeg -sample 2x1 -outfile '" + dir / "s422.jpg" + "' '" + dir / "in.bmp" + "'").c_str()),
              0);
    // The order matters, as the cases share one folder. The last turns s444.jpg into 4:2:0, so the
    // first must come before it. Three write in.jpg in turn, 4:2:0, 4:4:4, 4:2:2, so a run that
    // left the earlier file alone would be caught.
    const struct {
        std::vector<std::string> args;
        const char* output;
        TChromaSampling sampling;
    } cases[] = {
        {{"s444.jpg"}, "s444.jpg", TChromaSampling::S444},  // under keep, and resized
        {{"--zoom", "50%", "s422.jpg"}, "s422.jpg", TChromaSampling::S422},
        {{"--to", "jpg", "in.bmp"}, "in.jpg", TChromaSampling::S420},  // another kind: as before
        {{"--to", "jpg", "--subsampling", "444", "in.bmp"}, "in.jpg", TChromaSampling::S444},
        {{"--to", "jpg", "--subsampling=4:2:2", "in.bmp"}, "in.jpg", TChromaSampling::S422},
        {{"--subsampling", "420", "s444.jpg"}, "s444.jpg", TChromaSampling::S420},  // said: it holds
    };
    for (const auto& c : cases) {
        CliRun r = RunCliArgs(c.args, dir.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        // The argument count tells apart the cases that end in in.bmp: 3, 5 and 4.
        EXPECT_EQ(SamplingOf(dir / c.output), c.sampling) << c.args.back() << " " << c.args.size();
    }
    // A value that can't be used ends with 2, unlike the 1 of a picture that fails below.
    CliRun bad = RunCliArgs({"--subsampling", "411", "in.bmp"}, dir.Path());
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--subsampling: '411' is not one of 444, 422, 420"), std::string::npos) << bad.err;
}

TEST(CliJpeg, LibjpegsOwnWordsTellItsFailure) {
    TempFolder dir;
    // The first two letters, h and e, are the 0x68 0x65 expected in the message.
    WriteFile(dir / "x.jpg", "hello, no picture here");
    CliRun r = RunCliArgs({"--to", "png", "x.jpg"}, dir.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("失败:x.jpg (JPEG error #53: Not a JPEG file: starts with 0x68 0x65)"), std::string::npos)
        << r.err;
}
