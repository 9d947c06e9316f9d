#include "infra/ultimate/drive_checks.hpp"

#include <fmt/format.h>

#include <set>

#include "domain/unicode_text.hpp"
#include "infra/ultimate/drive_access.hpp"

namespace varnwick {
namespace {

bool names_a_d64(std::string_view name) {
    return name.size() >= 4 && ascii_equal_ignore_case(name.substr(name.size() - 4), ".d64");
}

// A partition whose folder, or any folder above it, may be the image file.
std::optional<std::string> check_partitions(const std::vector<std::string>& partitions,
                                            const std::vector<std::string>& image, const std::string& drive) {
    for (const auto& text : partitions) {
        auto path = mounted_split_device_path(text);
        if (!path) return path.error();
        if (!path->absolute) {
            return fmt::format("The Ultimate reported an ambiguous IEC partition path for {}.", drive);
        }
        std::vector<std::string> leading;
        for (const auto& component : path->components) {
            leading.push_back(component);
            if (mounted_matches_validated_image(image, leading, true)) {
                return std::string(
                    "An Ultimate IEC partition references this disk image. Release that partition before copying "
                    "into it.");
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ultimate_check_image_unused(UltimateClient& client, std::string_view image_path) {
    auto image = mounted_split_device_path(image_path);
    if (!image) return image.error();
    if (!image->absolute || image->components.empty() || !names_a_d64(image->components.back())) {
        return std::string("Select a D64 by its absolute path on the Ultimate.");
    }
    auto drives = ultimate_drive_access()->read_drives(client);
    if (!drives) return drives.error();

    std::set<std::string> seen;
    bool floppy_seen = false;
    for (const auto& element : *drives) {
        if (element.empty()) return std::string("The Ultimate returned an empty drive status.");
        for (const auto& [name, report] : element) {
            const std::string lower = ascii_lower(name);
            if (!seen.insert(lower).second) {
                return fmt::format("The Ultimate returned conflicting status entries for {}.", name);
            }
            const bool floppy = lower == "a" || lower == "b";
            const bool reports_image = report.image_file || report.image_path;
            if (!floppy && !reports_image) {
                if (!report.partitions) {
                    if (lower == "printer emulation" || lower == "printer") continue;
                    return fmt::format("The Ultimate did not report usable image or partition status for {}.", name);
                }
            } else {
                if (auto refused = mounted_check_drive_image(report, image->components, name)) return refused;
                floppy_seen = true;
            }
            if (report.partitions) {
                if (auto refused = check_partitions(*report.partitions, image->components, name)) return refused;
            }
        }
    }
    if (!floppy_seen) return std::string("The Ultimate did not report any floppy drive image status.");
    return std::nullopt;
}

}  // namespace varnwick
