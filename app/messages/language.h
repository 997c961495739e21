#pragma once
// The language vorlix-cli tells a run in: Chinese, the program's own, unless the
// environment asks for English.
#include <cstdint>

namespace vorlix {

enum class Language : uint8_t { Chinese, English };

// The first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG that is set and not
// empty decides: English when it names English ("en", "en_GB.UTF-8", "en:zh_CN"), Chinese
// for anything else, C and POSIX included. getEnv: std::getenv, or a test's own.
Language LanguageOfEnvironment(const char* (*getEnv)(const char*));

}  // namespace vorlix
