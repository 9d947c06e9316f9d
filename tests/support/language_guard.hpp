#pragma once
// The interface language a test runs in, put back as it was when the guard
// goes, also when an assertion ends the test early.
#include "app/language.hpp"

namespace varnwick::test {

class LanguageGuard {
public:
    explicit LanguageGuard(Language language = Language::English) : saved_(current_language()) {
        set_language(language);
    }
    ~LanguageGuard() { set_language(saved_); }
    LanguageGuard(const LanguageGuard&) = delete;
    LanguageGuard& operator=(const LanguageGuard&) = delete;

private:
    Language saved_;
};

}  // namespace varnwick::test
