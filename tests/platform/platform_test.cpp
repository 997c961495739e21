// The platform layer: integer syntax, streams, paths, the pixel limit, atomic writes, the work queue.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/limits.h"
#include "platform/stream.h"
#include "platform/strings.h"
#include "platform/work_queue.h"

using namespace vorlix;
namespace fs = std::filesystem;

namespace {
// A folder for one test, emptied on entry and removed on exit. The process id keeps processes
// running side by side apart, but two objects in one process name the same folder and the second
// would wipe the first's files, so keep one alive at a time.
struct Temp {
    fs::path path = fs::temp_directory_path() / ("vorlix-platform-" + std::to_string(::getpid()));
    Temp() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Temp() { fs::remove_all(path); }
    std::string operator/(const std::string& n) const { return (path / n).string(); }
};
// A file that cannot be opened gives an empty string and no error, so it shows up as a failed
// comparison with the expected text.
std::string Slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

// Spaces are taken before the number but not after it, and a sign goes before a hex prefix: -0x10
// is -16, and $1F is 1 * 16 + 15 = 31. The rows around 2147483647 pin the range to int32_t.
TEST(Strings, IntegerSyntax) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"100", true, 100},        {"  7", true, 7},          {"+5", true, 5},         {"-12", true, -12},
        {"$1F", true, 31},         {"x10", true, 16},         {"0X10", true, 16},      {"-0x10", true, -16},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},  {"", false, 0},            {"abc", false, 0},       {"12 ", false, 0},
        {"1 2", false, 0},         {"0x", false, 0},          {"$", false, 0},         {"- 1", false, 0},
        {"1.5", false, 0},         {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    try {
        StrToInt("12 ");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12 ' is not a valid integer value");
    }
    // A plain byte comparison would put abc after ABD, since a is 97 and A is 65; with case
    // ignored, c against d decides.
    EXPECT_LT(CompareTextCI("abc", "ABD"), 0);
    EXPECT_EQ(CompareTextCI("ABC", "abc"), 0);
    EXPECT_EQ(LowerAscii("A.JPG"), "a.jpg");
}

TEST(Streams, ReadsAndWritesLittleAndBigEndian) {
    TMemoryStream m;
    m.WriteU16LE(0x1234);
    m.WriteU32BE(0xA1B2C3D4);
    m.WriteU32LE(7);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadU16LE(), 0x1234);
    EXPECT_EQ(m.ReadU32BE(), 0xA1B2C3D4u);
    // Ten bytes were written and 2 + 4 read, so 4 remain and a request for 5 must throw.
    EXPECT_EQ(m.Remaining(), 4);
    uint8_t buf[8];
    EXPECT_THROW(m.ReadBuffer(buf, 5), EReadError);
    Temp t;
    EXPECT_THROW(TFileStream(t / "none", FileMode::Read), EFOpenError);
    ASSERT_EQ(::mkfifo((t / "fifo.bmp").c_str(), 0600), 0);
    EXPECT_THROW(TFileStream(t / "fifo.bmp", FileMode::Read), EFOpenError) << "a FIFO must not block";
    EXPECT_THROW(TFileStream(t.path.string(), FileMode::Read), EFOpenError);
}

TEST(Paths, AbsoluteAndNormalised) {
    EXPECT_EQ(AbsolutePath("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(AbsolutePath("/../.."), "/");
    EXPECT_EQ(AbsolutePath("x"), fs::current_path().string() + "/x");
}

TEST(Limits, OnePixelLimit) {
    // The limit outlives this test, so the old value is kept and put back at the end.
    const int64_t old = MaxPixels();
    SetMaxPixels(100);
    EXPECT_NO_THROW(CheckPixelLimit(10, 10));
    EXPECT_THROW(CheckPixelLimit(11, 10), EOutOfResources);
    // The product -1 is below the limit, so a negative side must be refused for its sign. In the
    // next check the true product does not fit in int64_t, and it must still count as too large.
    EXPECT_THROW(CheckPixelLimit(-1, 1), EOutOfResources);
    EXPECT_THROW(CheckPixelLimit(INT64_MAX, INT64_MAX), EOutOfResources);
    SetMaxPixels(old);
}

TEST(AtomicFile, ReplacesOnlyWhenComplete) {
    Temp t;
    const std::string target = t / "a.bmp";
    std::ofstream(target) << "original";
    ::chmod(target.c_str(), 0640);
    EXPECT_THROW(WriteFileAtomically(target,
                                     [](TStream& s) {
                                         // Some bytes go out before the failure, so there is a
                                         // partial result that must not reach the target.
                                         s.WriteBuffer("half", 4);
                                         throw EWriteError("disk full");
                                     }),
                 EWriteError);
    EXPECT_EQ(Slurp(target), "original");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path), fs::directory_iterator()), 1) << "temporary removed";

    WriteFileAtomically(target, [](TStream& s) { s.WriteBuffer("new", 3); });
    EXPECT_EQ(Slurp(target), "new");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "permissions kept";

    // A link is written through: it stays a link, and the file it names changes.
    fs::create_directory(t / "real");
    std::ofstream(t / "real/b.bmp") << "b";
    // The link's text is relative to the folder that holds the link, not to the working folder, so
    // the write must resolve it from there.
    fs::create_symlink("real/b.bmp", t / "link.bmp");
    WriteFileAtomically(t / "link.bmp", [](TStream& s) { s.WriteBuffer("via link", 8); });
    EXPECT_TRUE(fs::is_symlink(t / "link.bmp"));
    EXPECT_EQ(Slurp(t / "real/b.bmp"), "via link");

    EXPECT_THROW(WriteFileAtomically(t / "no/such/dir.bmp", [](TStream&) {}), EFOpenError);
}

TEST(WorkQueue, ThreadsHandWorkToTheOwner) {
    auto queue = TWorkQueue::Current();
    std::atomic<bool> sent{false};
    // Needs no atomic: it changes only when the work runs on the owner's thread, which is also the
    // one that reads it.
    int ranOnOwner = 0;
    const std::thread::id owner = std::this_thread::get_id();
    std::thread worker([&] {
        EXPECT_TRUE(queue->Send([&] {
            if (std::this_thread::get_id() == owner) ++ranOnOwner;
        }));
        // The exception is raised on the owner's thread, where the work runs, and must come out of
        // Send on the worker's.
        EXPECT_THROW(queue->Send([] { throw EInvalidOperation("boom"); }), EInvalidOperation);
        sent = true;
    });
    // Both sends wait for this thread, so it has to process work until sent is set; joining first
    // would deadlock. The total is 2 because the work that throws is counted too.
    int ran = 0;
    while (!sent) ran += queue->WaitAndProcess(50);
    worker.join();
    EXPECT_EQ(ranOnOwner, 1);
    EXPECT_EQ(ran, 2);
    // Work sent by the owner to itself runs at once.
    int direct = 0;
    EXPECT_TRUE(queue->Send([&] { ++direct; }));
    EXPECT_EQ(direct, 1);
}

TEST(WorkQueue, CloseReleasesWaitingSenders) {
    // No thread processes this queue, so only Close can end the Send, and a sender left waiting
    // would hang the join.
    auto queue = std::make_shared<TWorkQueue>();
    std::atomic<int> result{-1};
    // Whether Close comes before the send or while it waits, the sender is refused, never stuck.
    std::thread worker([&] { result = queue->Send([] {}) ? 1 : 0; });
    queue->Close();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(queue->Post([] {}));
}
