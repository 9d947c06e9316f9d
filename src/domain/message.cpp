/*
 * Holds a message as a list of parts and turns them into words only when a language is given.
 * Joining appends parts, and comparison looks at keys and values, so neither needs the catalogue.
 * word() walks the parts in order: outside text is copied through, anything else is looked up and,
 * where needed, filled by format_part. A message held as an argument sends format_part back into
 * word() with the same language, so nested messages are worded from the inside out.
 */
#include "domain/message.hpp"

#include <fmt/args.h>

#include "domain/text_catalogue.hpp"
#include "domain/text_format.hpp"

namespace varnwick {

Message::Message(const Message&) = default;
Message& Message::operator=(const Message&) = default;
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(Message&&) noexcept = default;
Message::~Message() = default;

Message Message::outside(std::string words) {
    Message m;
    // Empty words add no part, so the result is empty() and appending it to another message
    // changes nothing.
    if (words.empty()) return m;
    message_detail::Part& p = m.parts_.emplace_back();
    p.outside = true;
    p.words = std::move(words);
    return m;
}

// The argument is taken by value, so its parts can be moved out even when a message is appended to
// itself.
Message& Message::operator+=(Message next) {
    if (parts_.empty()) {
        parts_ = std::move(next.parts_);
    } else {
        for (message_detail::Part& p : next.parts_) parts_.push_back(std::move(p));
    }
    return *this;
}

namespace {

bool same_key(const TextKey& a, const TextKey& b) { return a.context == b.context && a.text == b.text; }

bool same_arg(const message_detail::Arg& a, const message_detail::Arg& b) {
    // The held type counts too: a signed 1 and an unsigned 1 are different arguments.
    if (a.index() != b.index()) return false;
    if (const auto* nested = std::get_if<std::shared_ptr<const Message>>(&a)) {
        const auto& other = std::get<std::shared_ptr<const Message>>(b);
        // Comparing the variants directly would compare addresses. Two null pointers are equal,
        // one null is not, and two set pointers compare the messages they hold, to any depth.
        if (!*nested || !other) return !*nested && !other;
        return **nested == *other;
    }
    return a == b;
}

bool same_part(const message_detail::Part& a, const message_detail::Part& b) {
    if (a.outside != b.outside) return false;
    if (a.outside) return a.words == b.words;
    if (!same_key(a.key, b.key) || a.counted != b.counted || a.args.size() != b.args.size()) return false;
    if (a.counted && (a.count != b.count || !same_key(a.plural_other, b.plural_other))) return false;
    for (std::size_t i = 0; i < a.args.size(); ++i) {
        if (!same_arg(a.args[i], b.args[i])) return false;
    }
    return true;
}

// The catalogue's pattern with the part's values; the English pattern (checked
// when the program was compiled) should a translation not fit them.
std::string format_part(std::string_view pattern, std::string_view english, const std::vector<message_detail::Arg>& args,
                        Language language) {
    fmt::dynamic_format_arg_store<fmt::format_context> store;
    store.reserve(args.size(), 0);
    for (const message_detail::Arg& arg : args) {
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::shared_ptr<const Message>>) {
                    store.push_back(v ? word(language, *v) : std::string());
                } else {
                    store.push_back(v);
                }
            },
            arg);
    }
    return text_format::format_args(pattern, english, store);
}

}  // namespace

bool operator==(const Message& a, const Message& b) {
    if (a.parts_.size() != b.parts_.size()) return false;
    for (std::size_t i = 0; i < a.parts_.size(); ++i) {
        if (!same_part(a.parts_[i], b.parts_[i])) return false;
    }
    return true;
}

std::string word(Language language, const Message& message) {
    std::string out;
    for (const message_detail::Part& p : message.parts_) {
        if (p.outside) {
            out += p.words;
            continue;
        }
        std::string_view english = p.key.text;
        std::string_view pattern;
        if (p.counted) {
            // English uses the singular for 1 alone, so 0 takes the plural. This text is also the
            // fallback when the catalogue has no plural form.
            if (p.count != 1) english = p.plural_other.text;
            pattern = catalogue_plural(language, p.key.context, p.key.text, p.count).value_or(english);
        } else {
            pattern = catalogue_text(language, p.key);
        }
        // A brace sends even a pattern without arguments through the formatter, because an escaped
        // "{{" still has to be reduced.
        if (p.args.empty() && pattern.find_first_of("{}") == std::string_view::npos) {
            out += pattern;
            continue;
        }
        out += format_part(pattern, english, p.args, language);
    }
    return out;
}

}  // namespace varnwick
