#pragma once
// The names a failure's kind has in vorlix-cli's JSON report ("cut_file"), so that a report
// read back (merged from shards, or told again as text) words its reasons as the run did.
#include <string>

#include "platform/exceptions.h"

namespace vorlix {

// The kind's name; "" for ErrorKind::None and for a kind without a name.
const char* ErrorKindName(ErrorKind kind);
// The kind a name names; ErrorKind::None for any other text.
ErrorKind ErrorKindNamed(const std::string& name);

}  // namespace vorlix
