#include "app/app_utils.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace varnwick {
namespace {

using Numbers = std::vector<std::uint64_t>;

TEST(NumberList, AcceptsUnsignedDecimalsOnly) {
    struct Case {
        const char* text;
        std::optional<Numbers> expected;
    };
    const Case cases[] = {
        {"120,80,60", Numbers{120, 80, 60}},
        {"120,+80", Numbers{120, 80}},
        {"0", Numbers{0}},
        {"18446744073709551615", Numbers{18446744073709551615ull}},
        {"120,80,,60", std::nullopt},
        {"", std::nullopt},
        {"120,", std::nullopt},
        {",120", std::nullopt},
        {"+", std::nullopt},
        {"-5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"++5", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_number_list(c.text), c.expected) << '"' << c.text << '"';
}

double degrees_of(ImVec2 p, ImVec2 centre) {
    double a = std::atan2(-(p.y - centre.y), p.x - centre.x) * 180.0 / std::numbers::pi;
    return a < 0 ? a + 360.0 : a;
}

TEST(IconStrokes, ArcLeavesAGapOf72Degrees) {
    const ImVec2 min(10, 10), max(30, 30), centre(20, 20);
    auto pts = arc_points(min, max, 20.0f, 20, 0, 20);
    ASSERT_EQ(pts.size(), 21u);
    EXPECT_NEAR(degrees_of(pts.front(), centre), 63.0, 1e-3);
    EXPECT_NEAR(degrees_of(pts.back(), centre), 351.0, 1e-3);
    // Counter-clockwise on screen: the second point lies further round.
    EXPECT_GT(degrees_of(pts[1], centre), 63.0);
    for (auto p : pts) EXPECT_NEAR(std::hypot(p.x - 20, p.y - 20), 6.0, 1e-4);
    EXPECT_TRUE(arc_points(min, max, 20.0f, 20, 5, 4).empty());
}

TEST(IconStrokes, HalfCircleRunsTopToBottomOnTheRight) {
    auto pts = half_circle_points(ImVec2(0, 0), ImVec2(100, 100), 100.0f, 0, 12);
    ASSERT_EQ(pts.size(), 13u);
    EXPECT_NEAR(pts[0].x, 50.0f, 1e-3);
    EXPECT_NEAR(pts[0].y, 14.0f, 1e-3);
    EXPECT_NEAR(pts[6].x, 86.0f, 1e-3);
    EXPECT_NEAR(pts[6].y, 50.0f, 1e-3);
    EXPECT_NEAR(pts[12].y, 86.0f, 1e-3);
}

TEST(HexPairs, HighNibbleFirst) {
    EXPECT_EQ(hex_pairs_to_bytes("A900ff"), (std::vector<std::uint8_t>{0xA9, 0x00, 0xFF}));
    EXPECT_EQ(hex_pairs_to_bytes("0f"), (std::vector<std::uint8_t>{0x0F}));
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

using Paths = std::vector<std::string>;

TEST(DuplicateOrder, GroupsByTheirFirstFileIgnoringCase) {
    std::vector<Paths> groups = {{"C:\\b\\x.jpg", "C:\\z.jpg"}, {"C:\\A\\y.jpg"}, {"c:\\a\\Y.JPG", "D:\\q.jpg"}};
    order_duplicate_groups(groups);
    EXPECT_EQ(groups[0], Paths{"C:\\A\\y.jpg"});  // equal keys keep their order
    EXPECT_EQ(groups[1], (Paths{"c:\\a\\Y.JPG", "D:\\q.jpg"}));
    EXPECT_EQ(groups[2].front(), "C:\\b\\x.jpg");
}

TEST(DuplicateOrder, FoundFilesByTextThenPath) {
    Paths files = {"/b/Photo.jpg", "/a/z.jpg", "/B/photo.jpg", "/a/Z.jpg"};
    order_found_files(files);
    // Equal texts: the paths decide, byte by byte per component.
    EXPECT_EQ(files, (Paths{"/a/Z.jpg", "/a/z.jpg", "/B/photo.jpg", "/b/Photo.jpg"}));
}

TEST(DuplicateOrder, FilesLeftOutByNameIgnoreCase) {
    EXPECT_EQ(files_left_out_by_name({"/p/Thumbs.db", "/p/a.jpg", "/p/ФОТО.jpg", "/p/desktop.ini"},
                                     {"thumbs.db", "фото.JPG", "Desktop.INI"}),
              Paths{"/p/a.jpg"});
}

TEST(DistinctPaths, KeepsTheFirstOfEqualPaths) {
    EXPECT_EQ(distinct_paths({"a", "b", "a", "c"}), (Paths{"a", "b", "c"}));
    EXPECT_EQ(distinct_paths({"/x/y", "/x/y/", "/x/Y"}), (Paths{"/x/y", "/x/Y"}));
}

}  // namespace
}  // namespace varnwick
