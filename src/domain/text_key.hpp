#pragma once
// The key of a text in the catalogues: its English wording, and a context
// where one English text reads two ways in another language. Keys are string
// literals, so that the build can check each against the catalogues; their
// hash is taken when the program is compiled.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnwick {

// FNV-1a of "context\x04text" (of the text alone without a context), the
// gettext spelling of a key with a context; the catalogue generator takes the same.
constexpr std::uint64_t text_key_hash(std::string_view context, std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&h](unsigned char c) {
        h ^= c;
        h *= 0x100000001b3ull;
    };
    if (!context.empty()) {
        for (const char c : context) add(static_cast<unsigned char>(c));
        add(0x04);
    }
    for (const char c : text) add(static_cast<unsigned char>(c));
    return h;
}

struct TextKey {
    std::string_view context;
    std::string_view text;
    std::uint64_t hash = text_key_hash({}, {});

    constexpr TextKey() = default;
    template <std::size_t N>
    consteval TextKey(const char (&english)[N]) : text(english, N - 1), hash(text_key_hash({}, text)) {}

    template <std::size_t C, std::size_t N>
    consteval TextKey(const char (&context_name)[C], const char (&english)[N])
        : context(context_name, C - 1), text(english, N - 1), hash(text_key_hash(context, text)) {}
};

// A text held in a table and worded later: text_key("Copy").
consteval TextKey text_key(TextKey key) { return key; }
// The same with a context: text_keyc("columns", "Accessed").
template <std::size_t C, std::size_t N>
consteval TextKey text_keyc(const char (&context)[C], const char (&english)[N]) {
    return TextKey(context, english);
}

}  // namespace varnwick
