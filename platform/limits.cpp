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

void CheckPixelLimit(int64_t width, int64_t height) {
    auto size = [&] { return std::to_string(width) + " x " + std::to_string(height); };
    if (width < 0 || height < 0) throw EOutOfResources("Invalid picture size " + size(), ErrorKind::BadSize, {size()});
    if (width != 0 && height > MaxPixels() / width) {
        const std::string limit = std::to_string(MaxPixels());
        throw EOutOfResources("Picture too large: " + size() + " pixels exceeds the limit of " + limit + " pixels",
                              ErrorKind::TooManyPixels, {size(), limit});
    }
}

}  // namespace vorlix
