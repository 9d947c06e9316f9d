#pragma once
// Interned immutable texts: equal texts (type texts of entries, above all)
// are stored once for the life of the process and shared by reference.
#include <memory>
#include <string>
#include <string_view>

namespace varnwick {

using SharedText = std::shared_ptr<const std::string>;

// The process-wide shared copy of `text`. Thread-safe; entries are never removed.
SharedText shared_text(std::string_view text);

}  // namespace varnwick
