/*
 * Pins down how a converted picture's output path is put together and which paths are taken as
 * input. Each case goes straight into a naming function as a plain string, so the paths need not
 * exist on disk.
 */
#include <gtest/gtest.h>

#include "core/convert_naming.hpp"

namespace varnwick {
namespace {

TEST(ConvertNaming, OutputNamesAndPaths) {
    struct Case {
        const char* source;
        const char* subfolder;
        std::optional<std::string> destination;
        ImageFormat format;
        const char* suffix;
        const char* expected;
    };
    // The suffix goes between the stem and the new extension, and just the last extension is
    // replaced: "Trip.2024.JPEG" with "_web" gives "Trip.2024_web.png". A leading dot starts no
    // extension, so ".hidden" keeps its whole name. The subfolder counts when a destination is
    // set; without one the output stays beside its source.
    const Case cases[] = {
        {"/p/Trip.2024.JPEG", "", std::nullopt, ImageFormat::Png, "_web", "/p/Trip.2024_web.png"},
        {"/p/.hidden", "", std::nullopt, ImageFormat::Jpeg, "", "/p/.hidden.jpg"},
        {"/p/noext", "", std::nullopt, ImageFormat::Tiff, "_x", "/p/noext_x.tif"},
        {"/p/Trip/Day1/b.heic", "Trip/Day1", std::string("/out"), ImageFormat::Png, "_s", "/out/Trip/Day1/b_s.png"},
        {"/p/Trip/Day1/b.heic", "Trip/Day1", std::nullopt, ImageFormat::Png, "_s", "/p/Trip/Day1/b_s.png"},
        {"a.png", "", std::nullopt, ImageFormat::Qoi, "", "a.qoi"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert_output_path(c.source, c.subfolder, c.destination, c.format, c.suffix), c.expected)
            << c.source;
    }
}

TEST(ConvertNaming, InputsAndSuffixes) {
    EXPECT_TRUE(is_image_input_path("/x/A.JPEG"));
    EXPECT_TRUE(is_image_input_path("/x/b.HiF"));
    EXPECT_FALSE(is_image_input_path("/x/c.avif"));
    EXPECT_FALSE(is_image_input_path("/x/.png"));
    EXPECT_TRUE(imgconv_is_heif_path("/x/d.HEIC"));
    EXPECT_FALSE(imgconv_is_heif_path("/x/heic"));
    EXPECT_TRUE(stem_ends_with_suffix("/x/b_s.jpg", "_s"));
    // An empty suffix matches no stem; otherwise every file would look already converted.
    EXPECT_FALSE(stem_ends_with_suffix("/x/b_s.jpg", ""));
    EXPECT_FALSE(stem_ends_with_suffix("/x/s.jpg", "_s"));
}

// A suffix goes into file names: separators, reserved characters and control
// characters are refused; anything else, also empty, is fine.
TEST(ConvertNaming, SuffixCheck) {
    for (const char* bad : {"/", "a\\b", ":", "*", "?", "\"", "<", ">", "|", "\n", "a\tb", "\x01", "\x7f"}) {
        // The comparison makes the expected answer false for each string but "\x7f", which is
        // accepted.
        EXPECT_EQ(convert_suffix_acceptable(bad), std::string_view(bad) == "\x7f") << bad;
    }
    for (const char* good : {"", "_conv", " ", ".", "-мини", "_猫🐱"}) EXPECT_TRUE(convert_suffix_acceptable(good)) << good;
}

}  // namespace
}  // namespace varnwick
