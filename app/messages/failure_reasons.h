#pragma once
// Why files failed, in the words the window shows: in Chinese, chosen by the failure's kind
// and worded from its arguments, the codecs' failures (a bad signature, invalid data, an
// unsupported feature) as what they mean to the user; the codecs' own messages stay in the
// English texts and the logs.
#include <string>
#include <vector>

#include "app/messages/language.h"
#include "convert/conversion_run.h"
#include "platform/exceptions.h"
#include "platform/warnings.h"

namespace vorlix {

// One failure's reason as the window shows it: text is its message, info what the message
// says as values. A kind without a Chinese wording (or without the arguments its wording
// names) shows text as it is.
std::string ReasonInWords(const std::string& text, const TErrorInfo& info);
std::string ReasonInWords(const TFailedFile& failed);

// The system's words for an error number, in Chinese where there is a wording for it; else
// as the system gives them (strerror).
std::string SystemWordsInChinese(int errnum);

// What a converted file's warning says, in Chinese, worded from its kind and arguments (the
// reason a block was dropped, in English from whoever dropped it, is left out).
std::string WarningInWords(const TWarning& warning);

// "【失败原因】：" and, for each failed file in order, its path and its reason on the next
// line ("\r\n" line ends); empty when nothing failed. In English: "[Failure reasons]:" and
// each reason as its error gave it.
std::string FailureReasonsText(const std::vector<TFailedFile>& failed, Language language = Language::Chinese);

// A converted file and the warnings it carries.
struct TWarnedFile {
    std::string Path;
    TWarnings Warnings;
};
// "【提示】：" and, for each file in order, its path and each of its warnings in Chinese on
// a line of its own below it ("\r\n" line ends); empty when no file has a warning.
std::string WarningsSectionText(const std::vector<TWarnedFile>& warned);

}  // namespace vorlix
