/*
 * Keeps one shared copy of each distinct text in a mutex-guarded table, so repeated requests
 * return the same pointer.
 */
#include "domain/shared_text.hpp"

#include <mutex>
#include <unordered_map>

namespace varnwick {
namespace {

// The transparent hash, with std::equal_to<>, lets find take a string_view without building a
// std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Table {
    std::mutex lock;
    std::unordered_map<std::string, SharedText, TextHash, std::equal_to<>> texts;
};

Table& table() {
    // Never destroyed: entries made on worker threads may outlive static teardown.
    static Table* t = new Table;
    return *t;
}

}  // namespace

SharedText shared_text(std::string_view text) {
    Table& t = table();
    // Held across lookup and insertion, so two threads cannot both add the same text.
    std::lock_guard guard(t.lock);
    if (auto it = t.texts.find(text); it != t.texts.end()) return it->second;
    auto copy = std::make_shared<const std::string>(text);
    t.texts.emplace(std::string(text), copy);
    return copy;
}

}  // namespace varnwick
