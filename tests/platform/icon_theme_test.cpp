/*
 * Builds small icon themes, pictures and mime rules in scratch folders or in memory, then checks
 * what the icon code answers for them. The theme tests write index files and icons to disk, load
 * them and compare the chosen paths. The mime tests go first by file name, then by content. The
 * picture tests decode PNG, SVG and ICO data to square RGBA images and look at single pixels, with
 * damaged input expected to fail. One tiny PNG serves throughout, so a change to its size or
 * colours affects several tests.
 */
#include "platform/icon_theme.hpp"
#include "support/scratch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace varnwick {
namespace {

namespace fs = std::filesystem;

// A 2 × 1 PNG: one opaque red pixel, one half-transparent blue one.
const std::vector<std::uint8_t> kTinyPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00,
    0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03,
    0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Gives a test a scratch folder it can fill by relative path. Parent folders are made on demand,
// so a whole theme can be written without setting up its tree first.
class TempDir {
public:
    // The file is opened in binary mode and the text streamed as a std::string, so zero bytes
    // inside a picture arrive unchanged. The temporary stream closes at the end of the statement,
    // so the data is on disk before the next call reads it.
    void write(const std::string& rel, const std::string& text) const {
        fs::create_directories(fs::path(path + "/" + rel).parent_path());
        std::ofstream(path + "/" + rel, std::ios::binary) << text;
    }
    test::TempFolder folder{"icons"};
    // Initialised from `folder`, so it has to stay declared after it: members are built in the
    // order of declaration.
    std::string path = folder.path();
};

// Copies by iterator range, not as a C string, because picture data holds zero bytes that would
// otherwise end the text early.
std::string bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Child inherits Parent, which inherits Child again (a loop) and hicolor.
void write_fixture_themes(const TempDir& d) {
    // The scalable folder serves sizes 8 to 512 while the 16x16 one is fixed, so a request for 48
    // can be met only by the scalable one.
    d.write("icons/Child/index.theme",
            "[Icon Theme]\nName=Child\nInherits=Parent\nDirectories=16x16/mimetypes,scalable/mimetypes\n\n"
            "[16x16/mimetypes]\nSize=16\nType=Fixed\n\n[scalable/mimetypes]\nSize=64\nMinSize=8\nMaxSize=512\n"
            "Type=Scalable\n");
    d.write("icons/Child/16x16/mimetypes/text-plain.png", bytes(kTinyPng));
    d.write("icons/Child/scalable/mimetypes/text-plain.svg", "<svg/>");
    // Lists the 48 folder before the 16 one and holds the same icon name in both, so a lookup has
    // to choose by size.
    d.write("icons/Parent/index.theme",
            "[Icon Theme]\nName=Parent\nInherits=Child,hicolor\nDirectories=48x48/mimetypes,16x16/mimetypes\n\n"
            "[48x48/mimetypes]\nSize=48\nType=Fixed\n[16x16/mimetypes]\nSize=16\nType=Fixed\n");
    d.write("icons/Parent/48x48/mimetypes/image-png.png", bytes(kTinyPng));
    d.write("icons/Parent/16x16/mimetypes/image-png.png", bytes(kTinyPng));
    d.write("icons/hicolor/index.theme",
            "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n[32x32/apps]\nSize=32\nType=Threshold\n");
    d.write("icons/hicolor/32x32/apps/app-x.png", bytes(kTinyPng));
}

TEST(IconTheme, LookupFollowsSizesInheritanceAndFallbackNames) {
    TempDir d;
    write_fixture_themes(d);
    const std::string icons = d.path + "/icons";
    // Only Child is named here; Parent and hicolor come in through the Inherits lines, which makes
    // the three themes counted next.
    const IconThemeChain chain = IconThemeChain::load({icons}, "Child");
    ASSERT_EQ(chain.themes().size(), 3u);  // the loop back to Child is not followed
    // Names are tried as a fallback list: application-x-thing is in none of the themes, so app-x
    // answers. For image-png at 40, the 48 folder is 8 away and the 16 folder 24 away, so 48 is
    // chosen.
    struct Case {
        std::vector<std::string> names;
        int size;
        const char* expected;  // relative to the icon folder; empty: not found
    } cases[] = {
        {{"text-plain"}, 16, "Child/16x16/mimetypes/text-plain.png"},
        {{"text-plain"}, 48, "Child/scalable/mimetypes/text-plain.svg"},  // the SVG scales, the PNG would not
        {{"image-png"}, 48, "Parent/48x48/mimetypes/image-png.png"},
        {{"image-png"}, 40, "Parent/48x48/mimetypes/image-png.png"},  // nearest size, larger preferred
        {{"application-x-thing", "app-x"}, 32, "hicolor/32x32/apps/app-x.png"},
        {{"nothing-at-all"}, 48, ""},
    };
    for (const auto& c : cases) {
        const auto found = chain.find(c.names, c.size);
        if (*c.expected == 0) {
            // The message after << is evaluated only when the check fails, that is when `found`
            // holds a value, so the dereference is valid there.
            EXPECT_FALSE(found) << *found;
        } else {
            // ASSERT leaves the test at the first missing icon, because the next line dereferences
            // `found`.
            ASSERT_TRUE(found) << c.expected;
            EXPECT_EQ(*found, icons + "/" + c.expected);
        }
    }
    // An unknown theme still finds hicolor's icons.
    EXPECT_TRUE(IconThemeChain::load({icons}, "NoSuchTheme").find({"app-x"}, 32));
}

TEST(IconTheme, LibrariesAreEachThemesContextsAtTheNearestSize) {
    TempDir d;
    // Places at 16 and 48, Devices only at 16, an empty Apps folder, and a
    // folder with no context; a second base folder repeats the theme.
    d.write("a/Lib/index.theme",
            "[Icon Theme]\nName=Lib\nDirectories=16/places,48/places,16/devices,48/apps,48/misc\n"
            "[16/places]\nSize=16\nContext=Places\nType=Fixed\n[48/places]\nSize=48\nContext=Places\nType=Fixed\n"
            "[16/devices]\nSize=16\nContext=Devices\nType=Fixed\n[48/apps]\nSize=48\nContext=Apps\nType=Fixed\n"
            "[48/misc]\nSize=48\nType=Fixed\n");
    // The same PNG bytes go into each of these files, whatever the ending. The text file is later
    // left out and the .svg is kept, so the listing goes by name and not by content.
    for (const char* f : {"16/places/folder.png", "48/places/folder.png", "48/places/user-home.svg",
                          "48/places/notes.txt", "16/devices/drive.png", "48/misc/x.png"})
        d.write(std::string("a/Lib/") + f, bytes(kTinyPng));
    // The folder exists but holds no icon, so Apps being absent from the result comes from its
    // emptiness and not from a missing path.
    fs::create_directories(d.path + "/a/Lib/48/apps");
    d.write("b/Lib/index.theme",
            "[Icon Theme]\nName=Lib\nDirectories=16/places\n[16/places]\nSize=16\nContext=Places\n");
    // A folder without an index.theme beside the real theme; it must not add a library.
    d.write("a/NotATheme/readme", "");
    // At size 40, Places has 48 (8 away) and 16 (24 away) and takes 48. Devices has just 16 and
    // takes that, however far off it is.
    const auto libraries = icon_libraries({d.path + "/a", d.path + "/b"}, 40);
    // Two remain: the empty Apps folder, the folder without a context, the repeated theme in the
    // second base and the folder without an index add nothing.
    ASSERT_EQ(libraries.size(), 2u);
    // Devices comes ahead of Places although the index lists the places folders first, so the
    // order of the index is not the order of the result.
    EXPECT_EQ(libraries[0].context, "Devices");
    EXPECT_EQ(libraries[0].folder, d.path + "/a/Lib/16/devices");
    EXPECT_EQ(libraries[1].context, "Places");
    EXPECT_EQ(libraries[1].folder, d.path + "/a/Lib/48/places");
    EXPECT_EQ(libraries[1].theme, "Lib");
    // Pictures only, by name.
    EXPECT_EQ(
        icon_library_files(libraries[1].folder),
        (std::vector<std::string>{d.path + "/a/Lib/48/places/folder.png", d.path + "/a/Lib/48/places/user-home.svg"}));
    // A folder that does not exist gives an empty list, not an error the caller would have to
    // handle.
    EXPECT_TRUE(icon_library_files(d.path + "/missing").empty());
}

TEST(IconTheme, GlobsChooseByWeightLengthAndCase) {
    MimeGlobs g;
    // The arguments are weight, type, pattern and whether case matters. With false, NOTES.TXT
    // still matches *.txt.
    g.add(50, "text/plain", "*.txt", false);
    g.add(50, "application/gzip", "*.gz", false);
    // a.tar.gz matches this pattern and *.gz at the same weight of 50; the longer pattern, 8
    // characters against 4, decides.
    g.add(50, "application/x-compressed-tar", "*.tar.gz", false);
    // Case matters for this one, so Makefile matches and makefile finds no type at all.
    g.add(50, "text/x-makefile", "Makefile", true);
    // README.txt also matches *.txt, but weight 80 beats 50.
    g.add(80, "text/x-readme", "README*", false);
    EXPECT_EQ(g.type_of_name("NOTES.TXT"), "text/plain");
    EXPECT_EQ(g.type_of_name("a.tar.gz"), "application/x-compressed-tar");
    EXPECT_EQ(g.type_of_name("a.gz"), "application/gzip");
    EXPECT_EQ(g.type_of_name("Makefile"), "text/x-makefile");
    EXPECT_FALSE(g.type_of_name("makefile"));
    EXPECT_EQ(g.type_of_name("README.txt"), "text/x-readme");
    EXPECT_FALSE(g.type_of_name("archive"));

    // The host's database knows the common types.
    const MimeGlobs host = MimeGlobs::load({"/usr/share"});
    // Needs a mime database installed under /usr/share on the machine that runs the test. The
    // upper-case ending checks that the loaded rules ignore case too.
    EXPECT_EQ(host.type_of_name("Photo.JPG"), "image/jpeg");
    // The first icon name is the type with its slash turned into a hyphen.
    EXPECT_EQ(mime_icon_names("application/zip").front(), "application-zip");
}

TEST(IconTheme, ContentDecidesWhenTheNameSaysNothing) {
    TempDir d;
    // The literal is split after \x7f because a hex escape takes as many hex digits as follow, and
    // the E of ELF is one. The length of 7 counts 1 + 3 + 3 bytes; 100 zero bytes then pad the
    // file.
    d.write("prog", std::string("\x7f"
                                "ELF\x02\x01\x01",
                                7) +
                        std::string(100, '\0'));
    ::chmod((d.path + "/prog").c_str(), 0755);
    d.write("script", "#!/bin/sh\necho hi\n");
    d.write("notes", "plain words\n");
    // The explicit length keeps the zero byte in the middle; built from the bare literal, the
    // string would stop after one byte.
    d.write("blob", std::string("\x01\x00\x02", 3));
    // Streaming an empty text still creates the file, which then has size zero and a type of its
    // own.
    d.write("empty", "");
    EXPECT_EQ(mime_type_of_content(d.path + "/prog"), "application/x-executable");
    EXPECT_EQ(mime_type_of_content(d.path + "/script"), "application/x-shellscript");
    EXPECT_EQ(mime_type_of_content(d.path + "/notes"), "text/plain");
    EXPECT_EQ(mime_type_of_content(d.path + "/blob"), "application/octet-stream");
    EXPECT_EQ(mime_type_of_content(d.path + "/empty"), "application/x-zerosize");
    // A path that cannot be read gets the general binary type, the same as unknown content, so
    // callers always have a type to show.
    EXPECT_EQ(mime_type_of_content(d.path + "/gone"), "application/octet-stream");
    // A FIFO is never opened for reading content in a way that waits.
    ASSERT_EQ(::mkfifo((d.path + "/fifo").c_str(), 0600), 0);
    // No writer ever opens this FIFO, so an ordinary blocking open for reading would hang the test
    // here instead of failing it.
    EXPECT_EQ(mime_type_of_content(d.path + "/fifo"), "application/octet-stream");
}

TEST(IconPictures, PngSvgAndSquareFitting) {
    TempDir d;
    d.write("wide.png", bytes(kTinyPng));
    // The second argument is the side of the square in pixels: the 2 × 1 picture is scaled up to 4
    // wide, and the result holds 4 × 4 × 4 = 64 bytes.
    auto png = icon_picture_load(d.path + "/wide.png", 4);
    ASSERT_TRUE(png) << png.error();
    ASSERT_EQ(png->side, 4u);
    // 2 × 1 fits as 4 × 2 placed at row 1: rows 0 and 3 stay transparent.
    EXPECT_EQ(png->rgba[3], 0);
    // Pixels are addressed as (row * side + column) * 4 + channel, so row 1, column 0 has its
    // alpha at byte 19 and its red at byte 16.
    EXPECT_EQ(png->rgba[(1 * 4 + 0) * 4 + 3], 255);
    EXPECT_EQ(png->rgba[(1 * 4 + 0) * 4 + 0], 255);
    EXPECT_EQ(png->rgba[(3 * 4 + 0) * 4 + 3], 0);

    d.write("dot.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
            "<rect width='10' height='10' fill='#00ff00' fill-opacity='0.5'/></svg>");
    auto svg = icon_picture_load(d.path + "/dot.svg", 16);
    ASSERT_TRUE(svg) << svg.error();
    // Row 8, column 8 of 16 lies well inside the filled square, away from edges where smoothing
    // could change the values.
    const std::uint8_t* mid = &svg->rgba[(8 * 16 + 8) * 4];
    // Half opacity is 127.5 of 255; the tolerance of 2 leaves room for the renderer's rounding.
    EXPECT_NEAR(mid[3], 128, 2);
    // Colour multiplied by alpha would put about 128 here instead of 255.
    EXPECT_NEAR(mid[1], 255, 2);  // straight alpha: the colour is not darkened

    d.write("broken.svg", "<svg");
    EXPECT_FALSE(icon_picture_load(d.path + "/broken.svg", 16));
    // A PNG's signature and header chunk take 33 bytes together, so 30 bytes look like a PNG at
    // the start but end before any pixel data.
    d.write("broken.png", bytes(kTinyPng).substr(0, 30));
    EXPECT_FALSE(icon_picture_load(d.path + "/broken.png", 16));
    EXPECT_FALSE(icon_picture_load(d.path + "/missing.png", 16));
}

// An ICO file with one BMP entry of 2 × 2 pixels.
std::vector<std::uint8_t> bmp_ico(unsigned bpp) {
    // The six-byte ICO header: a reserved zero, type 1 for icons, and a count of one entry, each
    // as a little-endian 16-bit number.
    std::vector<std::uint8_t> v = {0, 0, 1, 0, 1, 0};
    // Bitmap rows are padded to 4 bytes. Two pixels need 6 bytes at 24 bits and 8 at 32 bits, and
    // both come to a row of 8. The mask has one bit per pixel, padded to 4 bytes.
    const unsigned row = ((2 * bpp + 31) / 32) * 4, mask_row = 4;
    // Header, two colour rows and two mask rows: 40 + 16 + 8 = 64 bytes for both depths.
    const unsigned size = 40 + row * 2 + mask_row * 2;
    auto u32 = [&](std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    };
    // The directory entry starts here with width 2, height 2, no palette and a reserved zero;
    // planes, depth, size and offset follow.
    v.insert(v.end(), {2, 2, 0, 0});
    u16(1);
    u16(static_cast<std::uint16_t>(bpp));
    u32(size);
    // The picture starts right after the 6-byte header and the 16-byte entry. A field added or
    // dropped above would make this offset wrong.
    u32(22);
    u32(40);
    u32(2);
    // An icon's bitmap header gives twice the picture height, because the mask rows are counted
    // with the colour rows.
    u32(4);
    u16(1);
    u16(static_cast<std::uint16_t>(bpp));
    // Six unused 32-bit fields, from the compression (0, uncompressed) on, fill the bitmap header
    // up to its 40 bytes.
    for (int i = 0; i < 6; ++i) u32(0);
    // Bottom row first: blue, green; then the top row: red, white (BGR order).
    const std::uint8_t px[2][2][3] = {{{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 255}}};
    for (const auto& r : px) {
        // Remembers where the row begins so that the padding is counted per row: 24 bits adds 2
        // zero bytes, 32 bits none.
        std::size_t start = v.size();
        for (const auto& p : r) {
            v.insert(v.end(), p, p + 3);
            if (bpp == 32) v.push_back(200);
        }
        while (v.size() - start < row) v.push_back(0);
    }
    // Mask: the top-right pixel (white) is transparent.
    u32(0);
    // Mask rows also run bottom first, so this is the top row. 0x40 is 01000000 in binary: the
    // highest bit is column 0, the next one column 1.
    v.insert(v.end(), {0x40, 0, 0, 0});
    return v;
}

TEST(IconPictures, IcoEntriesAndTruncatedFiles) {
    auto bgr = ico_decode(bmp_ico(24));
    ASSERT_TRUE(bgr) << bgr.error();
    ASSERT_EQ(bgr->side, 2u);
    // RGBA with the top row first: red, white, blue, green. The decoder has turned the rows over
    // and swapped blue with red, and the masked white pixel keeps its colour and loses only its
    // alpha.
    const std::vector<std::uint8_t> expected = {255, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 255, 0, 255};
    EXPECT_EQ(bgr->rgba, expected);

    auto with_alpha = ico_decode(bmp_ico(32));
    ASSERT_TRUE(with_alpha);
    // This is the top-left pixel, whose mask bit is clear; the mask alone would give 255, as in
    // the 24-bit case.
    EXPECT_EQ(with_alpha->rgba[3], 200);  // its own alpha wins over the mask

    // A PNG entry.
    std::vector<std::uint8_t> png_ico = {0, 0, 1, 0, 1, 0, 2, 1, 0, 0, 1, 0, 32, 0};
    const auto n = static_cast<std::uint32_t>(kTinyPng.size());
    // Size and offset complete the entry: the 14 bytes above plus these 8 make 22, which is where
    // the PNG begins.
    for (std::uint32_t x : {n, 22u})
        for (int i = 0; i < 4; ++i) png_ico.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    png_ico.insert(png_ico.end(), kTinyPng.begin(), kTinyPng.end());
    auto from_png = ico_decode(png_ico);
    ASSERT_TRUE(from_png) << from_png.error();
    // The square takes the longer edge of the 2 × 1 picture.
    EXPECT_EQ(from_png->side, 2u);
    EXPECT_GT(from_png->rgba[0], 240);

    // The whole file is 22 + 64 = 86 bytes. Cutting 9 removes the 8 mask bytes and the last
    // colour-row byte, and keeping 12 ends inside the directory entry. The others are a PNG entry
    // cut short, a header that counts no entries, and no data at all.
    const auto whole = bmp_ico(24);
    for (const auto& damaged : {std::vector<std::uint8_t>(whole.begin(), whole.end() - 9),
                                std::vector<std::uint8_t>(whole.begin(), whole.begin() + 12),
                                std::vector<std::uint8_t>(png_ico.begin(), png_ico.end() - 20),
                                std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0}, std::vector<std::uint8_t>{}}) {
        auto r = ico_decode(damaged);
        EXPECT_FALSE(r.ok());
        if (!r.ok()) {
            EXPECT_FALSE(r.error().empty());
        }
    }
}

}  // namespace
}  // namespace varnwick
