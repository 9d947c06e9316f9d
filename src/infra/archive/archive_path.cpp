#include "infra/archive/archive_path.hpp"

#include "domain/file_name_check.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

std::string archive_name_extension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return ascii_lower(name.substr(dot + 1));
}

std::optional<std::string> archive_normalize_member_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (check_file_name(part)) return std::nullopt;
        if (!out.empty()) out.push_back('/');
        out.append(part);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace varnwick
