#pragma once
// The picture classes the program knows, by file extension: what the codecs put in at
// start and take out at the end. Conversion itself dispatches on the route table; the
// registry answers "which class reads this kind, and what is it called".
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pixels/graphic.h"

namespace vorlix {

struct TPictureClass {
    std::string Extension;    // as registered, without the dot ("GIF", "jpeg")
    std::string Description;  // "GIF Image"
    std::function<std::unique_ptr<TGraphic>()> Create;
};

class TPictureRegistry {
public:
    // The one registry of the process.
    static TPictureRegistry& Global();

    // A second registration of an extension (in any letter case) replaces the first.
    void Register(const std::string& extension, const std::string& description,
                  std::function<std::unique_ptr<TGraphic>()> create);
    void Unregister(const std::string& extension);
    // The class for an extension, with or without its dot, in any letter case.
    std::optional<TPictureClass> Find(const std::string& extension) const;
    std::vector<TPictureClass> Classes() const;

private:
    mutable std::mutex mutex_;
    std::vector<TPictureClass> classes_;
};

// The codecs' picture classes: "GIF" (TGIFImage, "GIF Image"), "PNG" (TPNGObject,
// "Portable Network Graphics"), "jpeg" and "jpg" (TJPEGImage, "JPEG Image File").
void RegisterCodecPictures(TPictureRegistry& registry);
void UnregisterCodecPictures(TPictureRegistry& registry);

// Held by a program's main for its lifetime: registers on start, unregisters at the end.
class TCodecRegistration {
public:
    TCodecRegistration() { RegisterCodecPictures(TPictureRegistry::Global()); }
    ~TCodecRegistration() { UnregisterCodecPictures(TPictureRegistry::Global()); }
    TCodecRegistration(const TCodecRegistration&) = delete;
    TCodecRegistration& operator=(const TCodecRegistration&) = delete;
};

}  // namespace vorlix
