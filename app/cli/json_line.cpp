/*
 * Builds one JSON object by appending: each added member writes its name through Key, which sets
 * the comma and colon, and then its value.
 */
#include "app/cli/json_line.h"

#include <cmath>

#include "app/messages/text_escape.h"
#include "platform/strings.h"

namespace vorlix::cli {

void JsonLine::Key(const char* key) {
    // The text starts as a lone opening brace, so a length above 1 means a member is already
    // there.
    if (text_.size() > 1) text_ += ',';
    text_ += JsonString(key);
    text_ += ':';
}

JsonLine& JsonLine::Add(const char* key, const std::string& value) {
    Key(key);
    text_ += JsonString(value);
    return *this;
}

JsonLine& JsonLine::Add(const char* key, int64_t value) {
    Key(key);
    text_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Add(const char* key, bool value) {
    Key(key);
    text_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::Add(const char* key, const std::vector<std::string>& values) {
    Key(key);
    text_ += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text_ += ',';
        text_ += JsonString(values[i]);
    }
    text_ += ']';
    return *this;
}

JsonLine& JsonLine::AddMs(const char* key, double ms) {
    Key(key);
    // JSON has no NaN or infinity; these and negative times are written as 0.0.
    if (!std::isfinite(ms) || ms < 0) ms = 0;
    text_ += Format("%.1f", ms);
    return *this;
}

}  // namespace vorlix::cli
