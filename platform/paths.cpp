/*
 * Takes paths apart as plain text by their last slash and last dot; the disk is not looked at.
 * Reading and changing an extension share one search, so what the first reports is what the second
 * replaces.
 */
#include "platform/paths.h"

#include <fnmatch.h>

#include "platform/strings.h"

namespace vorlix {

namespace {
size_t ExtensionStart(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: pics.old/scan has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}
}  // namespace

std::string LowerExtension(const std::string& path) {
    size_t dot = ExtensionStart(path);
    return dot == std::string::npos ? std::string() : LowerAscii(path.substr(dot));
}

std::string ChangeExtension(const std::string& path, const std::string& ext) {
    size_t dot = ExtensionStart(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

std::string FileNamePart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool HasExtension(const std::string& name) {
    size_t dot = name.find('.');
    return dot != std::string::npos && dot + 1 < name.size();
}

bool MatchesMask(const std::string& name, const std::string& mask) {
    // These masks bypass fnmatch, so "*.*" also takes names without a dot and "*" takes names that
    // start with one.
    if (mask == "*.*" || mask == "*" || mask.empty()) return true;
    return ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
}

bool PictureOrderLess(const std::string& a, const std::string& b) {
    int c = CompareTextCI(a, b);
    return c != 0 ? c < 0 : a < b;
}

}  // namespace vorlix
