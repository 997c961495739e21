/*
 * Picks the language from the environment: the first variable with a usable value decides, and
 * later ones aren't looked at.
 */
#include "app/messages/language.h"

#include <string_view>

namespace vorlix {

Language LanguageOfEnvironment(const char* (*getEnv)(const char*)) {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getEnv(variable);
        if (value == nullptr || *value == '\0') continue;
        std::string_view name(value);
        if (std::string_view(variable) == "LANGUAGE") name = name.substr(0, name.find(':'));
        // A LANGUAGE such as ":en" has an empty first entry and counts as unset, so LC_ALL is
        // asked next.
        if (name.empty()) continue;
        // "en", or "en" before a territory, a code set or a modifier.
        const bool english = name.substr(0, 2) == "en" &&
                             (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@' || name[2] == '-');
        return english ? Language::English : Language::Chinese;
    }
    return Language::Chinese;
}

}  // namespace vorlix
