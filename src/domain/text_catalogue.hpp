#pragma once
// The compiled catalogues, one per language: the build turns po/<language>.po
// into tables sorted by key hash (build/generated/text_catalogues.cpp), so no
// file is read and no system locale is asked while the program runs.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "domain/text_key.hpp"

namespace varnwick {

enum class Language : std::uint8_t;

struct CatalogueEntry {
    std::uint64_t hash;  // text_key_hash(context, key)
    std::string_view context;
    std::string_view key;
    std::uint32_t first_form;  // into Catalogue::forms
    std::uint32_t form_count;  // 1, or the plural forms of the language
};

struct Catalogue {
    std::span<const CatalogueEntry> entries;  // sorted by hash
    std::span<const std::string_view> forms;
    // The language's Plural-Forms rule: which form a count takes.
    unsigned (*plural_form)(std::uint64_t n);
};

// Generated from the .po files.
const Catalogue& catalogue_of(Language language);

const CatalogueEntry* find_catalogue_entry(const Catalogue& catalogue, std::string_view context, std::string_view key,
                                           std::uint64_t hash);

// The language's text of a key, or the key itself (English) when the
// catalogue lacks it.
std::string_view catalogue_text(Language language, const TextKey& key);
std::string_view catalogue_text(Language language, std::string_view context, std::string_view key);

// The plural form for `n` of the entry keyed by its singular English text,
// or nothing when the catalogue lacks it.
std::optional<std::string_view> catalogue_plural(Language language, std::string_view context, std::string_view one,
                                                 std::uint64_t n);

}  // namespace varnwick
