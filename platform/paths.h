#pragma once
// Paths as text: their extension, their last name, their order in a list.
#include <string>

namespace vorlix {

// The extension of path from its last "." after the last "/", lower-cased; "" when none.
std::string LowerExtension(const std::string& path);
// path with its extension (as LowerExtension finds it) replaced by ext; ext appended when none.
std::string ChangeExtension(const std::string& path, const std::string& ext);
// Everything after the last "/".
std::string FileNamePart(const std::string& path);
// Everything before the last "/": "." when there is none, "/" when it is the first.
std::string FolderPart(const std::string& path);
// A name "has an extension" when a "." in it is followed by more of the name.
bool HasExtension(const std::string& name);
// A file name against a search mask ("*.*", "*" and "" match every name; otherwise
// shell wildcards, letter case ignored, a leading "." matched only by one).
bool MatchesMask(const std::string& name, const std::string& mask);
// The order of the picture list: case-insensitively (CompareTextCI), ties by bytes.
bool PictureOrderLess(const std::string& a, const std::string& b);

}  // namespace vorlix
