#include "app/cli/run_identity.h"

#include <cstdint>

#include "platform/strings.h"

namespace vorlix::cli {

namespace {

// 64-bit FNV-1a: enough to tell runs apart, and the same on every machine.
class THash {
public:
    void Add(const std::string& text) {
        for (const char c : text) Byte(static_cast<uint8_t>(c));
        Byte(0);  // so that "ab","c" and "a","bc" differ
    }
    void Add(int64_t value) { Add(std::to_string(value)); }
    std::string Hex() const { return Format("%016llx", static_cast<unsigned long long>(hash_)); }

private:
    void Byte(uint8_t b) {
        hash_ ^= b;
        hash_ *= 0x100000001b3ull;
    }
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace

std::string RunIdentity(const std::vector<std::string>& list, const CliOptions& options,
                        const std::string& absoluteOutputDir) {
    THash h;
    h.Add("list");
    h.Add(static_cast<int64_t>(list.size()));
    for (const std::string& path : list) h.Add(path);
    // Every option that changes what is written or refused; one that is added to the
    // settings belongs here too.
    const ConversionSettings& s = options.settings;
    h.Add("options");
    h.Add(static_cast<int64_t>(s.TargetFormat));
    h.Add(s.JpegQuality);
    h.Add(static_cast<int64_t>(s.PngColors));
    h.Add(static_cast<int64_t>(s.GifColors));
    h.Add(static_cast<int64_t>(s.ResizeMode));
    h.Add(s.TargetWidth);
    h.Add(s.TargetHeight);
    h.Add(s.ZoomPercent);
    h.Add(s.QualityGiven);
    h.Add(s.Enlarge);
    h.Add(s.Filter ? static_cast<int64_t>(*s.Filter) + 1 : 0);
    h.Add(s.Lossless);
    h.Add(static_cast<int64_t>(s.JpegSampling));
    h.Add(s.DryRun);
    h.Add(s.AutoOrient);
    h.Add(s.StripMetadata);
    h.Add(options.maxPixels ? *options.maxPixels : s.MaxPixels);
    h.Add(absoluteOutputDir);
    h.Add(static_cast<int64_t>(options.existing));
    h.Add(options.keepDates);
    return h.Hex();
}

}  // namespace vorlix::cli
