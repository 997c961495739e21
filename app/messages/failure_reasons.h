#pragma once
// Why files failed, in the words the window shows: the messages this program words itself
// (a file that cannot be opened or written, a collision in the list, lack of memory...) in
// Chinese, the codecs' own messages as the codec words them.
#include <string>
#include <vector>

#include "app/messages/language.h"
#include "convert/conversion_run.h"

namespace vorlix {

// One failure's reason as the window shows it; a message it does not know stays as it is
// (the system's words alone are worded as within a message).
std::string ReasonInWords(const std::string& reason);

// "【失败原因】：" and, for each failed file in order, its path and its reason on the next
// line ("\r\n" line ends); empty when nothing failed. In English: "[Failure reasons]:" and
// each reason as its error gave it.
std::string FailureReasonsText(const std::vector<TFailedFile>& failed, Language language = Language::Chinese);

}  // namespace vorlix
