#pragma once
// A text for the user before it is worded: the catalogue key of each of its
// sentences and the values that fill them. The layers below the interface
// return these instead of sentences; the interface words them in the language
// of the moment, so a text made by a worker reads right even when the
// language changes before it is shown.
//
//   msg("Cannot open “{}”", name)            one sentence with a value
//   msgn(n, "{} file", "{} files", n)        a plural, by the language's rule
//   msg("Copy failed: {}", error.message)    a message inside another
//   Message::outside(reply)                  a server's or library's own words
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "domain/text_key.hpp"

namespace varnwick {

enum class Language : std::uint8_t;
class Message;

namespace message_detail {

// What fills a placeholder: values keep their type so that the catalogue's
// pattern may format them ("{:.1f}"); a message inside another is worded first.
using Arg = std::variant<std::string, std::int64_t, std::uint64_t, double, std::shared_ptr<const Message>>;

template <class T>
inline constexpr bool is_message_v = std::is_same_v<std::remove_cvref_t<T>, Message>;

// The type the English pattern is checked against when the program is
// compiled: a message reads as a text.
template <class T>
using checked_t = std::conditional_t<is_message_v<T>, std::string_view, T>;

template <class T>
Arg make_arg(T&& value);

struct Part {
    TextKey key;          // the English pattern (singular for a plural)
    TextKey plural_other; // the English plural pattern, when `counted`
    std::uint64_t count = 0;
    bool counted = false;
    bool outside = false;  // `words` is shown as it is
    std::string words;
    std::vector<Arg> args;
};

}  // namespace message_detail

class Message {
public:
    Message() = default;
    // Copies, moves and the end are compiled once, with the rest of the message code.
    Message(const Message&);
    Message& operator=(const Message&);
    Message(Message&&) noexcept;
    Message& operator=(Message&&) noexcept;
    ~Message();

    // Words that are not ours (a server's reply, a library's error text, a
    // file name): shown as they are in every language.
    static Message outside(std::string words);

    bool empty() const { return parts_.empty(); }

    // Sentences follow one another: "Copy failed." + " 3 files were copied."
    Message& operator+=(Message next);
    friend Message operator+(Message a, Message b) { return a += std::move(b); }

    // The same message in a language (the interface calls this for the
    // language of the moment).
    friend std::string word(Language language, const Message& message);

    // For tests and logs that compare what was said, not how.
    const std::vector<message_detail::Part>& parts() const { return parts_; }

    // The same keys with the same values (so the same words in every language).
    friend bool operator==(const Message& a, const Message& b);

    template <class... Args>
    static Message make(TextKey key, Args&&... args) {
        Message m;
        message_detail::Part& p = m.parts_.emplace_back();
        p.key = key;
        p.args.reserve(sizeof...(Args));
        (p.args.push_back(message_detail::make_arg(std::forward<Args>(args))), ...);
        return m;
    }

    template <class... Args>
    static Message make_counted(std::uint64_t n, TextKey one, TextKey other, Args&&... args) {
        Message m = make(one, std::forward<Args>(args)...);
        message_detail::Part& p = m.parts_.back();
        p.plural_other = other;
        p.count = n;
        p.counted = true;
        return m;
    }

private:
    std::vector<message_detail::Part> parts_;
};

std::string word(Language language, const Message& message);

namespace message_detail {

template <class T>
Arg make_arg(T&& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, Message>) {
        return std::make_shared<const Message>(std::forward<T>(value));
    } else if constexpr (std::is_same_v<V, bool>) {
        return std::string(value ? "true" : "false");
    } else if constexpr (std::is_same_v<V, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_integral_v<V>) {
        return static_cast<std::uint64_t>(value);
    } else if constexpr (std::is_floating_point_v<V>) {
        return static_cast<double>(value);
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        return std::string(std::string_view(value));
    } else {
        // Anything else fmt can format (an enum with format_as, a path):
        // its text now.
        return fmt::format("{}", value);
    }
}

// The literal of a checked pattern.
inline TextKey key_of(std::string_view context, fmt::string_view pattern) {
    TextKey key;
    key.context = context;
    key.text = std::string_view(pattern.data(), pattern.size());
    key.hash = text_key_hash(context, key.text);
    return key;
}

}  // namespace message_detail

// msg("{} files copied", n): the English pattern is checked against the
// values when the program is compiled.
template <class... Args>
Message msg(fmt::format_string<message_detail::checked_t<Args>...> key, Args&&... args) {
    return Message::make(message_detail::key_of({}, key), std::forward<Args>(args)...);
}

// msgc("context", "Accessed"): one English text that reads two ways elsewhere.
template <class... Args>
Message msgc(std::string_view context, fmt::format_string<message_detail::checked_t<Args>...> key, Args&&... args) {
    return Message::make(message_detail::key_of(context, key), std::forward<Args>(args)...);
}

// msgn(n, "{} file", "{} files", n): the plural form of the language for n.
template <class... Args>
Message msgn(std::uint64_t n, fmt::format_string<message_detail::checked_t<Args>...> one,
             fmt::format_string<message_detail::checked_t<Args>...> other, Args&&... args) {
    return Message::make_counted(n, message_detail::key_of({}, one), message_detail::key_of({}, other),
                                 std::forward<Args>(args)...);
}

template <class... Args>
Message msgnc(std::string_view context, std::uint64_t n, fmt::format_string<message_detail::checked_t<Args>...> one,
              fmt::format_string<message_detail::checked_t<Args>...> other, Args&&... args) {
    return Message::make_counted(n, message_detail::key_of(context, one), message_detail::key_of(context, other),
                                 std::forward<Args>(args)...);
}

// A text held in a table (text_key("Copy")) as a message.
inline Message msg_of(const TextKey& key) { return Message::make(key); }

}  // namespace varnwick
