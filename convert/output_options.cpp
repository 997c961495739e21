/*
 * Names a source's output: the folder is settled first, the extension replaced last.
 */
#include "convert/output_options.h"

#include "convert/conversion_run.h"
#include "platform/paths.h"

namespace vorlix {

bool OutputsElsewhere(const ConversionSettings& settings) { return settings.Outputs && !settings.Outputs->Dir.empty(); }

std::string OutputPath(const std::string& source, const char* extension, const ConversionSettings& settings) {
    std::string base = source;
    if (OutputsElsewhere(settings)) {
        const OutputOptions& o = *settings.Outputs;
        // A source missing from Relative goes directly into Dir under its bare name: a/x.png
        // becomes Dir/x.png.
        auto it = o.Relative.find(source);
        base = o.Dir + "/" + (it != o.Relative.end() ? it->second : FileNamePart(source));
    }
    return extension ? ChangeExtension(base, extension) : base;
}

}  // namespace vorlix
