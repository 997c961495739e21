// vorlix-cli: the conversion run without a window, for scripts and servers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/conversion_run.h"
#include "app/picture_registry.h"
#include "app/picture_list.h"
#include "app/route_steps.h"
#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/limits.h"
#include "platform/strings.h"

using namespace vorlix;

namespace {

// The highest index of the PNG and GIF colour lists.
constexpr int kPngDepthLast = static_cast<int>(std::size(kPngDepthItems)) - 1;
constexpr int kGifColorLast = static_cast<int>(std::size(kGifColorItems)) - 1;

void PrintHelp() {
    std::string text =
        "Usage: vorlix-cli [options] PATH...\n"
        "Converts the pictures named by PATH (folders are searched recursively; only .jpg, .jpeg,\n"
        ".jpe, .gif, .png and .bmp files are taken). A picture converted to its own kind is\n"
        "written over itself; otherwise the new file goes beside it with the new extension.\n"
        "\n"
        "Options:\n"
        "  --to keep|jpg|png|gif   target format (default keep)\n"
        "  --quality N             JPEG quality, 0..100 (default 70)\n";
    text += Format("  --png-colors N          PNG colours, 0..%d (default 1):\n", kPngDepthLast);
    for (int i = 0; i <= kPngDepthLast; ++i) text += Format("                            %2d  %s\n", i, kPngDepthItems[i]);
    text += Format("  --gif-colors N          GIF colours, 0..%d (default 0):\n", kGifColorLast);
    for (int i = 0; i <= kGifColorLast; ++i) text += Format("                            %2d  %s\n", i, kGifColorItems[i]);
    text +=
        "  --zoom PERCENT          resize by a percentage\n"
        "  --size WIDTHxHEIGHT     resize to a fixed size\n"
        "  --no-auto-orient        keep a photo's pixels as stored, not turned upright by its EXIF\n"
        "                          orientation\n"
        "  --strip                 write no metadata and no colour profile (colours turned into sRGB)\n"
        "  --jobs N                files converted at once (default: the number of processors)\n"
        "  --max-pixels N          refuse pictures of more than N pixels (default 256000000)\n"
        "  --help                  show this text\n"
        "  --version               show the version\n"
        "\n"
        "One status line per file goes to standard error, the report to standard output.\n"
        "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.\n"
        "\n"
        "Example: vorlix-cli --zoom 50 pictures/\n";
    std::fputs(text.c_str(), stdout);
}

struct UsageError {
    std::string message;
};

int32_t Number(const std::string& option, const std::string& text, int64_t lo, int64_t hi) {
    int32_t v;
    if (!TryStrToInt(text, v)) throw UsageError{"'" + text + "' is not a valid integer value"};
    if (v < lo || v > hi)
        throw UsageError{Format("%s: %s is out of range %lld..%lld", option.c_str(), text.c_str(),
                                static_cast<long long>(lo), static_cast<long long>(hi))};
    return v;
}

// The window's controls as the command line set them.
class CliHost : public TRunHost {
public:
    std::string jpegQuality = "70", width = "100", height = "100", zoom = "100";
    int32_t pngIndex = 1, gifIndex = 0, target = KeepFormat;
    std::vector<std::string> entries;

    std::string EditText(RunEdit edit) override {
        switch (edit) {
            case RunEdit::EditJPG: return jpegQuality;
            case RunEdit::EditPicWidth: return width;
            case RunEdit::EditPicHeight: return height;
            case RunEdit::EditPicZoomPercent: return zoom;
        }
        return "";
    }
    int32_t ComboIndex(RunCombo combo) override {
        switch (combo) {
            case RunCombo::ComboBoxPng: return pngIndex;
            case RunCombo::ComboBoxGIFColorIndex: return gifIndex;
            case RunCombo::ComboBoxPictype: return target;
        }
        return 0;
    }
    std::vector<std::string> ListEntries() override { return entries; }
    void SetListEntries(const std::vector<std::string>& e) override { entries = e; }
    void SetStatusText(int panel, const std::string& text) override {
        if (panel != 1) return;
        ++done_;
        std::string line = Format("[%d/%zu] ", done_, entries.size()) + text;
        if (!failure_.empty()) line += " (" + failure_ + ")";
        failure_.clear();
        line += "\n";
        std::fputs(line.c_str(), stderr);
    }
    void FileFailed(const std::string&, const std::string& message) override { failure_ = message; }
    void ProcessPendingMessages() override {}
    void ShowReport(const std::string& text) override {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
            out += text[i];
        }
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
    }

private:
    int done_ = 0;
    std::string failure_;
};

}  // namespace

int main(int argc, char** argv) {
    const TCodecRegistration codecs;
    CliHost host;
    std::vector<std::string> paths;
    int32_t resizeMode = ResizeNone;
    bool autoOrient = true, stripMetadata = false;
    unsigned hw = std::thread::hardware_concurrency();
    int jobs = hw ? static_cast<int>(hw) : 1;
    try {
        bool optionsEnded = false;
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                paths.push_back(arg);
                continue;
            }
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (arg == "--help" || arg == "-h") {
                PrintHelp();
                return 0;
            }
            if (arg == "--version") {
                std::puts("vorlix-cli 1.0");
                return 0;
            }
            if (arg == "--no-auto-orient") {
                autoOrient = false;
                continue;
            }
            if (arg == "--strip") {
                stripMetadata = true;
                continue;
            }
            std::string name = arg, value;
            bool inlineValue = false;
            if (size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
            static const char* const kWithValue[] = {"--to", "--quality", "--png-colors", "--gif-colors",
                                                     "--zoom", "--size", "--jobs", "--max-pixels"};
            bool known = false;
            for (const char* o : kWithValue) known = known || name == o;
            if (!known) throw UsageError{"unknown option '" + arg + "'"};
            if (!inlineValue) {
                if (i + 1 >= argc) throw UsageError{"option '" + name + "' needs a value"};
                value = argv[++i];
            }
            if (name == "--to") {
                const std::string v = LowerAscii(value);
                if (v == "keep") host.target = KeepFormat;
                else if (v == "jpg" || v == "jpeg") host.target = ToJpeg;
                else if (v == "png") host.target = ToPng;
                else if (v == "gif") host.target = ToGif;
                else throw UsageError{"--to: '" + value + "' is not one of keep, jpg, png, gif"};
            } else if (name == "--quality") {
                host.jpegQuality = std::to_string(Number(name, value, 0, 100));
            } else if (name == "--png-colors") {
                host.pngIndex = Number(name, value, 0, kPngDepthLast);
            } else if (name == "--gif-colors") {
                host.gifIndex = Number(name, value, 0, kGifColorLast);
            } else if (name == "--zoom") {
                host.zoom = std::to_string(Number(name, value, 1, 0x7FFFFFFF));
                resizeMode = ResizePercent;
            } else if (name == "--size") {
                // WIDTHxHEIGHT: the "x" that leaves a number on both sides.
                bool parsed = false;
                for (size_t x = 1; x + 1 < value.size() && !parsed; ++x) {
                    if (value[x] != 'x' && value[x] != 'X') continue;
                    int32_t w, h;
                    if (TryStrToInt(value.substr(0, x), w) && TryStrToInt(value.substr(x + 1), h)) {
                        host.width = std::to_string(Number(name, value.substr(0, x), 1, 0x7FFFFFFF));
                        host.height = std::to_string(Number(name, value.substr(x + 1), 1, 0x7FFFFFFF));
                        parsed = true;
                    }
                }
                if (!parsed) throw UsageError{"--size: '" + value + "' is not WIDTHxHEIGHT"};
                resizeMode = ResizeFixed;
            } else if (name == "--jobs") {
                jobs = Number(name, value, 1, 1024);
            } else if (name == "--max-pixels") {
                char* end = nullptr;
                errno = 0;
                long long v = std::strtoll(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || errno == ERANGE || value[0] == ' ')
                    throw UsageError{"'" + value + "' is not a valid integer value"};
                if (v < 1) throw UsageError{"--max-pixels: " + value + " is out of range 1.."};
                SetMaxPixels(v);
            }
        }
        if (paths.empty()) throw UsageError{"no PATH given (try --help)"};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vorlix-cli: %s\n", e.message.c_str());
        return 2;
    }

    TPictureList gathered;
    GatherPaths(paths, gathered);
    for (const std::string& p : paths) {
        const std::string full = AbsolutePath(p);
        if (!FolderExists(full) && !RegularFileExists(full) && !IsPictureExtension(full))
            std::fprintf(stderr, "vorlix-cli: warning: '%s' names no file or folder\n", p.c_str());
    }
    host.entries = gathered.Entries();

    TConversionRun run;
    run.Jobs = jobs;
    run.Settings.ResizeMode = resizeMode;
    run.Settings.AutoOrient = autoOrient;
    run.Settings.StripMetadata = stripMetadata;
    try {
        run.Run(host);
    } catch (const Exception& e) {
        std::fprintf(stderr, "vorlix-cli: %s\n", e.what());
        return 2;
    }
    return run.FailedList.empty() ? 0 : 1;
}
