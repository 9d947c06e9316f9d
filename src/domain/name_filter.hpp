#pragma once
// Two small pattern languages over file names: the filter of a panel's filter
// box (which entries are shown) and the selection mask "*.jpg;*.png" (which
// entries get selected). Problems come back as texts in the interface language.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "domain/file_entry.hpp"
#include "domain/message.hpp"

namespace re2 {
class RE2;
}

namespace varnwick {

enum class NameFilterKind : std::uint8_t { None = 0, Text = 1, Regex = 2, Invalid = 3 };

struct NameFilter {
    NameFilterKind kind = NameFilterKind::None;
    bool case_sensitive = false;              // Text
    std::string needle;                       // Text: lower case unless case-sensitive
    std::shared_ptr<const re2::RE2> pattern;  // Regex
};

struct NameFilterResult {
    NameFilter filter;
    std::optional<Message> error;
};

NameFilterResult name_filter_new(std::string_view text, bool regex, bool case_sensitive);
bool name_filter_matches(const NameFilter& filter, const FileEntry& entry);

// The user text for a pattern that did not compile.
Message regex_error_text(const re2::RE2& failed);

// A compiled selection mask; it must match a whole name.
struct SelectionMask {
    std::shared_ptr<const re2::RE2> pattern;
    bool matches(std::string_view file_name) const;
};

// The mask or its error text.
std::variant<SelectionMask, Message> selection_mask_parse(std::string_view mask);

}  // namespace varnwick
