// The memory a process may use: control groups of both versions found where the mount table
// says, each group up to the top of its hierarchy, and the address-space limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures/address_space_limit.h"
#include "platform/memory_limits.h"
#include "temp_folder.h"

using namespace vorlix;
namespace fs = std::filesystem;
using testing_util::Temp;

namespace {
// Writes one file of the false root that a case describes. Its folders come first, since an
// ofstream creates none, and the stream is a temporary, so the text is flushed and closed before
// the function returns.
void Put(const Temp& t, const std::string& file, const std::string& text) {
    fs::create_directories(fs::path(t / file).parent_path());
    std::ofstream(t / file) << text;
}
constexpr const char* kV2Mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// Both lines have the type cgroup, so only the options at the end tell the memory mount from the
// cpu one. The first also carries the optional field shared:9 before the dash, so the type cannot
// be found by counting fields from the left.
constexpr const char* kV1Mount =
    "40 25 0:35 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
    "41 25 0:36 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
}  // namespace

// Each case hands a false root to ControlGroupMemoryLimit and expects the least limit from the
// process's group up to the mount point. Files holding 1 stand where a wrong path would lead: with
// the mount root /outer, the group /outer/inner must be read at sys/fs/cgroup/inner, giving
// 7000000 and not 1.
TEST(MemoryLimits, ControlGroupsOfBothVersions) {
    struct Case {
        const char* name;
        std::string cgroup, mountinfo;
        // Pairs of path and text. The paths are relative to the false root, so they lack the
        // leading slash that the mount points have.
        std::vector<std::pair<std::string, std::string>> files;
        uint64_t limit;
    } cases[] = {
        {"v2: the process's own group, limited above it",
         "0::/user.slice/app.scope\n",
         kV2Mount,
         {{"sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
          {"sys/fs/cgroup/user.slice/memory.max", "2147483648\n"},
          {"sys/fs/cgroup/memory.max", "1000\n"}},  // a stray file at the top is read too
         1000},
        {"v2: the nearest group is the least",
         "0::/a/b\n",
         kV2Mount,
         {{"sys/fs/cgroup/a/b/memory.max", "3000000000\n"}, {"sys/fs/cgroup/a/memory.max", "max\n"}},
         3000000000},
        {"v1: the memory controller's group and its parents",
         "5:cpu:/\n4:memory:/process_api/x\n",
         kV1Mount,
         {{"sys/fs/cgroup/memory/process_api/x/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", "4000000000\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/cpu/process_api/x/memory.limit_in_bytes", "1\n"}},
         4000000000},
        {"both: the least of them",
         "4:memory,blkio:/job\n0::/job\n",
         std::string(kV1Mount) + kV2Mount,
         {{"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "5000000000\n"},
          {"sys/fs/cgroup/job/memory.max", "6000000000\n"}},
         5000000000},
        {"a namespace's mount shows a group below its top",
         "0::/outer/inner\n",
         "30 25 0:26 /outer /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{"sys/fs/cgroup/inner/memory.max", "7000000\n"}, {"sys/fs/cgroup/outer/inner/memory.max", "1\n"}},
         7000000},
        {"a mount point with a space in it",
         "0::/g\n",
         "30 25 0:26 / /sys/fs/cg\\040roup rw - cgroup2 cgroup2 rw\n",
         {{"sys/fs/cg roup/g/memory.max", "8000000\n"}},
         8000000},
        {"no limit anywhere", "0::/\n", kV2Mount, {{"sys/fs/cgroup/memory.max", "max\n"}}, kNoMemoryLimit},
        {"no control groups", "", "", {}, kNoMemoryLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp t;
        // Both files are written even when their text is empty, so the case without control groups
        // meets empty files, not missing ones.
        Put(t, "proc/self/cgroup", c.cgroup);
        Put(t, "proc/self/mountinfo", c.mountinfo);
        for (const auto& [file, text] : c.files) Put(t, file, text);
        EXPECT_EQ(ControlGroupMemoryLimit(t.path.string()), c.limit);
    }
}

// Under prlimit --as (in a child, whose limit goes with it) the process may use no more.
TEST(MemoryLimits, AddressSpaceLimitCounts) {
    // The address-space limit must come back exactly, while the process limit need only be no
    // greater, as a control group or the machine's memory may bound it lower.
    EXPECT_TRUE(HoldsUnderAddressSpaceLimit(
        [](uint64_t limit) { return AddressSpaceLimit() == limit && ProcessMemoryLimit() <= limit; }));
    EXPECT_LE(ProcessMemoryLimit(), PhysicalMemory());
}
