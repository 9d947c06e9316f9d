#include "domain/message.hpp"

#include <fmt/args.h>

#include "domain/text_catalogue.hpp"

namespace varnwick {

Message Message::outside(std::string words) {
    Message m;
    message_detail::Part& p = m.parts_.emplace_back();
    p.outside = true;
    p.words = std::move(words);
    return m;
}

Message& Message::operator+=(Message next) {
    if (parts_.empty()) {
        parts_ = std::move(next.parts_);
    } else {
        for (message_detail::Part& p : next.parts_) parts_.push_back(std::move(p));
    }
    return *this;
}

namespace {

std::string format_part(std::string_view pattern, const std::vector<message_detail::Arg>& args, Language language) {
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
    return fmt::vformat(pattern, store);
}

}  // namespace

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
            if (p.count != 1) english = p.plural_other.text;
            pattern = catalogue_plural(language, p.key.context, p.key.text, p.count).value_or(english);
        } else {
            pattern = catalogue_text(language, p.key);
        }
        if (p.args.empty() && pattern.find_first_of("{}") == std::string_view::npos) {
            out += pattern;
            continue;
        }
        try {
            out += format_part(pattern, p.args, language);
        } catch (const fmt::format_error&) {
            // A translation that does not fit its values (the catalogue check
            // keeps them alike): the English pattern was checked when compiled.
            out += format_part(english, p.args, language);
        }
    }
    return out;
}

}  // namespace varnwick
