// vorlix-cli and the files it does not read: named ones fail with their reason, a folder
// without a picture says so, and a picture of a foreign kind named like one of ours is told
// for what it is.
#include <gtest/gtest.h>

#include "fixtures/cli_fixture.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(CliKinds, NamedFilesOfOtherKindsFailWithTheirReason) {
    TempFolder dir;
    Pattern(4, 4, PixelLayout::Bgr24).SaveToPath(dir / "a.bmp");
    WriteFile(dir / "notes.txt", "text");
    WriteFile(dir / "README", "text");
    CliRun r = RunCliArgs({"a.bmp", "notes.txt", "--files-from", "-"}, dir.Path(), "README\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "失败:notes.txt (not a picture kind Vorlix reads (.txt))\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "失败:README (not a picture kind Vorlix reads (no extension))\n")) << r.err;
    EXPECT_TRUE(Contains(r.out, "需要转换 3个图片,实际转换1个图片")) << r.out;
    EXPECT_TRUE(Contains(r.out, dir / "notes.txt\n    不是 Vorlix 能读取的图片格式（.txt）\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, dir / "README\n    不是 Vorlix 能读取的图片格式（没有扩展名）\n")) << r.out;
    EXPECT_EQ(ReadFile(dir / "notes.txt"), "text");
}

TEST(CliKinds, AFolderWithoutAPictureSaysSo) {
    TempFolder dir;
    WriteFile(dir / "docs/a.txt", "text");
    WriteFile(dir / "docs/b.txt", "text");
    WriteFile(dir / "docs/sub/c.psd", "8BPS");
    std::filesystem::create_directories(dir / "empty");
    CliRun r = RunCliArgs({"docs", "empty"}, dir.Path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.err, "vorlix-cli: no picture of a kind Vorlix reads in docs (it holds 2 .txt, 1 .psd)\n"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "vorlix-cli: no picture in empty\n")) << r.err;
    EXPECT_TRUE(Contains(r.out, "需要转换 0个图片")) << r.out;
    // A folder with a picture says nothing of the files beside it.
    Pattern(4, 4, PixelLayout::Bgr24).SaveToPath(dir / "docs/p.bmp");
    EXPECT_EQ(RunCliArgs({"-q", "docs"}, dir.Path()).err, "");
}

// A PSD named .jpg is told as a PSD, in both languages, and is left as it is.
TEST(CliKinds, AForeignPictureNamedLikeOursSaysWhatItIs) {
    TempFolder dir;
    const std::string psd = std::string("8BPS\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03", 14) + std::string(40, '\0');
    WriteFile(dir / "a.jpg", psd);
    CliRun r = RunCliArgs({"--to", "png", "a.jpg"}, dir.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "失败:a.jpg (a PSD picture, a kind Vorlix does not read)\n")) << r.err;
    EXPECT_TRUE(Contains(r.out, dir / "a.jpg\n    这是 PSD 文件，Vorlix 不能读取这种格式\n")) << r.out;
    EXPECT_EQ(ReadFile(dir / "a.jpg"), psd);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
}
