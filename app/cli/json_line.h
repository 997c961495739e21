#pragma once
// One JSON object on one line, its members in the order they are added: what vorlix-cli's
// --report json writes for each file and for the summary.
#include <cstdint>
#include <string>
#include <vector>

namespace vorlix::cli {

class JsonLine {
public:
    JsonLine& Add(const char* key, const std::string& value);
    JsonLine& Add(const char* key, const char* value) { return Add(key, std::string(value)); }
    JsonLine& Add(const char* key, int64_t value);
    JsonLine& Add(const char* key, int value) { return Add(key, static_cast<int64_t>(value)); }
    JsonLine& Add(const char* key, bool value);
    JsonLine& Add(const char* key, const std::vector<std::string>& values);
    // A time in milliseconds, to a tenth (a number, never NaN or infinite).
    JsonLine& AddMs(const char* key, double ms);
    // The object and its "\n".
    std::string Text() const { return text_ + "}\n"; }

private:
    void Key(const char* key);
    std::string text_ = "{";
};

}  // namespace vorlix::cli
