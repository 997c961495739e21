#pragma once
// The choices the window's lists and vorlix-cli's item numbers offer, item by item: the
// words each shows, what it means, and the name vorlix-cli takes for it besides its number.
// Item i of a list is entry i here; vorlix-cli's parsing, its --help, its man page and its
// bash completion follow these tables.
#include <span>
#include <string>
#include <vector>

#include "convert/settings.h"
#include "platform/strings.h"

namespace vorlix {

template <class Value>
struct TChoiceItem {
    const char* Text;  // as the list shows it
    Value Meaning;
    const char* Name = nullptr;     // vorlix-cli's name for it (the colour counts 8, 4 and 2 carry
                                    // "colors", since 8, 4 and 2 alone are item numbers)
    const char* English = nullptr;  // what it does, for vorlix-cli's --help
};

using TTargetItem = TChoiceItem<PictureKind>;
using TPngColorItem = TChoiceItem<TPngColors>;
using TGifColorItem = TChoiceItem<TGifColors>;
using TResizeItem = TChoiceItem<TResizeMode>;

inline constexpr TTargetItem kTargetItems[] = {
    {"原始格式", KeepFormat},
    {"JPG", PictureKind::Jpeg},
    {"PNG", PictureKind::Png},
    {"GIF", PictureKind::Gif},
    // The newer kinds after the four of old, whose positions stay.
    {"WebP", PictureKind::Webp},
    {"AVIF", PictureKind::Avif},
    {"JPEG XL", PictureKind::Jxl},
    {"HEIC", PictureKind::Heif},
    {"TIFF", PictureKind::Tiff},
};

inline constexpr TPngColorItem kPngColorItems[] = {
    {"真彩色", TPngColors::TrueColor, "true", "true colour: every pixel kept"},
    {"彩色256色", TPngColors::Colors256, "256", "256 colours chosen for the picture"},
    {"彩色128色", TPngColors::Colors128, "128", "128 colours chosen for the picture"},
    {"彩色64色", TPngColors::Colors64, "64", "64 colours chosen for the picture"},
    {"彩色32色", TPngColors::Colors32, "32", "32 colours chosen for the picture"},
    {"彩色16色", TPngColors::Colors16, "16", "16 colours chosen for the picture"},
    {"彩色8色", TPngColors::Colors8, "8colors", "8 colours chosen for the picture"},
    {"彩色4色", TPngColors::Colors4, "4colors", "4 colours chosen for the picture"},
    {"彩色2色", TPngColors::Colors2, "2colors", "2 colours chosen for the picture"},
    {"黑白256色", TPngColors::Gray256, "gray256", "256 grays"},
    {"黑白4色", TPngColors::Gray4, "gray4", "4 grays"},
    {"黑白2色", TPngColors::Gray2, "gray2", "black and white"},
};

inline constexpr TGifColorItem kGifColorItems[] = {
    {"彩色256色", TGifColors::Colors256, "256", "256 colours: the system's 20 and 236 chosen for the picture"},
    {"彩色216色", TGifColors::WebSafe216, "216", "the 216 colours of the web-safe palette"},
    {"彩色128色", TGifColors::Colors128, "128", "128 colours chosen for the picture"},
    {"彩色64色", TGifColors::Colors64, "64", "64 colours chosen for the picture"},
    {"彩色32色", TGifColors::Colors32, "32", "32 colours chosen for the picture"},
    {"彩色20色", TGifColors::System20, "20", "the 20 colours of the system palette"},
    {"彩色16色", TGifColors::Colors16, "16", "16 colours chosen for the picture"},
    {"彩色8色", TGifColors::Colors8, "8colors", "8 colours chosen for the picture"},
    {"彩色4色", TGifColors::Colors4, "4colors", "4 colours chosen for the picture"},
    {"彩色2色", TGifColors::Colors2, "2colors", "2 colours chosen for the picture"},
    {"黑白256色", TGifColors::Gray256, "gray256", "256 grays"},
    {"黑白4色", TGifColors::Gray4, "gray4", "4 grays"},
    {"黑白2色", TGifColors::Gray2, "gray2", "black and white"},
};

// The resize radio buttons, in their order.
inline constexpr TResizeItem kResizeItems[] = {
    {"原始大小", TResizeMode::None},
    {"大小比例", TResizeMode::Percent},
    {"大小(宽高)", TResizeMode::Fixed},
};

// The item of a list that means value; -1 when none does.
template <class Value, size_t N>
int ItemOf(const TChoiceItem<Value> (&items)[N], Value value) {
    for (size_t i = 0; i < N; ++i)
        if (items[i].Meaning == value) return static_cast<int>(i);
    return -1;
}

// The words of a list's items, in order.
template <class Value, size_t N>
std::vector<const char*> ItemTexts(const TChoiceItem<Value> (&items)[N]) {
    std::vector<const char*> texts;
    for (const TChoiceItem<Value>& item : items) texts.push_back(item.Text);
    return texts;
}

namespace choice_detail {
// The digits of a colour count ("256" of "256" or "256colors"), "" when the name is no count.
inline std::string CountOf(const std::string& name) {
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits == 0) return "";
    const std::string rest = name.substr(digits);
    return rest.empty() || rest == "colors" ? name.substr(0, digits) : "";
}
}  // namespace choice_detail

// The item a text names: an item number (0 .. the last; digits alone are always an item
// number, as the window's lists number their items), an item's name, or a colour count
// written with "colors" ("256colors"); -1 for anything else. Letter case is ignored.
template <class Value, size_t N>
int ItemNamed(const TChoiceItem<Value> (&items)[N], const std::string& text) {
    const std::string lower = LowerAscii(text);
    if (!lower.empty() && lower.size() <= 3 && lower.find_first_not_of("0123456789") == std::string::npos) {
        const int number = std::stoi(lower);
        if (number < static_cast<int>(N)) return number;
    }
    const std::string count = choice_detail::CountOf(lower);
    for (size_t i = 0; i < N; ++i) {
        if (items[i].Name == nullptr) continue;
        if (lower == items[i].Name) return static_cast<int>(i);
        if (!count.empty() && count == choice_detail::CountOf(items[i].Name)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace vorlix
