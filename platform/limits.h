#pragma once
// One pixel limit for the whole system: a picture above it is refused before any
// pixel memory is made (on Linux an oversized allocation is killed later instead of failing).
#include <cstdint>

namespace vorlix {

constexpr int64_t kDefaultMaxPixels = 256LL * 1000 * 1000;

// The limit in force on the calling thread: the innermost TPixelLimit's, else the process's
// own (kDefaultMaxPixels, or VORLIX_MAX_PIXELS from the environment, which the fuzzers lower).
int64_t MaxPixels();

// The limit of one run, in force on the thread that holds it for as long as it lives: a run
// sets it around each file it converts, on whichever thread converts it.
class TPixelLimit {
public:
    // 0 leaves the limit in force as it is.
    explicit TPixelLimit(int64_t limit);
    ~TPixelLimit();
    TPixelLimit(const TPixelLimit&) = delete;
    TPixelLimit& operator=(const TPixelLimit&) = delete;

private:
    int64_t previous_;
};

// Throws EOutOfResources naming the size when width x height exceeds the limit
// or either is negative.
void CheckPixelLimit(int64_t width, int64_t height);

}  // namespace vorlix
