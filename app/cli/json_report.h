#pragma once
// A JSON report of vorlix-cli read back (as --report json wrote it, or as merge-reports
// merged the shards' reports), so that its text report can be told from it: one JSON
// object a line for each file, in list order, then the summary.
#include <string>

#include "convert/conversion_run.h"
#include "platform/exceptions.h"

namespace vorlix::cli {

// A text that is not such a report; the message names the line and what is wrong with it.
class EBadReport : public Exception {
    using Exception::Exception;
};

// The run's report as the file lines and the summary tell it: every file in its place with
// its result and reason (with what the reason says as values, where the line gives its
// kind, arguments and error number), the summary's count of pictures, its time and whether the run was
// stopped. Strings are read back to the bytes they were written from ("\udcHH" to the byte
// HH). Raises EBadReport for a line that is not a report's, and when there is no summary or
// a line after it.
TRunReport ReadJsonReport(const std::string& text);

}  // namespace vorlix::cli
