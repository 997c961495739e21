#pragma once
#include <string>

namespace vorlix::cli {

// What --version prints: the program's version and those of the libraries it was built with.
std::string VersionText();

}  // namespace vorlix::cli
