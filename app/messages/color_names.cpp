/*
 * Keeps the PNG and GIF colour choices as constant tables and turns a text into the item number it
 * names in one of them. A caller takes a table from its accessor and passes it to the lookup,
 * which tries the text as an item number, then row by row as a name or a colour count.
 */
#include "app/messages/color_names.h"

#include "platform/strings.h"

namespace vorlix {
namespace {

// Item must equal the row's position: a number typed is handed back as it is, while a match by
// name gives Item, and the two have to agree.
constexpr TColorChoiceName kPng[] = {
    {0, "true", "真彩色", "true colour: every pixel kept"},
    {1, "256", "彩色256色", "256 colours chosen for the picture"},
    {2, "128", "彩色128色", "128 colours chosen for the picture"},
    {3, "64", "彩色64色", "64 colours chosen for the picture"},
    {4, "32", "彩色32色", "32 colours chosen for the picture"},
    {5, "16", "彩色16色", "16 colours chosen for the picture"},
    {6, "8colors", "彩色8色", "8 colours chosen for the picture"},
    {7, "4colors", "彩色4色", "4 colours chosen for the picture"},
    {8, "2colors", "彩色2色", "2 colours chosen for the picture"},
    {9, "gray256", "黑白256色", "256 grays"},
    {10, "gray4", "黑白4色", "4 grays"},
    {11, "gray2", "黑白2色", "black and white"},
};

constexpr TColorChoiceName kGif[] = {
    {0, "256", "彩色256色", "256 colours: the system's 20 and 236 chosen for the picture"},
    {1, "216", "彩色216色", "the 216 colours of the web-safe palette"},
    {2, "128", "彩色128色", "128 colours chosen for the picture"},
    {3, "64", "彩色64色", "64 colours chosen for the picture"},
    {4, "32", "彩色32色", "32 colours chosen for the picture"},
    {5, "20", "彩色20色", "the 20 colours of the system palette"},
    {6, "16", "彩色16色", "16 colours chosen for the picture"},
    {7, "8colors", "彩色8色", "8 colours chosen for the picture"},
    {8, "4colors", "彩色4色", "4 colours chosen for the picture"},
    {9, "2colors", "彩色2色", "2 colours chosen for the picture"},
    {10, "gray256", "黑白256色", "256 grays"},
    {11, "gray4", "黑白4色", "4 grays"},
    {12, "gray2", "黑白2色", "black and white"},
};

// The digits of a colour count ("256" of "256", "256colors"), "" when the name is no count.
std::string CountOf(const std::string& name) {
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits == 0) return "";
    const std::string rest = name.substr(digits);
    // "8colors" gives "8"; "gray256" starts with no digit, so it gives "".
    return rest.empty() || rest == "colors" ? name.substr(0, digits) : "";
}

}  // namespace

std::span<const TColorChoiceName> PngColorNames() { return kPng; }
std::span<const TColorChoiceName> GifColorNames() { return kGif; }

int32_t ColorChoiceItem(std::span<const TColorChoiceName> table, const std::string& text) {
    const std::string lower = LowerAscii(text);
    // Digits alone are the item number, as the window's lists number their items.
    if (!lower.empty() && lower.size() <= 3 && lower.find_first_not_of("0123456789") == std::string::npos) {
        // Three digits at most keep std::stoi in range. "8" is item 8 here, not eight colours;
        // "256" lies past the end of either table and goes on to the names.
        const int32_t number = std::stoi(lower);
        if (number >= 0 && number < static_cast<int32_t>(table.size())) return number;
    }
    const std::string count = CountOf(lower);
    for (const TColorChoiceName& c : table) {
        if (lower == c.Name) return c.Item;
        // Both sides are cut to their digits, so "256colors" finds "256". Without the test for an
        // empty count, any text without one would match "true".
        if (!count.empty() && count == CountOf(c.Name)) return c.Item;
    }
    return -1;
}

}  // namespace vorlix
