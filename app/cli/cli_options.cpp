/*
 * Turns the arguments of vorlix-cli into a CliOptions, throwing UsageError at the first thing it
 * cannot take, and builds the --help text. ParseArguments walks argv once: a bare word becomes a
 * path, a flag goes to ApplyFlag, and an option with a value passes NoteResize and then
 * ApplyOption, whose helpers parse the text and check its range. Rules that join several options
 * wait until the walk is over, so they hold whatever order the options came in. The colour tables
 * feed both the parsing and the help, which keeps the names and item numbers of the two in step.
 */
#include "app/cli/cli_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sys/stat.h>
#include <thread>

#include "app/messages/choices.h"
#include "codecs/registry.h"
#include "convert/routes.h"
#include "platform/strings.h"

namespace vorlix::cli {

namespace {

// ParseArguments looks a name up here before it takes a value, and ApplyOption has one branch for
// each entry. The two must change together: ApplyOption has no final else, so a name listed here
// without a branch would be accepted and do nothing.
const char* const kWithValue[] = {"--to",         "--quality",      "--png-colors", "--gif-colors", "--zoom",
                                  "--size",       "--fit",          "--filter",     "--jobs",       "--max-pixels",
                                  "--max-memory", "--output-dir",   "--existing",   "--files-from", "--shard",
                                  "--report",     "--print-report", "--subsampling"};

// Parses first and checks the range second, so the two errors have their own messages. The bounds
// are 64-bit for the %lld of the message; with hi at 0x7FFFFFFF no int32_t can exceed it and only
// lo has an effect.
int32_t Number(const std::string& option, const std::string& text, int64_t lo, int64_t hi) {
    int32_t v;
    if (!TryStrToInt(text, v)) throw UsageError{option + ": '" + text + "' is not a valid integer value"};
    if (v < lo || v > hi)
        throw UsageError{Format("%s: %s is out of range %lld..%lld", option.c_str(), text.c_str(),
                                static_cast<long long>(lo), static_cast<long long>(hi))};
    return v;
}

// The words --to takes.
struct TargetWord {
    const char* word;
    PictureKind target;
};
// Several words may share one kind, as jpg and jpeg do. TargetFormatOf lowers the user's text
// before comparing, so a word added here must be in lower case or it will never match.
constexpr TargetWord kTargetWords[] = {
    {"keep", KeepFormat},        {"jpg", PictureKind::Jpeg},  {"jpeg", PictureKind::Jpeg}, {"png", PictureKind::Png},
    {"gif", PictureKind::Gif},   {"webp", PictureKind::Webp}, {"avif", PictureKind::Avif}, {"jxl", PictureKind::Jxl},
    {"heic", PictureKind::Heif}, {"heif", PictureKind::Heif}, {"tiff", PictureKind::Tiff}, {"tif", PictureKind::Tiff}};

// Tells two failures apart: a word that is in the table but has no codec in this build, and a word
// that is not in the table. Both messages quote the value as it was typed, not the lowered copy.
PictureKind TargetFormatOf(const std::string& value) {
    const std::string v = LowerAscii(value);
    for (const TargetWord& w : kTargetWords) {
        if (v != w.word) continue;
        // KeepFormat stands for no kind of its own, so it is let through without looking for a
        // codec.
        if (w.target != KeepFormat && !CodecFor(w.target))
            throw UsageError{"--to: '" + value + "' is not written by this build"};
        return w.target;
    }
    throw UsageError{"--to: '" + value + "' is not one of keep, jpg, png, gif, webp, avif, jxl, heic, tiff"};
}

// WIDTHxHEIGHT: the "x" that leaves a number on both sides; with oneSide, either number
// may be missing or 0 (not both), the side the proportions give.
void ParseSize(const std::string& name, const std::string& value, bool oneSide, ConversionSettings& settings) {
    const char* const shape = oneSide ? "WIDTHxHEIGHT, WIDTHx or xHEIGHT" : "WIDTHxHEIGHT";
    // Tries each x in turn as the separator and goes on to the next one when a side does not
    // parse. For 800x600 the split is at index 3, giving 800 and 600.
    for (size_t x = 0; x < value.size(); ++x) {
        if (value[x] != 'x' && value[x] != 'X') continue;
        const std::string w = value.substr(0, x), h = value.substr(x + 1);
        int32_t wv = 0, hv = 0;
        // A side is free when it is empty or parses to 0, and only where oneSide allows it. For
        // --size 800x the height is free: TargetHeight becomes 0 and the mode OneSide. For --fit
        // no side is free, so a 0 there reaches Number and is refused as below 1.
        const bool freeW = oneSide && (w.empty() || (TryStrToInt(w, wv) && wv == 0));
        const bool freeH = oneSide && (h.empty() || (TryStrToInt(h, hv) && hv == 0));
        if (freeW && freeH) throw UsageError{name + ": '" + value + "' gives neither side"};
        // Only a side that is not free has to be a number. This test keeps Number below from
        // throwing on a split that is merely the wrong x.
        if ((!freeW && !TryStrToInt(w, wv)) || (!freeH && !TryStrToInt(h, hv))) continue;
        settings.TargetWidth = freeW ? 0 : Number(name, w, 1, 0x7FFFFFFF);
        settings.TargetHeight = freeH ? 0 : Number(name, h, 1, 0x7FFFFFFF);
        settings.ResizeMode = freeW || freeH ? TResizeMode::OneSide : TResizeMode::Fixed;
        return;
    }
    throw UsageError{name + ": '" + value + "' is not " + shape};
}

ResizeFilter FilterOf(const std::string& value) {
    const std::string v = LowerAscii(value);
    if (v == "nearest") return ResizeFilter::Nearest;
    if (v == "box") return ResizeFilter::Box;
    if (v == "triangle") return ResizeFilter::Triangle;
    if (v == "lanczos") return ResizeFilter::Lanczos3;
    throw UsageError{"--filter: '" + value + "' is not one of nearest, box, triangle, lanczos"};
}

// Has its own parser because a pixel limit may pass what the int32_t of Number holds, 100000000000
// for instance.
int64_t MaxPixelsOf(const std::string& value) {
    char* end = nullptr;
    // strtoll reports overflow through errno and leaves it alone on success, so an old ERANGE
    // would be taken for a failure of this call if it were not cleared.
    errno = 0;
    long long v = std::strtoll(value.c_str(), &end, 10);
    // The end pointer must have reached the terminating NUL, which refuses 12abc. A negative
    // number passes here and is refused by the range check below.
    if (value.empty() || *end != '\0' || errno == ERANGE || value[0] == ' ')
        throw UsageError{"--max-pixels: '" + value + "' is not a valid integer value"};
    if (v < 1) throw UsageError{"--max-pixels: " + value + " is out of range 1.."};
    return v;
}

// BYTES, or a number of K, M, G or T (binary: 1K is 1024 bytes).
uint64_t MemoryOf(const std::string& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
    // strtoull would take leading blanks and a minus sign, and turn -1 into a huge number; asking
    // for a digit in front keeps both out.
    if (value.empty() || !(value[0] >= '0' && value[0] <= '9') || errno == ERANGE)
        throw UsageError{"--max-memory: '" + value + "' is not a size (BYTES, or a number with K, M, G or T)"};
    // Whatever follows the digits is the unit, and it must match as a whole: 2G gives shift 30 and
    // 2147483648 bytes, while 2GB leaves "gb", which is no unit, and is refused.
    const std::string unit = LowerAscii(end);
    const int shift = unit.empty() ? 0 : unit == "k" ? 10 : unit == "m" ? 20 : unit == "g" ? 30 : unit == "t" ? 40 : -1;
    if (shift < 0)
        throw UsageError{"--max-memory: '" + value + "' is not a size (BYTES, or a number with K, M, G or T)"};
    // The largest value is shifted down instead of the number up, so the test itself cannot
    // overflow. With K the limit is 2^54 - 1; one more would lose its top bit in the shift below.
    if (v < 1 || v > (~0ull >> shift)) throw UsageError{"--max-memory: " + value + " is out of range"};
    return static_cast<uint64_t>(v) << shift;
}

// An item of a colour list, by its number or its name.
template <class Value, size_t N>
Value ColorItem(const std::string& option, const std::string& value, const TChoiceItem<Value> (&items)[N]) {
    // N comes from the array itself, so the range in the message follows the table when items are
    // added or taken away.
    const int item = ItemNamed(items, value);
    if (item >= 0) return items[item].Meaning;
    std::string names;
    for (const TChoiceItem<Value>& c : items) names += std::string(names.empty() ? "" : ", ") + c.Name;
    throw UsageError{Format("%s: '%s' is neither an item 0..%d nor one of %s", option.c_str(), value.c_str(),
                            static_cast<int>(N) - 1, names.c_str())};
}

// A percentage, with or without its sign: "50" or "50%".
int32_t Percent(const std::string& option, std::string value) {
    // Takes off one sign at most; what is left must satisfy Number, so 0% is refused as out of
    // range.
    if (!value.empty() && value.back() == '%') value.pop_back();
    return Number(option, value, 1, 0x7FFFFFFF);
}

// The options that each resize on their own; two of them together leave no one size.
const char* const kResizeOptions[] = {"--zoom", "--size", "--fit"};

// Remembers the first resize option and throws when a different one follows. The same option given
// again is accepted, and its later value replaces the earlier one. Options that do not resize pass
// through without a trace.
void NoteResize(const std::string& name, std::string& resizeOption) {
    bool resize = false;
    for (const char* o : kResizeOptions) resize = resize || name == o;
    if (!resize) return;
    if (!resizeOption.empty() && resizeOption != name)
        throw UsageError{resizeOption + " and " + name + " each set the size: give one of them"};
    resizeOption = name;
}

// One option that takes a value.
void ApplyOption(const std::string& name, const std::string& value, CliOptions& options) {
    ConversionSettings& settings = options.settings;
    // The name is known to be in kWithValue by the time it gets here. Most branches overwrite the
    // setting, so the last use of an option wins; --files-from adds to a list instead.
    if (name == "--to") {
        settings.TargetFormat = TargetFormatOf(value);
    } else if (name == "--quality") {
        settings.JpegQuality = Number(name, value, 0, 100);
        // Records that the user chose the quality, which the number alone cannot show when it
        // equals the default.
        settings.QualityGiven = true;
    } else if (name == "--png-colors") {
        settings.PngColors = ColorItem(name, value, kPngColorItems);
    } else if (name == "--gif-colors") {
        settings.GifColors = ColorItem(name, value, kGifColorItems);
    } else if (name == "--zoom") {
        settings.ZoomPercent = Percent(name, value);
        settings.ResizeMode = TResizeMode::Percent;
    } else if (name == "--size") {
        ParseSize(name, value, true, settings);
    } else if (name == "--fit") {
        ParseSize(name, value, false, settings);
        // Must come after ParseSize, which has just set the mode to Fixed; the box would otherwise
        // be taken as an exact size.
        settings.ResizeMode = TResizeMode::Fit;
    } else if (name == "--filter") {
        settings.Filter = FilterOf(value);
    } else if (name == "--jobs") {
        options.jobs = Number(name, value, 1, 1024);
    } else if (name == "--max-pixels") {
        options.maxPixels = MaxPixelsOf(value);
    } else if (name == "--max-memory") {
        options.maxMemory = MemoryOf(value);
    } else if (name == "--output-dir") {
        if (value.empty()) throw UsageError{"--output-dir: no folder given"};
        options.outputDir = value;
    } else if (name == "--existing") {
        // These words are compared as typed, unlike those of --to and --filter, which are lowered
        // first: Skip with a capital is refused.
        if (value == "overwrite") options.existing = ExistingTarget::Overwrite;
        else if (value == "skip") options.existing = ExistingTarget::Skip;
        else if (value == "fail") options.existing = ExistingTarget::Fail;
        else throw UsageError{"--existing: '" + value + "' is not one of overwrite, skip, fail"};
    } else if (name == "--files-from") {
        if (value.empty()) throw UsageError{"--files-from: no file given"};
        options.filesFrom.push_back(value);
    } else if (name == "--shard") {
        if (!ParseShard(value, options.shard)) throw UsageError{"--shard: '" + value + "' is not K/N with 0 <= K < N"};
    } else if (name == "--subsampling") {
        // Accepts the colon form by picking out characters 0, 2 and 4, so 4:2:0 becomes 420. The
        // length is tested first, which keeps the indexes within the string. The message below
        // still quotes the value as given.
        const std::string v =
            value.size() == 5 && value[1] == ':' && value[3] == ':' ? std::string{value[0], value[2], value[4]} : value;
        if (v == "444") settings.JpegSampling = TChromaSampling::S444;
        else if (v == "422") settings.JpegSampling = TChromaSampling::S422;
        else if (v == "420") settings.JpegSampling = TChromaSampling::S420;
        else throw UsageError{"--subsampling: '" + value + "' is not one of 444, 422, 420"};
    } else if (name == "--print-report") {
        if (value.empty()) throw UsageError{"--print-report: no file given"};
        options.reportFile = value;
        // Only the mode is chosen here. A PATH or a --files-from may still follow, so
        // ParseArguments tests for them after the walk.
        options.action = CliOptions::Action::PrintReport;
    } else if (name == "--report") {
        if (value == "json") options.jsonReport = true;
        else if (value == "text") options.jsonReport = false;
        else throw UsageError{"--report: '" + value + "' is not one of text, json"};
    }
}

// An option that takes no value; false when arg is none of them.
bool ApplyFlag(const std::string& arg, CliOptions& options) {
    // Only the whole argument matches. A flag with a value attached, such as --strip=1, returns
    // false, is then not found in kWithValue and ends as an unknown option. Of --quiet and
    // --verbose the later one wins.
    if (arg == "--keep-dates") options.keepDates = true;
    else if (arg == "--dry-run" || arg == "-n") options.settings.DryRun = true;
    else if (arg == "-0" || arg == "--null") options.nulSeparated = true;
    else if (arg == "--quiet" || arg == "-q") options.verbosity = Verbosity::Quiet;
    else if (arg == "--verbose" || arg == "-v") options.verbosity = Verbosity::Verbose;
    else if (arg == "--no-auto-orient") options.settings.AutoOrient = false;
    else if (arg == "--strip") options.settings.StripMetadata = true;
    else if (arg == "--enlarge") options.settings.Enlarge = true;
    else if (arg == "--lossless") options.settings.Lossless = true;
    else return false;
    return true;
}

// An option's colour items: number, name, the window's text and what it does.
template <class Value, size_t N>
std::string ColorChoicesHelp(const char* option, const char* what, const TChoiceItem<Value> (&items)[N],
                             Value defaultValue) {
    // The option and its placeholder are joined before formatting so that %-24s pads them as one
    // column. The default is shown by its item's name, looked up from the value.
    std::string text = Format("  %-24s%s, by name or item number (default %s):\n",
                              (std::string(option) + " COLORS").c_str(), what, items[ItemOf(items, defaultValue)].Name);
    for (size_t i = 0; i < N; ++i) {
        // The window's texts are Chinese: padded by the columns they take, two a character.
        const std::string label = items[i].Text;
        int columns = 0;
        // Counts UTF-8 characters by their bytes: an ASCII byte is one column, a lead byte two,
        // and a continuation byte none. A label of two three-byte characters comes to 4 columns
        // and gets 6 spaces.
        for (unsigned char ch : label) columns += ch < 0x80 ? 1 : (ch & 0xC0) == 0xC0 ? 2 : 0;
        // The width for %*s is held at 0 or more, since printf reads a negative width as left
        // alignment by its absolute value and would pad a label that is already too long. The
        // number printed is the index ColorItem accepts.
        text += Format("      %2zu  %-8s %s%*s %s\n", i, items[i].Name, items[i].Text, std::max(0, 10 - columns), "",
                       items[i].English);
    }
    return text;
}

}  // namespace

// Errors leave as exceptions, so a CliOptions that is returned has passed every check that applies
// to its action.
CliOptions ParseArguments(int argc, char** argv) {
    CliOptions options;
    const unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is not known; one job is used then.
    options.jobs = hw ? static_cast<int>(hw) : 1;
    bool optionsEnded = false;
    std::string resizeOption;  // the option that set the size, where one did
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone - is shorter than two characters and counts as a path, as does an empty argument.
        // After -- everything is a path, even --help.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Returns at once, so later arguments are not looked at and the checks below are skipped:
        // --help works without a PATH. An error in an earlier argument has already been thrown by
        // then.
        if (arg == "--help" || arg == "-h") {
            options.action = CliOptions::Action::Help;
            return options;
        }
        if (arg == "--version") {
            options.action = CliOptions::Action::Version;
            return options;
        }
        if (ApplyFlag(arg, options)) continue;
        std::string name = arg, value;
        bool inlineValue = false;
        // Splits at the first equals sign only, so --output-dir=a=b gives the value a=b.
        // Single-dash arguments are not split.
        if (size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            // Kept apart from the value because an attached value may be empty: --output-dir= must
            // fail as having no folder, not take the next argument for one.
            inlineValue = true;
        }
        bool known = false;
        for (const char* o : kWithValue) known = known || name == o;
        if (!known) {
            // Most often a file whose name starts with a dash, which the user meant as a PATH.
            struct stat st;
            // lstat looks at the name itself and does not follow a link, so a link whose target is
            // gone still brings the hint.
            const bool file = ::lstat(arg.c_str(), &st) == 0;
            throw UsageError{"unknown option '" + arg + "'" +
                             (file ? " (a PATH that starts with - goes after --, or as ./" + arg + ")" : "")};
        }
        if (!inlineValue) {
            if (i + 1 >= argc) throw UsageError{"option '" + name + "' needs a value"};
            // The next argument is taken whatever it looks like, which is what lets --files-from -
            // name standard input. Moving i past it keeps it from being read again as a path or an
            // option.
            value = argv[++i];
        }
        // Runs before ApplyOption so that a second, different resize option is refused before it
        // changes any setting.
        NoteResize(name, resizeOption);
        ApplyOption(name, value, options);
    }
    // Printing a report needs no PATH, so this returns before the checks that belong to a
    // conversion.
    if (options.action == CliOptions::Action::PrintReport) {
        if (!options.paths.empty() || !options.filesFrom.empty())
            throw UsageError{"--print-report converts nothing: give it no PATH and no --files-from"};
        return options;
    }
    // What only a resize takes, without one, would be silently left unused.
    if (options.settings.Enlarge && options.settings.ResizeMode != TResizeMode::Fit)
        throw UsageError{"--enlarge: only --fit enlarges (--size and --zoom give their size whatever the picture's)"};
    // Tested after the walk, so --filter may stand before or after the option that resizes.
    if (options.settings.Filter && options.settings.ResizeMode == TResizeMode::None)
        throw UsageError{"--filter: no resize to filter (give --fit, --size or --zoom)"};
    if (options.nulSeparated && options.filesFrom.empty())
        throw UsageError{"-0: no list to read NUL-separated (give --files-from; PATH arguments need no -0)"};
    if (options.paths.empty() && options.filesFrom.empty()) throw UsageError{"no PATH given (try --help)"};
    return options;
}

std::string HelpText() {
    // The extensions folders are searched for: those of every kind this build reads.
    std::string extensions;
    // Taken from the codecs of this build, so the list in the help changes with them.
    for (const TCodec* codec : AllCodecs())
        for (const std::string& e : codec->Extensions()) extensions += (extensions.empty() ? "" : " ") + e;
    std::string text =
        "Usage: vorlix-cli [options] PATH...\n"
        "       vorlix-cli [options] --files-from FILE [PATH...]\n"
        "Converts the pictures named by PATH. Folders are searched recursively for the kinds\n"
        "Vorlix reads:\n"
        "  " +
        extensions +
        "\n"
        "A picture converted to its own kind is written over itself; otherwise the new file goes\n"
        "beside it with the new extension (or below --output-dir).\n"
        "\n"
        "Options:\n"
        "  --to keep|jpg|png|gif|webp|avif|jxl|heic|tiff\n"
        "                          target format (default keep)\n"
        "  --quality N             JPEG, WebP, AVIF, HEIC and JPEG XL quality, 0..100 (default 70)\n"
        "  --lossless              WebP, AVIF, HEIC and JPEG XL written without loss\n"
        "  --subsampling 444|422|420\n"
        "                          the colour sampling of a JPEG written (default: a JPEG\n"
        "                          source's own, 420 for other sources)\n";
    // The colour defaults shown come from a fresh ConversionSettings and follow it. The defaults
    // written in the literal text, such as the quality of 70, do not and must be changed by hand.
    const ConversionSettings defaults;
    text += ColorChoicesHelp("--png-colors", "PNG colours", kPngColorItems, defaults.PngColors);
    text += ColorChoicesHelp("--gif-colors", "GIF colours", kGifColorItems, defaults.GifColors);
    text +=
        "                          (a count may be written 256colors too; 8, 4 and 2 alone are\n"
        "                          item numbers)\n";
    text +=
        "  --zoom PERCENT          resize by a percentage (50 or 50%), by nearest pixel\n"
        "  --size WIDTHxHEIGHT     resize to a fixed size, by nearest pixel; WIDTHx or xHEIGHT (or\n"
        "                          a side of 0): that side, the other in proportion, by Lanczos\n"
        "  --fit WIDTHxHEIGHT      the largest size within the box that keeps the proportions, by\n"
        "                          Lanczos; a picture that fits in the box keeps its size\n"
        "  --enlarge               --fit enlarges a picture smaller than the box too\n"
        "  --filter nearest|box|triangle|lanczos\n"
        "                          how a resize samples the picture (default: as said above)\n"
        "  --no-auto-orient        keep a photo's pixels as stored, not turned upright by its EXIF\n"
        "                          orientation\n"
        "  --strip                 write no metadata and no colour profile (colours turned into sRGB)\n"
        "  --jobs N                files converted at once (default: the number of processors)\n"
        "  --max-pixels N          refuse pictures of more than N pixels (default 256000000)\n"
        "  --max-memory SIZE       memory the files converted at once may take together, in\n"
        "                          bytes or with K, M, G or T (default: half of the memory this\n"
        "                          process may use: RAM, RLIMIT_AS, control groups)\n"
        "  --output-dir DIR        write the outputs below DIR, at each file's path relative to the\n"
        "                          PATH it was found under; the sources stay as they are\n"
        "  --existing overwrite|skip|fail\n"
        "                          a target that is there already: replace it (default), skip\n"
        "                          the file, or fail it\n"
        "  --keep-dates            give each output its source's modification time\n"
        "  -n, --dry-run           decide every file's targets, collisions and skips, print\n"
        "                          them and the report, and write nothing\n"
        "  --files-from FILE       more PATHs from FILE, one a line (- for standard input; a\n"
        "                          \\r before the line end is dropped); each list given is\n"
        "                          read, in order\n"
        "  -0, --null              the --files-from list is NUL-separated\n"
        "  --shard K/N             convert only the files at positions K modulo N of the list\n"
        "  --report text|json      the report as text (default) or as one JSON object a line\n"
        "  --print-report FILE     print the text report of a JSON report (- for standard\n"
        "                          input), converting nothing\n"
        "  -q, --quiet             no status lines\n"
        "  -v, --verbose           status lines with each file's time and route\n"
        "  -h, --help              show this text\n"
        "  --version               show the version and the libraries' versions\n"
        "\n"
        "One status line per file goes to standard error (one progress line on a terminal),\n"
        "the report to standard output.\n"
        "Exit status: 0 when every file converted or was skipped, 1 when any failed or the\n"
        "report could not be written, 2 for a usage error, 128 + the signal when stopped by\n"
        "SIGINT (130), SIGTERM (143), SIGHUP (129) or SIGPIPE (141).\n"
        "\n"
        "Example: vorlix-cli --to png --png-colors true --output-dir converted pictures/\n"
        "writes every picture below pictures/ as a true-colour PNG file below converted/;\n"
        "vorlix-cli --fit 800x600 --to jpg --output-dir web photos/ makes web-sized copies.\n";
    return text;
}

}  // namespace vorlix::cli
