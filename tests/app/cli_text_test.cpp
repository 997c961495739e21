// vorlix-cli's own pieces: names escaped for status lines and JSON, path lists, shards.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sys/wait.h>

#include "app/cli/cli_options.h"
#include "app/cli/json_line.h"
#include "app/cli/path_lists.h"
#include "app/cli/status_lines.h"
#include "app/messages/choices.h"
#include "app/messages/report_text.h"
#include "app/messages/text_escape.h"
#include "convert/conversion_run.h"
#include "fixtures/app_fixture.h"
#include "platform/exceptions.h"

using namespace vorlix;
using namespace vorlix::cli;
using namespace vorlix::testing;

namespace {

// One file name with the two forms it must take. The table serves both the direct comparison and
// the round trip through Python.
struct EscapeCase {
    const char* name;
    std::string in;
    // For people at a terminal: control characters, the C1 range among them, and the separators
    // U+2028 and U+2029 are escaped so that a name can neither break the line nor steer the
    // terminal. A backslash is doubled, so a name that really holds \n reads differently from one
    // with a line feed. A quote stays as it is.
    std::string status;
    std::string json;
};

// Bad sequences are escaped byte by byte, never replaced or dropped: the cut E6 88 gives two
// escapes, and so does the overlong C0 AF. Encoded surrogates and values past U+10FFFF count as
// bad as well. Some literals are split because a hex escape takes in every hex digit after it:
// \x9B followed directly by 2J would read the 2 as part of the number.
const EscapeCase kEscapeCases[] = {
    {"plain", "a b.png", "a b.png", "\"a b.png\""},
    {"newline", "a\nb.bmp", "a\\nb.bmp", "\"a\\nb.bmp\""},
    {"tab and return", "\t\r", "\\t\\r", "\"\\t\\r\""},
    {"escape sequence", "\x1b[31mred", "\\x1b[31mred", "\"\\u001b[31mred\""},
    {"delete", "a\x7f", "a\\x7f", "\"a\x7f\""},
    {"backslash and quote", "a\\\"b", "a\\\\\"b", "\"a\\\\\\\"b\""},
    {"chinese", "成功.jpg", "成功.jpg", "\"成功.jpg\""},
    {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    {"C1 control (CSI)",
     "\xC2\x9B"
     "2J",
     "\\u009b2J",
     "\"\xC2\x9B"
     "2J\""},
    {"latin-1 byte", "caf\xE9.png", "caf\\xe9.png", "\"caf\\udce9.png\""},
    {"cut sequence", "\xE6\x88", "\\xe6\\x88", "\"\\udce6\\udc88\""},
    {"overlong slash", "\xC0\xAF", "\\xc0\\xaf", "\"\\udcc0\\udcaf\""},
    {"encoded surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", "\"\\udced\\udca0\\udc80\""},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
    {"NUL inside", std::string("a\0b", 3), "a\\x00b", "\"a\\u0000b\""},
    {"line separator",
     "a\xE2\x80\xA8"
     "b",
     "a\\u2028b", "\"a\\u2028b\""},
    {"paragraph separator", "\xE2\x80\xA9", "\\u2029", "\"\\u2029\""},
};

}  // namespace

TEST(CliText, EscapesTable) {
    for (const EscapeCase& c : kEscapeCases) {
        EXPECT_EQ(EscapeForStatus(c.in), c.status) << c.name;
        EXPECT_EQ(JsonString(c.in), c.json) << c.name;
        // Whatever the name holds, its status form must stay on one line.
        EXPECT_EQ(EscapeForStatus(c.in).find('\n'), std::string::npos) << c.name;
    }
    // The window's status text too.
    EXPECT_EQ(FileStatusText("/p/a\nb.bmp", ConvertResult::Skipped), "跳过:a\\nb.bmp");
}

// An independent parser reads the lines back, and turning its strings into bytes the way
// a file name is turned gives the original bytes.
TEST(CliText, PythonJsonReadsTheLinesBackToTheBytes) {
    TempFolder dir;
    std::string lines, expected;
    for (const EscapeCase& c : kEscapeCases) {
        // Text ends each object with a line feed, so the strings can simply be joined into one
        // file. The script expects the keys in the order they were added and 1.25 told as 1.2,
        // with one decimal.
        lines += JsonLine().Add("path", c.in).Add("n", 7).Add("ok", true).AddMs("ms", 1.25).Text();
        expected += c.in + '|';
    }
    WriteFile(dir / "lines.json", lines);
    const std::string script =
        "import json,sys\n"
        "out=b''\n"
        "for line in open(sys.argv[1],encoding='utf-8'):\n"
        "    o=json.loads(line)\n"
        "    assert o['n']==7 and o['ok'] is True and o['ms']==1.2, o\n"
        "    assert list(o)==['path','n','ok','ms']\n"
        "    out+=o['path'].encode('utf-8','surrogateescape')+b'|'\n"
        "open(sys.argv[2],'wb').write(out)\n";
    WriteFile(dir / "read.py", script);
    const std::string cmd =
        "/usr/bin/python3 '" + dir / "read.py" + "' '" + dir / "lines.json" + "' '" + dir / "bytes" + "'";
    // A failed assert makes Python exit with a nonzero status, so this covers the number and key
    // checks too; without success there would be no bytes file to compare.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "bytes"), expected);
}

TEST(CliText, JsonNumbers) {
    EXPECT_EQ(JsonLine().Text(), "{}\n");
    EXPECT_EQ(JsonLine().Add("a", int64_t{-3}).Add("b", false).AddMs("c", -1).Text(),
              "{\"a\":-3,\"b\":false,\"c\":0.0}\n");
    // JSON has no way to write infinity, so a time that is not finite becomes 0.0, as the negative
    // one above does.
    EXPECT_EQ(JsonLine().AddMs("ms", 1.0 / 0.0).Text(), "{\"ms\":0.0}\n");
}

// Empty entries are dropped in both modes, and the last path needs no separator after it. Split by
// lines, a carriage return goes only when a line feed follows it: one inside a name or at the very
// end of the text stays. Split by NUL, nothing is trimmed, so carriage returns and line feeds
// belong to the name. The literals holding NULs give their length, or they would end at the first
// one.
TEST(CliPathLists, SplitTable) {
    struct Case {
        std::string text;
        bool nul;
        std::vector<std::string> paths;
    } cases[] = {
        {"", false, {}},
        {"a.png\nb c.jpg\n", false, {"a.png", "b c.jpg"}},
        {"a.png\n\n\nb.png", false, {"a.png", "b.png"}},
        {"crlf.png\r\nb.png\r\n\r\nlast\r", false, {"crlf.png", "b.png", "last\r"}},
        {"in\rside\n", false, {"in\rside"}},
        {std::string("kept\r\0", 6), true, {"kept\r"}},
        {" lead\n", false, {" lead"}},
        {std::string("a\nb\0c\0\0", 7), true, {"a\nb", "c"}},
        {std::string("last\0no-end", 11), true, {"last", "no-end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitPathList(c.text, c.nul), c.paths) << c.text;
}

// The suffixes are powers of 1024 in either case: 512m is 512 times 2^20, and 1024G equals 1T,
// 2^40. A number alone is bytes.
TEST(CliOptions, MemorySizes) {
    struct Case {
        const char* text;
        uint64_t bytes;
    } cases[] = {{"4096", 4096}, {"512m", 512ull << 20}, {"1024G", 1ull << 40}, {"1T", 1ull << 40}, {"3t", 3ull << 40}};
    for (const Case& c : cases) {
        std::vector<std::string> args{"vorlix-cli", "--max-memory", c.text, "x.bmp"};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change or go away before
        // the parse is done.
        for (std::string& a : args) argv.push_back(a.data());
        EXPECT_EQ(ParseArguments(static_cast<int>(argv.size()), argv.data()).maxMemory, c.bytes) << c.text;
    }
}

TEST(CliPathLists, ReadsAFileAndRefusesAMissingOne) {
    TempFolder dir;
    // One file read in both ways: by lines it holds x and a name with a NUL inside, by NULs a name
    // with a line feed inside and z.
    WriteFile(dir / "list", std::string("x\ny\0z", 5));
    EXPECT_EQ(ReadPathList(dir / "list", false), (std::vector<std::string>{"x", std::string("y\0z", 3)}));
    EXPECT_EQ(ReadPathList(dir / "list", true), (std::vector<std::string>{"x\ny", "z"}));
    try {
        ReadPathList(dir / "missing", false);
        // FAIL returns from the test, so it is reached only if no exception was thrown.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}

// The index counts from 0 and must be below the count, so 3/4 is the last shard of four and 4/4 is
// refused. Signs, blanks, hex digits and trailing text are refused as well. In the last case the
// index is below the count, yet numbers that large are not taken.
TEST(CliShard, ParseTable) {
    struct Case {
        const char* text;
        bool ok;
        size_t k, n;
    } cases[] = {
        {"0/1", true, 0, 1},
        {"3/4", true, 3, 4},
        {"12/100", true, 12, 100},
        {"4/4", false, 0, 0},
        {"0/0", false, 0, 0},
        {"-1/4", false, 0, 0},
        {"1", false, 0, 0},
        {"1/", false, 0, 0},
        {"/4", false, 0, 0},
        {"1/4/", false, 0, 0},
        {" 1/4", false, 0, 0},
        {"1/0x4", false, 0, 0},
        {"9999999999/99999999999", false, 0, 0},
    };
    for (const Case& c : cases) {
        Shard s;
        EXPECT_EQ(ParseShard(c.text, s), c.ok) << c.text;
        // The shard is looked at only after a success; the table makes no promise about it when
        // the text is refused.
        if (c.ok) {
            EXPECT_EQ(std::make_pair(s.index, s.count), std::make_pair(c.k, c.n)) << c.text;
        }
    }
}

// Shards split the work between separate runs, so a position held twice would be converted twice
// and one held by none would be lost.
TEST(CliShard, EveryPositionInExactlyOneShard) {
    for (size_t n : {1, 2, 3, 4, 7}) {
        // A multiset keeps duplicates, so a position claimed by two shards shows up as a count of
        // 2, which a plain set would hide.
        std::multiset<size_t> seen;
        for (size_t k = 0; k < n; ++k)
            for (size_t i = 0; i < 50; ++i)
                if (Shard{k, n}.Holds(i)) seen.insert(i);
        EXPECT_EQ(seen.size(), 50u) << n;
        for (size_t i = 0; i < 50; ++i) EXPECT_EQ(seen.count(i), 1u) << n << " " << i;
    }
}

// The rate is files done over seconds, and the time left is the rest over that rate: 10 in 2 s is
// 5.0 files/s, and the other 30 take 6 s. For 100 of 100000 in 10 s, 99900 at 10.0 files/s are
// 9990 s, or 2:46:30. With nothing done there is no rate, with nothing left no time, and an empty
// run counts as 100%.
TEST(CliStatus, ProgressTable) {
    struct Case {
        int done, total;
        double elapsed;
        const char* text;
    } cases[] = {
        {0, 40, 0, "[0/40] 0%"},
        {10, 40, 2, "[10/40] 25% 5.0 files/s 0:06 left"},
        {1, 3, 0.5, "[1/3] 33% 2.0 files/s 0:01 left"},
        {40, 40, 8, "[40/40] 100% 5.0 files/s"},
        {100, 100000, 10, "[100/100000] 0% 10.0 files/s 2:46:30 left"},
        {0, 0, 1, "[0/0] 100%"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressText(c.done, c.total, c.elapsed), c.text);
}

namespace {
// The clock handed to StatusLines. Tests move it by hand, so the rates and times in the expected
// texts are exact.
double g_now = 0;
double FakeNow() { return g_now; }

// Gives back all that was written to the file so far. Flushing and rewinding must come before the
// first read, as C asks for when a stream turns from writing to reading.
std::string Written(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    // The character is kept as an int so that a byte FF is not mistaken for the end of the file.
    for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
    return s;
}
}  // namespace

TEST(CliStatus, LinesPerVerbosityAndTerminal) {
    // The line feed in the name must come out escaped. The time and the conversion's name are
    // shown only by the verbose form, with 12.34 told as 12.3 ms.
    const FileLine ok{ConvertResult::Done, Language::Chinese, "sub/a\nb.png", "", 12.34, "PngToPng"};
    const FileLine failed{
        ConvertResult::Failed, Language::Chinese, "x.bmp", "Bitmap image is not valid", 1, "BmpToBmp"};
    EXPECT_EQ(StatusLineText(1, 2, ok, Verbosity::Normal), "[1/2] 成功:sub/a\\nb.png");
    EXPECT_EQ(StatusLineText(1, 2, ok, Verbosity::Verbose), "[1/2] 成功:sub/a\\nb.png (12.3 ms, PngToPng)");
    EXPECT_EQ(StatusLineText(2, 2, failed, Verbosity::Normal), "[2/2] 失败:x.bmp (Bitmap image is not valid)");

    struct Case {
        Verbosity verbosity;
        bool terminal;
        std::string text;
    } cases[] = {
        {Verbosity::Quiet, false, ""},
        {Verbosity::Quiet, true, ""},
        {Verbosity::Normal, false, "[1/2] 成功:sub/a\\nb.png\n[2/2] 失败:x.bmp (Bitmap image is not valid)\n"},
        // On a terminal a success only moves the progress line; the failure stays as a line.
        {Verbosity::Normal, true,
         "\r\033[K[0/2] 0%\r\033[K[1/2] 50% 1.0 files/s 0:01 left\r\033[K[2/2] 失败:x.bmp (Bitmap image is not "
         "valid)\n\r\033[K[2/2] 100% 1.0 files/s\n"},
    };
    for (const Case& c : cases) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        // The clock is set before Begin, from which the elapsed time counts. The first file ends 1
        // s later, giving 1.0 files/s and 1 s left for the other; the second ends at 2 s, so the
        // rate stays at 1.0.
        g_now = 100;
        // The terminal flag is passed in, so a temporary file can stand in for a terminal. In the
        // expected text \r\033[K goes back to the start of the line and clears it, which is how
        // one progress text replaces another.
        StatusLines lines(f, c.verbosity, c.terminal, FakeNow);
        lines.Begin(2);
        g_now = 101;
        lines.FileDone(ok);
        g_now = 102;
        lines.FileDone(failed);
        lines.End();
        EXPECT_EQ(Written(f), c.text) << int(c.verbosity) << c.terminal;
        std::fclose(f);
    }
    // A file converted with a note (a cut file, metadata dropped) keeps its line on a terminal
    // too: the progress line alone would say nothing of it, nor would the report.
    {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        g_now = 100;
        StatusLines lines(f, Verbosity::Normal, true, FakeNow);
        lines.Begin(1);
        g_now = 101;
        // The result is Done, but the fourth field holds a note, and that is enough to give the
        // file a lasting line before the last progress text.
        lines.FileDone(
            {ConvertResult::Done, Language::Chinese, "c.jpg", "the file ends before its picture does", 1, "JpegToPng"});
        lines.End();
        EXPECT_EQ(Written(f),
                  "\r\033[K[0/1] 0%\r\033[K[1/1] 成功:c.jpg (the file ends before its picture does)\n"
                  "\r\033[K[1/1] 100% 1.0 files/s\n");
        std::fclose(f);
    }
    // A stop after the first of three files: the line is finished with what the run got to.
    for (const bool stopped : {true, false}) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        g_now = 100;
        StatusLines lines(f, Verbosity::Normal, true, FakeNow);
        lines.Begin(3);
        // One file in 2 s is 0.5 files/s, so the other two would take 4 s.
        g_now = 102;
        lines.FileDone(ok);
        g_now = 103;
        // At 3 s the rate has fallen to 1/3, shown as 0.3. The last text drops the time left even
        // with two files not done, and only the flag adds the word stopped.
        lines.End(stopped);
        EXPECT_EQ(Written(f), "\r\033[K[0/3] 0%\r\033[K[1/3] 33% 0.5 files/s 0:04 left\r\033[K[1/3] 33% 0.3 files/s" +
                                  std::string(stopped ? ", stopped\n" : "\n"));
        std::fclose(f);
    }
}

namespace {
// Parses the options as a command line, with the program's name in front and a path at the end,
// since a call without a PATH is a usage error by itself. Both are added before the pointers are
// taken, because growing the vector afterwards could move the strings.
CliOptions Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vorlix-cli");
    args.push_back("x.bmp");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return ParseArguments(static_cast<int>(argv.size()), argv.data());
}
}  // namespace

// A colour choice by its meaning or by its item number; 8, 4 and 2 alone stay item numbers,
// since commands written before the names mean the items by them.
TEST(CliOptions, ColourChoicesByNameOrItem) {
    // A bare number is tried as an item first and as a count of colours after that: 8 is item 8,
    // which is two colours, while 16 is no item and so means 16 colours, item 5. With the ending
    // colors the number is always a count, so 8colors is item 6. The same name can be another item
    // in each format: 256 is 1 for PNG and 0 for GIF. Case does not matter, but 016 is refused.
    const struct {
        const char* option;
        const char* value;
        int item;  // -1: a usage error
    } cases[] = {
        {"--png-colors", "true", 0},    {"--png-colors", "256", 1},       {"--png-colors", "1", 1},
        {"--png-colors", "16", 5},      {"--png-colors", "8", 8},         {"--png-colors", "8colors", 6},
        {"--png-colors", "2colors", 8}, {"--png-colors", "256colors", 1}, {"--png-colors", "GRAY2", 11},
        {"--png-colors", "gray256", 9}, {"--png-colors", "11", 11},       {"--png-colors", "12", -1},
        {"--png-colors", "216", -1},    {"--png-colors", "016", -1},      {"--png-colors", "", -1},
        {"--png-colors", "colors", -1}, {"--gif-colors", "256", 0},       {"--gif-colors", "216", 1},
        {"--gif-colors", "20", 5},      {"--gif-colors", "12", 12},       {"--gif-colors", "gray2", 12},
        {"--gif-colors", "4colors", 8}, {"--gif-colors", "true", -1},     {"--gif-colors", "13", -1},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.option) + " " + c.value;
        if (c.item < 0) {
            try {
                Parse({c.option, c.value});
                // Reached only when the value was accepted, which would otherwise go unnoticed.
                ADD_FAILURE() << what << " was taken";
            } catch (const UsageError& e) {
                EXPECT_EQ(e.message.rfind(std::string(c.option) + ": '" + c.value + "' is neither", 0), 0u)
                    << what << ": " << e.message;
            }
            continue;
        }
        const CliOptions o = Parse({c.option, c.value});
        // The settings hold an enum value; ItemOf finds its place in the same table of items, so
        // both formats can be compared by number.
        EXPECT_EQ(std::string(c.option) == "--png-colors" ? ItemOf(kPngColorItems, o.settings.PngColors)
                                                          : ItemOf(kGifColorItems, o.settings.GifColors),
                  c.item)
            << what;
    }
    // Without an option both formats use 256 colours.
    EXPECT_EQ(Parse({}).settings.PngColors, TPngColors::Colors256);
    EXPECT_EQ(Parse({}).settings.GifColors, TGifColors::Colors256);
}

TEST(CliOptions, FitOneSideAndFilter) {
    // The filter column is the one in effect: without --filter, Fit and OneSide take Lanczos3 and
    // Fixed takes Nearest. A side that is left out or given as 0 is stored as 0 and makes the mode
    // OneSide. The zoom case keeps 100 x 100, as it sets no target size.
    const struct {
        std::vector<std::string> args;
        TResizeMode mode;
        int32_t width, height;
        ResizeFilter filter;  // as the run will take it
        bool enlarge;
    } cases[] = {
        {{"--fit", "800x600"}, TResizeMode::Fit, 800, 600, ResizeFilter::Lanczos3, false},
        {{"--fit=800X600", "--enlarge"}, TResizeMode::Fit, 800, 600, ResizeFilter::Lanczos3, true},
        {{"--size", "800x"}, TResizeMode::OneSide, 800, 0, ResizeFilter::Lanczos3, false},
        {{"--size", "x600"}, TResizeMode::OneSide, 0, 600, ResizeFilter::Lanczos3, false},
        {{"--size", "800x0"}, TResizeMode::OneSide, 800, 0, ResizeFilter::Lanczos3, false},
        {{"--size", "0x600", "--filter", "box"}, TResizeMode::OneSide, 0, 600, ResizeFilter::Box, false},
        {{"--size", "30x20"}, TResizeMode::Fixed, 30, 20, ResizeFilter::Nearest, false},
        {{"--size", "30x20", "--filter=Triangle"}, TResizeMode::Fixed, 30, 20, ResizeFilter::Triangle, false},
        {{"--zoom", "50", "--filter", "lanczos"}, TResizeMode::Percent, 100, 100, ResizeFilter::Lanczos3, false},
        {{"--fit", "80x60", "--filter", "nearest"}, TResizeMode::Fit, 80, 60, ResizeFilter::Nearest, false},
    };
    for (const auto& c : cases) {
        const CliOptions o = Parse(c.args);
        // The messages read the first two arguments, so each case in the table needs at least two.
        EXPECT_EQ(o.settings.ResizeMode, c.mode) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(o.settings.TargetWidth, c.width) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(o.settings.TargetHeight, c.height) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(ResizeFilterOf(o.settings), c.filter) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(o.settings.Enlarge, c.enlarge) << c.args[0] << " " << c.args[1];
    }
    const struct {
        std::vector<std::string> args;
        const char* message;
    } errors[] = {
        {{"--fit", "800x"}, "--fit: '800x' is not WIDTHxHEIGHT"},
        {{"--fit", "0x600"}, "--fit: 0 is out of range"},
        {{"--size", "x"}, "--size: 'x' gives neither side"},
        {{"--size", "0x0"}, "--size: '0x0' gives neither side"},
        {{"--size", "800"}, "--size: '800' is not WIDTHxHEIGHT, WIDTHx or xHEIGHT"},
        {{"--size", "-5x"}, "--size: -5 is out of range"},
        {{"--fit", "8x6", "--size", "8x"}, "--fit and --size each set the size"},
        {{"--zoom", "50", "--fit", "8x6"}, "--zoom and --fit each set the size"},
        {{"--filter", "bicubic", "--fit", "8x6"}, "--filter: 'bicubic' is not one of nearest, box, triangle, lanczos"},
        {{"--filter", "box"}, "--filter: no resize to filter"},
        {{"--enlarge", "--size", "8x"}, "--enlarge: only --fit enlarges"},
    };
    for (const auto& e : errors) {
        try {
            Parse(e.args);
            ADD_FAILURE() << e.message;
        } catch (const UsageError& u) {
            EXPECT_EQ(u.message.rfind(e.message, 0), 0u) << u.message;
        }
    }
}

TEST(CliOptions, ZoomTakesItsPercentSignAndNoSecondSize) {
    // The first element spells out its type because the type of the loop's list is deduced from
    // it; the second, in bare braces, then follows.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--zoom", "50%"}, {"--zoom=50%"}}) {
        const CliOptions o = Parse(args);
        EXPECT_EQ(o.settings.ResizeMode, TResizeMode::Percent);
        EXPECT_EQ(o.settings.ZoomPercent, 50);
    }
    // Repeating one option is allowed, unlike the mix of two size options refused below.
    EXPECT_EQ(Parse({"--zoom", "50", "--zoom", "70"}).settings.ZoomPercent, 70) << "the last one holds";
    const struct {
        std::vector<std::string> args;
        const char* message;
    } errors[] = {
        {{"--zoom", "50", "--size", "10x10"}, "--zoom and --size each set the size"},
        {{"--size=10x10", "--zoom=5%"}, "--size and --zoom each set the size"},
        {{"--zoom", "%"}, "--zoom: '' is not a valid integer value"},
        {{"--zoom", "50%%"}, "--zoom: '50%' is not a valid integer value"},
        {{"--zoom", "0%"}, "--zoom: 0 is out of range"},
    };
    for (const auto& e : errors) {
        try {
            Parse(e.args);
            ADD_FAILURE() << e.message;
        } catch (const UsageError& u) {
            EXPECT_EQ(u.message.rfind(e.message, 0), 0u) << u.message;
        }
    }
}
