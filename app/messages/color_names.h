#pragma once
// The names of the PNG and GIF colour choices, beside the item numbers the window's lists
// give them: one table that vorlix-cli's parsing, its --help, its man page and its bash
// completion follow, in item order.
#include <cstdint>
#include <span>
#include <string>

namespace vorlix {

struct TColorChoiceName {
    int32_t Item;         // its position in the window's list
    const char* Name;     // what vorlix-cli takes besides the number
    const char* Label;    // the window's text of the item
    const char* Meaning;  // in English, for --help
};

// Item order; the names of the colour counts 8, 4 and 2 carry "colors", since 8, 4 and 2
// alone are item numbers.
std::span<const TColorChoiceName> PngColorNames();
std::span<const TColorChoiceName> GifColorNames();

// The item a text names: an item number (0 .. the last), a name of the table, or a colour
// count written with "colors" ("256colors"); -1 for anything else. Letter case is ignored.
int32_t ColorChoiceItem(std::span<const TColorChoiceName> table, const std::string& text);

}  // namespace vorlix
