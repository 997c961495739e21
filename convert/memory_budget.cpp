#include "convert/memory_budget.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "codecs/registry.h"
#include "convert/routes.h"
#include "pixels/orientation.h"
#include "platform/limits.h"
#include "platform/memory_limits.h"
#include "platform/paths.h"
#include "platform/stream.h"

namespace vorlix {

TMemoryBudget::TReservation::~TReservation() {
    if (budget_) budget_->Release(bytes_);
}

TMemoryBudget::TReservation TMemoryBudget::Reserve(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return ticket == serving_ && (held_ == 0 || held_ + bytes <= limit_); });
    held_ += bytes;
    ++serving_;
    changed_.notify_all();  // the next request may fit as well
    return TReservation(this, bytes);
}

void TMemoryBudget::Release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

uint64_t DefaultMemoryBudget() { return ProcessMemoryLimit() / 2; }

namespace {

constexpr double kMargin = 1.15;
constexpr uint64_t kBaseBytes = 16ull << 20;  // a file's buffers besides its pictures

}  // namespace

uint64_t EstimateWorkingMemory(const std::string& path, const ConversionSettings& settings) {
    // The name picks the route (and so the target under keep), the first bytes the decoder.
    const TPixelLimit limit(settings.MaxPixels);
    const PictureKind named = KindOfExtension(LowerExtension(path));
    if (named == PictureKind::None) return kBaseBytes;
    TPictureShape shape;
    try {
        TFileStream s(path, FileMode::Read);
        const PictureKind sniffed = SniffKind(s);
        const TCodec* source = CodecFor(sniffed == PictureKind::None ? named : sniffed);
        if (!source || !source->Probe(s, shape)) return kBaseBytes;
    } catch (const std::exception&) {
        return kBaseBytes;  // it fails on opening
    }
    // Past the pixel limit the decoder refuses the picture before holding it.
    if (shape.Width <= 0 || shape.Height <= 0 || shape.Width > INT32_MAX || shape.Height > INT32_MAX ||
        shape.Width * shape.Height > MaxPixels())
        return kBaseBytes;
    const int64_t pixels = shape.Width * shape.Height;
    const PictureKind target = settings.TargetFormat == KeepFormat ? named : settings.TargetFormat;
    int64_t width = 0, height = 0;
    // An animation carried over as it is holds no working picture of its own.
    const bool animated = shape.Frames >= 2;
    // A resize is reckoned on the upright picture, and a decoder that shrinks while it
    // decodes holds the smaller picture.
    const bool turned = settings.AutoOrient && OrientationSwapsSides(shape.Orientation);
    if (!(animated && target == PictureKind::Gif)) {
        ResizedSize(static_cast<int>(turned ? shape.Height : shape.Width),
                    static_cast<int>(turned ? shape.Width : shape.Height), settings, width, height);
    }
    const TLoadResize shrink = LoadResizeFor(shape, settings);
    const int steps = ScaleStepsFor(shape.Width, shape.Height, shrink.MinWidth, shrink.MinHeight, shape.ScaleSteps);
    // A decoder that reduces while it decodes holds the reduced picture and the decoded rows
    // under one target row (a Lanczos filter reaches 3 rows of the reduced picture each way),
    // not the whole.
    const double decodedHeight = double(ScaledSide(shape.Height, steps));
    const double rows =
        shrink.Width > 0 ? std::min(decodedHeight, 6 * decodedHeight / double(shrink.Height) + 3) : decodedHeight;
    const double loaded = double(ScaledSide(shape.Width, steps)) * rows;
    // A resized picture past the limit is refused before it is made.
    const double resized =
        width > 0 && height > 0 && double(width) * double(height) <= double(MaxPixels()) ? double(width) * height : 0;
    const TCodec* writer = CodecFor(target);
    const double writeBytes = writer ? writer->EncodeBytesPerPixel() : 6.5;
    const double shrinking = std::max(shape.LoadBytesPerPixel - shape.UnscaledBytesPerPixel,
                                      settings.AutoOrient ? shape.OrientBytesPerPixel : 0.0);
    const double load = double(pixels) * shape.UnscaledBytesPerPixel + loaded * shrinking +
                        (shrink.Width > 0 ? resized * shrinking : 0.0);
    const double peak = std::max(load, resized * writeBytes) + double(animated ? shape.FrameBytes : 0);
    return kBaseBytes + static_cast<uint64_t>(peak * kMargin);
}

}  // namespace vorlix
