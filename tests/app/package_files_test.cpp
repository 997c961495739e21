// The desktop entry and the AppStream metadata offer Vorlix for every kind of picture the
// registry reads, by the MIME type the shared MIME database gives each extension.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "codecs/registry.h"
#include "fixtures/app_fixture.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

// The MIME type of "x<extension>" by the database's globs ("50:image/jpeg:*.jpg").
std::string MimeOfExtension(const std::string& globs, const std::string& extension) {
    std::istringstream lines(globs);
    for (std::string line; std::getline(lines, line);) {
        // For "50:image/jpeg:*.jpg" the colons are at 2 and 13, so the type is the 10 characters
        // from 3. With no colon at all, first + 1 wraps to 0, which is harmless as the line is
        // then skipped.
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        // The whole rest of the line must match, so .jp does not match *.jpg. The first matching
        // line wins.
        if (line.compare(second + 1, std::string::npos, "*" + extension) == 0)
            return line.substr(first + 1, second - first - 1);
    }
    return "";
}

// Empty parts are dropped, so the semicolon that ends a desktop entry list adds no empty type.
std::set<std::string> Split(const std::string& text, char by) {
    std::set<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, by);)
        if (!part.empty()) parts.insert(part);
    return parts;
}

}  // namespace

TEST(PackageFiles, DesktopEntryAndMetadataOfferEveryKindRead) {
    const std::string globs = ReadFile("/usr/share/mime/globs2");
    // Stops here, since without the database every extension would fail below with a misleading
    // message.
    ASSERT_FALSE(globs.empty()) << "the shared MIME database (shared-mime-info) is not installed";
    const std::string desktop = ReadFile(std::string(VORLIX_SOURCE_DIR) + "/app/qt/vorlix.desktop");
    const std::string metainfo = ReadFile(std::string(VORLIX_SOURCE_DIR) + "/app/qt/org.vorlix.Vorlix.metainfo.xml");
    // The leading newline ties the match to the start of a line. With it the key is 10 characters
    // long, the number used below, and the search for the line's end starts one further on to pass
    // that newline.
    const size_t at = desktop.find("\nMimeType=");
    ASSERT_NE(at, std::string::npos);
    const std::set<std::string> offered = Split(desktop.substr(at + 10, desktop.find('\n', at + 1) - at - 10), ';');
    EXPECT_NE(desktop.find("\nExec=vorlix %F\n"), std::string::npos);
    std::set<std::string> read;
    for (const TCodec* codec : AllCodecs())
        for (const std::string& extension : codec->Extensions()) {
            const std::string mime = MimeOfExtension(globs, extension);
            // An empty type would make the two checks below meaningless, so this ends the test.
            ASSERT_FALSE(mime.empty()) << extension << " has no MIME type in the database";
            read.insert(mime);
            EXPECT_TRUE(offered.count(mime)) << mime << " (" << extension << ") is not in the desktop entry";
            EXPECT_NE(metainfo.find("<mediatype>" + mime + "</mediatype>"), std::string::npos)
                << mime << " (" << extension << ") is not in the AppStream metadata";
        }
    // The reverse check: a type left in the entry after its codec is gone fails here.
    for (const std::string& mime : offered) EXPECT_TRUE(read.count(mime)) << mime << " is offered but not read";
}
