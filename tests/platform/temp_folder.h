#pragma once
// A scratch folder for one test process, removed when the test ends.
#include <filesystem>
#include <string>
#include <unistd.h>

namespace vorlix::testing_util {

struct Temp {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vorlix-platform-" + std::to_string(::getpid()));
    Temp() {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Temp() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& n) const { return (path / n).string(); }
};

}  // namespace vorlix::testing_util
