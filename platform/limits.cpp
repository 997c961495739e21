/*
 * Decides how many pixels a picture may have and throws for sizes beyond that. A limit set on the
 * current thread by a live TPixelLimit wins over the process-wide one.
 */
#include "platform/limits.h"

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
        // The whole text must be a positive number: "64k" stops at the k and leaves the default in
        // force.
        if (end && *end == '\0' && v > 0) return v;
    }
    return kDefaultMaxPixels;
}
int64_t ProcessLimit() {
    // The environment is read once, at first use; later changes have no effect.
    static const int64_t limit = InitialLimit();
    return limit;
}
// 0: no TPixelLimit on this thread.
thread_local int64_t threadLimit = 0;
}  // namespace

int64_t MaxPixels() { return threadLimit ? threadLimit : ProcessLimit(); }

// Limits nest: each object restores what it found. Zero or less keeps the current limit.
TPixelLimit::TPixelLimit(int64_t limit) : previous_(threadLimit) {
    if (limit > 0) threadLimit = limit;
}

TPixelLimit::~TPixelLimit() { threadLimit = previous_; }

void CheckPixelLimit(int64_t width, int64_t height) {
    auto size = [&] { return std::to_string(width) + " x " + std::to_string(height); };
    if (width < 0 || height < 0) throw EOutOfResources("Invalid picture size " + size(), ErrorKind::BadSize, {size()});
    // Dividing avoids overflow in width * height. With a limit of 100 and width 30, 100 / 30 is 3,
    // so height 3 passes and 4 throws.
    if (width != 0 && height > MaxPixels() / width) {
        const std::string limit = std::to_string(MaxPixels());
        throw EOutOfResources("Picture too large: " + size() + " pixels exceeds the limit of " + limit + " pixels",
                              ErrorKind::TooManyPixels, {size(), limit});
    }
}

}  // namespace vorlix
