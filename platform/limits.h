#pragma once
// One pixel limit for the whole system: a picture above it is refused before any
// pixel memory is made (on Linux an oversized allocation is killed later instead of failing).
#include <cstdint>

namespace vorlix {

constexpr int64_t kDefaultMaxPixels = 256LL * 1000 * 1000;

int64_t MaxPixels();
void SetMaxPixels(int64_t limit);
// Throws EOutOfResources naming the size when width x height exceeds the limit
// or either is negative.
void CheckPixelLimit(int64_t width, int64_t height);
// The same against a limit of the caller's (a run's own).
void CheckPixelLimit(int64_t width, int64_t height, int64_t limit);

}  // namespace vorlix
