#pragma once
// Why files failed, in the words the window shows: the messages this program words itself
// (a file that cannot be opened or written, a collision in the list, lack of memory...) in
// Chinese, chosen by the failure's kind and worded from its arguments; the codecs' own
// messages as the codec words them.
#include <string>
#include <vector>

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
// line ("\r\n" line ends); empty when nothing failed.
std::string FailureReasonsText(const std::vector<TFailedFile>& failed);

}  // namespace vorlix
