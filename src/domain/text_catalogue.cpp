/*
 * Finds a text by its hash in the language's sorted table and returns a view of the translated
 * form. On a miss the single-text lookups return the key they were given, so that view lives no
 * longer than the caller's text, while the plural lookup returns nothing and leaves the wording to
 * its caller.
 */
#include "domain/text_catalogue.hpp"

#include <algorithm>

#include "domain/language.hpp"

namespace varnwick {

const CatalogueEntry* find_catalogue_entry(const Catalogue& catalogue, std::string_view context, std::string_view key,
                                           std::uint64_t hash) {
    const auto entries = catalogue.entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), hash,
                               [](const CatalogueEntry& e, std::uint64_t h) { return e.hash < h; });
    // Different keys can share a hash, so every entry of the equal run is compared by key and
    // context before one is accepted.
    for (; it != entries.end() && it->hash == hash; ++it) {
        if (it->key == key && it->context == context) return &*it;
    }
    return nullptr;
}

std::string_view catalogue_text(Language language, const TextKey& key) {
    const Catalogue& catalogue = catalogue_of(language);
    const CatalogueEntry* entry = find_catalogue_entry(catalogue, key.context, key.text, key.hash);
    return entry ? catalogue.forms[entry->first_form] : key.text;
}

std::string_view catalogue_text(Language language, std::string_view context, std::string_view key) {
    const Catalogue& catalogue = catalogue_of(language);
    const CatalogueEntry* entry = find_catalogue_entry(catalogue, context, key, text_key_hash(context, key));
    return entry ? catalogue.forms[entry->first_form] : key;
}

std::optional<std::string_view> catalogue_plural(Language language, std::string_view context, std::string_view one,
                                                 std::uint64_t n) {
    const Catalogue& catalogue = catalogue_of(language);
    const CatalogueEntry* entry = find_catalogue_entry(catalogue, context, one, text_key_hash(context, one));
    if (!entry) return std::nullopt;
    // The clamp keeps the index inside the entry's own forms: with a form_count of 1, a rule that
    // answers 2 still gives form 0.
    const unsigned form = std::min<unsigned>(catalogue.plural_form(n), entry->form_count - 1);
    return catalogue.forms[entry->first_form + form];
}

}  // namespace varnwick
