/*
 * Keeps the table of picture classes by file extension and fills or clears it with the codecs' own
 * entries. Each lookup or change normalises the extension through Key and holds the registry's
 * mutex for the whole scan. Readers receive copies, so nothing they hold depends on the lock or on
 * later changes.
 */
#include "app/picture_registry.h"

#include <algorithm>

#include "codecs/gif/gif_image.h"
#include "codecs/jpeg/jpeg_image.h"
#include "codecs/png/png_image.h"
#include "platform/strings.h"

namespace vorlix {

namespace {
// Drops one leading dot and lowers the case, so ".JPG", "JPG" and "jpg" all give "jpg".
std::string Key(const std::string& extension) {
    return LowerAscii(!extension.empty() && extension[0] == '.' ? extension.substr(1) : extension);
}

// Gives every class a factory of the same signature, so that a plain function pointer fits in the
// table.
template <class Graphic>
std::unique_ptr<TGraphic> Make() {
    return std::make_unique<Graphic>();
}

struct CodecClass {
    const char* extension;
    const char* description;
    std::unique_ptr<TGraphic> (*create)();
};
// Registering and unregistering both walk this table, so a new row is covered by both. "jpeg" and
// "jpg" need a row each because keys are matched whole.
const CodecClass kCodecClasses[] = {
    {"GIF", "GIF Image", Make<TGIFImage>},
    {"PNG", "Portable Network Graphics", Make<TPNGObject>},
    {"jpeg", "JPEG Image File", Make<TJPEGImage>},
    {"jpg", "JPEG Image File", Make<TJPEGImage>},
};
}  // namespace

// Constructed on first use, which C++ guarantees happens once even when several threads call
// together.
TPictureRegistry& TPictureRegistry::Global() {
    static TPictureRegistry registry;
    return registry;
}

void TPictureRegistry::Register(const std::string& extension, const std::string& description,
                                std::function<std::unique_ptr<TGraphic>()> create) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string key = Key(extension);
    TPictureClass entry{!extension.empty() && extension[0] == '.' ? extension.substr(1) : extension, description,
                        std::move(create)};
    for (TPictureClass& c : classes_)
        if (Key(c.Extension) == key) {
            // Replaced in place, so the entry keeps its position in Classes() while taking the new
            // spelling of the extension.
            c = std::move(entry);
            return;
        }
    classes_.push_back(std::move(entry));
}

void TPictureRegistry::Unregister(const std::string& extension) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string key = Key(extension);
    std::erase_if(classes_, [&](const TPictureClass& c) { return Key(c.Extension) == key; });
}

std::optional<TPictureClass> TPictureRegistry::Find(const std::string& extension) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string key = Key(extension);
    for (const TPictureClass& c : classes_)
        if (Key(c.Extension) == key) return c;
    return std::nullopt;
}

std::vector<TPictureClass> TPictureRegistry::Classes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return classes_;
}

void RegisterCodecPictures(TPictureRegistry& registry) {
    for (const CodecClass& c : kCodecClasses) registry.Register(c.extension, c.description, c.create);
}

// Removal goes by extension alone, so a class registered later over one of these extensions is
// removed as well.
void UnregisterCodecPictures(TPictureRegistry& registry) {
    for (const CodecClass& c : kCodecClasses) registry.Unregister(c.extension);
}

}  // namespace vorlix
