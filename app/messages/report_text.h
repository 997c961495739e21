#pragma once
// The texts a run's outcome is told in: the report box's text and the status text of one file.
#include <string>

#include "app/messages/language.h"
#include "convert/conversion_run.h"

namespace vorlix {

// The text of the report box ("\r\n" line ends); in English, the same pieces in the same
// order, for vorlix-cli under an English locale.
std::string ReportText(const TRunReport& report, Language language = Language::Chinese);

// "成功:", "失败:" or "跳过:" and the file name (escaped, so that it stays one line): the
// status text of one finished file. A converted file's text adds, in parentheses, what
// OnFileDone's reason says about its source.
std::string FileStatusText(const std::string& path, ConvertResult result, const std::string& reason = "");
// The word a status line starts with: "失败", "跳过" or "成功" ("failed", "skipped" or
// "converted").
const char* StatusWord(ConvertResult result, Language language = Language::Chinese);

}  // namespace vorlix
