#include "app/app_utils.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/job.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

std::optional<std::vector<std::uint64_t>> parse_number_list(std::string_view text) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        std::string_view piece =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        if (piece.empty()) return std::nullopt;
        std::uint64_t value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
        out.push_back(value);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::vector<ImVec2> arc_points(ImVec2 min, ImVec2 max, float size, int n, int first, int last) {
    std::vector<ImVec2> pts;
    if (last < first || n == 0) return pts;
    const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
    const float r = 0.3f * size;
    const double pi = std::numbers::pi;
    for (int i = first; i <= last; ++i) {
        const double a = i * 1.6 * pi / n + 0.35 * pi;
        pts.emplace_back(cx + static_cast<float>(std::cos(a)) * r, cy - static_cast<float>(std::sin(a)) * r);
    }
    return pts;
}

std::vector<ImVec2> half_circle_points(ImVec2 min, ImVec2 max, float size, int first, int last) {
    std::vector<ImVec2> pts;
    const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
    const float r = 0.36f * size;
    for (int i = first; i <= last; ++i) {
        const double a = (i / 12.0 - 0.5) * std::numbers::pi;
        pts.emplace_back(cx + static_cast<float>(std::cos(a)) * r, cy + static_cast<float>(std::sin(a)) * r);
    }
    return pts;
}

std::vector<std::uint8_t> hex_pairs_to_bytes(std::string_view hex) {
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        return static_cast<std::uint8_t>(c - 'A' + 10);
    };
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

namespace {

std::string sort_text(const std::string& path) { return full_lower(to_valid_utf8(path)); }

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool names_equal_ignore_case(std::string_view a, std::string_view b) {
    if (is_ascii(a) && is_ascii(b)) return ascii_equal_ignore_case(a, b);
    return full_lower(to_valid_utf8(a)) == full_lower(to_valid_utf8(b));
}

}  // namespace

void order_duplicate_groups(std::vector<std::vector<std::string>>& groups) {
    std::vector<std::pair<std::string, std::vector<std::string>>> keyed;
    keyed.reserve(groups.size());
    for (auto& g : groups) keyed.emplace_back(g.empty() ? std::string() : sort_text(g.front()), std::move(g));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    groups.clear();
    for (auto& k : keyed) groups.push_back(std::move(k.second));
}

void order_found_files(std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(paths.size());
    for (auto& p : paths) keyed.emplace_back(sort_text(p), std::move(p));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return job_path_less(a.second, b.second);
    });
    paths.clear();
    for (auto& k : keyed) paths.push_back(std::move(k.second));
}

std::vector<std::string> files_left_out_by_name(const std::vector<std::string>& paths,
                                                const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        const std::string_view name = path_file_name(p).value_or(std::string_view(p));
        const bool listed = std::any_of(names.begin(), names.end(),
                                        [&](const std::string& n) { return names_equal_ignore_case(name, n); });
        if (!listed) out.push_back(p);
    }
    return out;
}

std::vector<std::string> distinct_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths)
        if (std::none_of(out.begin(), out.end(), [&](const std::string& q) { return paths_equal(p, q); }))
            out.push_back(p);
    return out;
}

}  // namespace varnwick
