#pragma once
// What vorlix-cli converts: the pictures its PATHs name, each remembered with the PATH it
// came from, since its status line and its place below --output-dir are its path relative
// to that PATH; and the PATHs that could not be gathered, which fail in the report.
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace vorlix::cli {

struct GatheredItem {
    std::string path;      // absolute: what the run converts and the report lists
    std::string shown;     // for the status line: a file as its PATH gave it, a found one relative to its PATH
    std::string relative;  // its place below the output folder
    std::string problem;   // why this PATH could not be gathered; "" for a picture to convert
    TErrorInfo problemInfo = {};  // what problem says, as values
};

// Every picture the paths name, every path that names nothing and every file named that is
// of no kind Vorlix reads, in the picture list's order, each path once (the first PATH that
// reached it gives its names). notes, when given, receives a line for each folder without a
// picture ("no picture of a kind Vorlix reads in photos (it holds 12 .heic, 3 .txt)"). A
// folder's search leaves out the output folder outputDir (absolute; "" for none).
std::vector<GatheredItem> GatherItems(const std::vector<std::string>& paths, std::vector<std::string>* notes = nullptr,
                                      const std::string& outputDir = "");

}  // namespace vorlix::cli
