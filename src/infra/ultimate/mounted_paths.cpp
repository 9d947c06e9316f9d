/*
 * Decides whether the image file and folder that a drive reports may name a disk image known by
 * its path components. mounted_check_drive_image handles one drive: it cuts both texts into
 * components with mounted_split_device_path, then tries several ways of combining them against the
 * image through mounted_matches_validated_image, which compares single names with
 * mounted_names_may_match. Doubt leads to refusal: an unreadable report and a possible match both
 * come back as a message. The functions share no state.
 */
#include "infra/ultimate/mounted_paths.hpp"

#include <fmt/format.h>

#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// U+0000–U+001F and U+007F–U+009F; the latter arrive as UTF-8 "\xC2\x80"–"\xC2\x9F".
bool has_unusable_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Wildcards are refused along with control characters, because "*" or "?" could stand for
        // several files.
        if (c < 0x20 || c == 0x7F || c == '*' || c == '?') return true;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

struct StemAndExtension {
    std::string_view stem, extension;
};

// Cuts at the last dot: "A.B.D64" gives "A.B" and "D64", and a name without a dot gets an empty
// extension. Both parts are views into the name and must not outlive its text.
StemAndExtension split_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Needs at least one digit, and nothing else, after the last tilde: "GALAXY~1" passes, "GALAXY~"
// and "GALAXY~1A" do not.
bool is_short_alias(std::string_view stem) {
    const std::size_t tilde = stem.rfind('~');
    if (tilde == std::string_view::npos || tilde + 1 == stem.size()) return false;
    for (char c : stem.substr(tilde + 1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::vector<std::string> joined(const std::vector<std::string>& folder, const std::vector<std::string>& tail) {
    std::vector<std::string> all = folder;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

}  // namespace

Result<DevicePath, Message> mounted_split_device_path(std::string_view text) {
    if (has_unusable_character(text)) {
        return msg("The Ultimate reported a path that cannot identify a single file.");
    }
    DevicePath path;
    path.absolute = !text.empty() && (text.front() == '/' || text.front() == '\\');
    std::size_t start = 0;
    // The last part ends at text.size(), which sets start one past it and ends the loop. Empty
    // text makes one pass with an empty part and yields no components.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // "games/../a.d64" leaves just "a.d64", but "../a.d64" has nothing to drop and is
            // refused, since its folder cannot be known.
            if (path.components.empty()) return msg("The Ultimate reported an ambiguous parent path.");
            path.components.pop_back();
            continue;
        }
        // "A.D64. " becomes "A.D64". A part made only of dots and blanks, such as "...", would
        // vanish entirely, so it is an error instead of being skipped like ".".
        const std::size_t last = part.find_last_not_of(". ");
        if (last == std::string_view::npos) return msg("The Ultimate reported an empty path component.");
        path.components.emplace_back(part.substr(0, last + 1));
    }
    return path;
}

bool mounted_names_may_match(std::string_view a, std::string_view b) {
    if (ascii_equal_ignore_case(a, b)) return true;
    const StemAndExtension x = split_extension(a), y = split_extension(b);
    // An alias does not reveal the long name, so the stems are not compared: "GALAXY~1.D64" may
    // match "other.d64", but not "other.d81".
    if (!is_short_alias(x.stem) && !is_short_alias(y.stem)) return false;
    return ascii_equal_ignore_case(x.extension.substr(0, 3), y.extension.substr(0, 3));
}

bool mounted_matches_validated_image(const std::vector<std::string>& image, const std::vector<std::string>& candidate,
                                     bool candidate_absolute) {
    if (candidate.empty() || image.empty()) return false;
    if (!mounted_names_may_match(candidate.back(), image.back())) return false;
    // The start of a relative path is unknown, so a matching last name is enough: "a.d64" may be
    // the image Usb0, games, a.d64.
    if (!candidate_absolute || candidate.size() == 1 || image.size() == 1) return true;
    // Different volumes cannot be told apart from the same volume under
    // another name, so they may hold the image.
    if (candidate.front() != image.front()) return true;
    if (candidate.size() != image.size()) return false;
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (!mounted_names_may_match(candidate[i], image[i])) return false;
    }
    return true;
}

std::optional<Message> mounted_check_drive_image(const DriveImageReport& report,
                                                     const std::vector<std::string>& image, std::string_view drive) {
    if (!report.image_file) {
        return msg("The Ultimate did not identify the mounted image in drive {}.", drive);
    }
    if (report.image_file->empty()) {
        // Only an empty file together with a reported, empty path counts as a free drive. A
        // missing path leaves the state unknown and is refused.
        if (report.image_path && report.image_path->empty()) return std::nullopt;
        return msg("The Ultimate did not report a complete mounted filename for drive {}.", drive);
    }
    auto file = mounted_split_device_path(*report.image_file);
    if (!file) return file.error();
    // A file text of "/" splits into no components, and the back() calls below need at least one.
    if (file->components.empty()) {
        return msg("The Ultimate reported an ambiguous filename for drive {}.", drive);
    }
    auto folder = mounted_split_device_path(report.image_path.value_or(std::string()));
    if (!folder) return folder.error();

    bool may_use = file->absolute && mounted_matches_validated_image(image, file->components, true);
    // The folder text may already end in the file name, as "/Usb0/a.d64" with file "a.d64", so it
    // is also tried as the full path.
    if (!may_use && !folder->components.empty() && folder->components.back() == file->components.back()) {
        may_use = mounted_matches_validated_image(image, folder->components, folder->absolute);
    }
    if (!may_use && !file->absolute) {
        may_use =
            mounted_matches_validated_image(image, joined(folder->components, file->components), folder->absolute);
    }
    // An absolute file text may not hold the real folder, so its last name is also tried inside
    // the reported folder.
    if (!may_use && file->absolute && !folder->components.empty()) {
        may_use = mounted_matches_validated_image(image, joined(folder->components, {file->components.back()}),
                                                  folder->absolute);
    }
    if (!may_use) return std::nullopt;
    return msg(
        "The image is mounted in Ultimate drive {}, or its reported path may refer to the same file. Eject it "
        "before copying into it.",
        drive);
}

}  // namespace varnwick
