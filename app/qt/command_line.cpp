/*
 * Sorts the window's arguments into flags, paths and a usage error in one pass, turning file: URLs
 * into paths by the same routine that handles drops.
 */
#include "app/qt/command_line.h"

#include <QMimeData>
#include <string_view>

#include "app/qt/picture_list_box.h"

namespace vorlix {

// Parsing stops at the first unknown option, so paths and flags read before it remain in the
// result beside the error. --help and --version do not stop it.
TWindowCommandLine ParseWindowCommandLine(int argc, char** argv) {
    TWindowCommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options && arg == "--") {
            // From here on a name such as -a.jpg is a path, and so is a second "--". file: URLs
            // are still converted.
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            line.help = true;
        } else if (options && arg == "--version") {
            // The next test asks for more than one character, so a lone "-" counts as a path.
            line.version = true;
        } else if (options && arg.size() > 1 && arg.front() == '-') {
            line.error = "unknown option '" + std::string(arg) + "'";
            return line;
        } else if (arg.substr(0, 5) == "file:") {
            // A URL names a local file as a drop does; one of another host is left out.
            QMimeData mime;
            mime.setData(QStringLiteral("text/uri-list"), QByteArray(arg.data(), static_cast<qsizetype>(arg.size())));
            for (std::string& p : TPictureListBox::DroppedPaths(&mime)) line.paths.push_back(std::move(p));
        } else if (!arg.empty()) {
            line.paths.emplace_back(arg);
        }
    }
    return line;
}

std::string WindowUsage() {
    return "Usage: vorlix [PATH...]\n"
           "Opens the Vorlix window, with the pictures named (and those found in the folders\n"
           "named) in its list, as if dropped on it.\n"
           "  --help       show this text\n"
           "  --version    show the version\n"
           "Qt's own options (-platform, -style ...) are taken as well.\n";
}

}  // namespace vorlix
