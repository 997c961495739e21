#pragma once
// The choices the window's lists and vorlix-cli's item numbers offer, item by item: the
// words each shows and what it means. Item i of a list is entry i here.
#include <span>
#include <vector>

#include "convert/settings.h"

namespace vorlix {

template <class Value>
struct TChoiceItem {
    const char* Text;  // as the list shows it
    Value Meaning;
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
    {"真彩色", TPngColors::TrueColor},  {"彩色256色", TPngColors::Colors256}, {"彩色128色", TPngColors::Colors128},
    {"彩色64色", TPngColors::Colors64}, {"彩色32色", TPngColors::Colors32},   {"彩色16色", TPngColors::Colors16},
    {"彩色8色", TPngColors::Colors8},   {"彩色4色", TPngColors::Colors4},     {"彩色2色", TPngColors::Colors2},
    {"黑白256色", TPngColors::Gray256}, {"黑白4色", TPngColors::Gray4},       {"黑白2色", TPngColors::Gray2},
};

inline constexpr TGifColorItem kGifColorItems[] = {
    {"彩色256色", TGifColors::Colors256}, {"彩色216色", TGifColors::WebSafe216}, {"彩色128色", TGifColors::Colors128},
    {"彩色64色", TGifColors::Colors64},   {"彩色32色", TGifColors::Colors32},    {"彩色20色", TGifColors::System20},
    {"彩色16色", TGifColors::Colors16},   {"彩色8色", TGifColors::Colors8},      {"彩色4色", TGifColors::Colors4},
    {"彩色2色", TGifColors::Colors2},     {"黑白256色", TGifColors::Gray256},    {"黑白4色", TGifColors::Gray4},
    {"黑白2色", TGifColors::Gray2},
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

}  // namespace vorlix
