#pragma once
// What vorlix takes on its command line (after Qt has taken its own options): pictures and
// folders to list, as a file manager's "Open with" passes them (paths, or file: URLs).
#include <string>
#include <vector>

namespace vorlix {

struct TWindowCommandLine {
    std::vector<std::string> paths;  // as the bytes given, in their order
    bool help = false;
    bool version = false;
    std::string error;  // a usage error: the option it is about
};

TWindowCommandLine ParseWindowCommandLine(int argc, char** argv);
// The text --help prints.
std::string WindowUsage();

}  // namespace vorlix
