#include "window/preferred_language.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorpel::window {
namespace {

TEST(PreferredLanguage, FromLocaleNames) {
    struct Case {
        std::string_view locale;
        std::string_view tag;
    };
    const std::vector<Case> cases = {
        {"de_DE.UTF-8", "de-DE"},
        {"de_DE.UTF-8@euro", "de-DE"},
        {"fr", "fr"},
        {"pt_BR", "pt-BR"},
        {"ast_ES.UTF-8", "ast-ES"},
        {"es_419.UTF-8", "es-419"},
        {"EN_us", "en-US"},
        {"ca@valencia", "ca"},
        // Names that carry no language: the fallback, never an invalid tag.
        {"", "en-US"},
        {"C", "en-US"},
        {"C.UTF-8", "en-US"},
        {"POSIX", "en-US"},
        {"en_", "en-US"},
        {"e", "en-US"},
        {"english_US", "en-US"},
        {"de_DEU", "en-US"},
        {"de_D1", "en-US"},
        {"d1_DE", "en-US"},
        {"de-DE", "en-US"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(language_tag_from_locale(c.locale), c.tag);
    }
}

}  // namespace
}  // namespace vorpel::window
