#include "platform/limits.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/exceptions.h"

namespace vorlix {

namespace {
int64_t InitialLimit() {
    // The fuzzers and tests lower the limit from outside.
    if (const char* s = std::getenv("VORLIX_MAX_PIXELS")) {
        char* end = nullptr;
        long long v = std::strtoll(s, &end, 10);
        if (end && *end == '\0' && v > 0) return v;
    }
    return kDefaultMaxPixels;
}
std::atomic<int64_t>& Limit() {
    static std::atomic<int64_t> limit{InitialLimit()};
    return limit;
}
}  // namespace

int64_t MaxPixels() { return Limit().load(std::memory_order_relaxed); }
void SetMaxPixels(int64_t limit) { Limit().store(limit, std::memory_order_relaxed); }

void CheckPixelLimit(int64_t width, int64_t height) { CheckPixelLimit(width, height, MaxPixels()); }

void CheckPixelLimit(int64_t width, int64_t height, int64_t limit) {
    if (width < 0 || height < 0)
        throw EOutOfResources("Invalid picture size " + std::to_string(width) + " x " + std::to_string(height));
    if (width != 0 && height > limit / width)
        throw EOutOfResources("Picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels exceeds the limit of " + std::to_string(limit) + " pixels");
}

}  // namespace vorlix
