#pragma once
// Whether a text the user is shown is in the interface language alone: in
// Russian no English word is left (product and protocol names, numbers, the
// names the test gave and quoted words of a server or a library aside), in
// English no Cyrillic letter. Each case runs once in each language.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/language.hpp"
#include "domain/message.hpp"

namespace varnwick::test {

// Names that stay as they are in every language.
inline const std::set<std::string, std::less<>>& untranslated_names() {
    static const std::set<std::string, std::less<>> names = {
        "SMB",  "FTP", "FTPS", "SFTP", "SSH", "HTTP", "TLS", "IP",  "C64",  "Ultimate", "ZIP",
        "7z",   "D64", "D71",  "D81",  "G64", "PRG",  "SEQ", "USR", "REL",  "DEL",      "GEOS",
        "VLIR", "DOS", "SID",  "CRT",  "KB",  "MB",   "GB",  "URL", "Ctrl", "PNG",      "JSON"};
    return names;
}

// Quoted spans (« », “ ”, " ") are someone else's words: left out.
inline std::string without_quotes(std::string text) {
    const std::pair<std::string_view, std::string_view> quotes[] = {{"«", "»"}, {"“", "”"}, {"\"", "\""}};
    for (const auto& [open, close] : quotes) {
        for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
            const std::size_t end = text.find(close, at + open.size());
            if (end == std::string::npos) break;
            text.erase(at, end + close.size() - at);
        }
    }
    return text;
}

// The Latin words of `text` that are not names: runs of ASCII letters and
// digits holding two letters or more.
inline std::vector<std::string> english_words_in(std::string text, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name.empty()) continue;
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
            text.replace(at, name.size(), " ");
        }
    }
    text = without_quotes(std::move(text));
    std::vector<std::string> out;
    std::string word;
    auto flush = [&] {
        int letters = 0;
        for (char c : word) letters += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letters >= 2 && !untranslated_names().contains(word)) out.push_back(word);
        word.clear();
    };
    for (char c : text) {
        const bool part = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (part) {
            word.push_back(c);
        } else {
            flush();
        }
    }
    flush();
    return out;
}

inline bool has_cyrillic(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0xD0 || lead == 0xD1) return true;
    }
    return false;
}

struct MessageCase {
    std::string what;
    // The message the user is shown for this failure, worded in each language.
    std::function<Message()> run;
};

// Runs each case and words its message in Russian and in English, checking
// the language of each text.
inline void expect_each_worded_in_its_language(const std::vector<MessageCase>& cases,
                                               const std::vector<std::string>& names) {
    for (const MessageCase& c : cases) {
        {
            const std::string text = word(Language::Russian, c.run());
            EXPECT_FALSE(text.empty()) << c.what;
            const std::vector<std::string> english = english_words_in(text, names);
            EXPECT_TRUE(english.empty()) << c.what << ": " << text << " (first: " << english.front() << ")";
        }
        {
            const std::string text = word(Language::English, c.run());
            EXPECT_FALSE(text.empty()) << c.what;
            EXPECT_FALSE(has_cyrillic(text)) << c.what << ": " << text;
        }
    }
}

}  // namespace varnwick::test
