// Writes the program's logo, as the program draws it, into PNG files for the
// desktop's icon theme: OUT_DIR/<n>x<n>/apps/NAME.png for each size n.
//   logo_icons OUT_DIR NAME SIZE...
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_logo.hpp"

namespace {

bool write_png(const std::string& path, const varnwick::LogoPixels& logo) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(logo.width);
    image.height = static_cast<png_uint_32>(logo.height);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 makes libpng take the rows as tightly packed, so logo.rgba must hold width
    // * height * 4 bytes: 9216 for 48x48.
    const bool written = png_image_write_to_stdio(&image, file, 0, logo.rgba.data(), 0, nullptr) != 0;
    // fclose stands first so that it runs even after a failed write. It also flushes the last
    // buffered bytes, so a full disk may show only here.
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: logo_icons OUT_DIR NAME SIZE...\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    const std::string name = argv[2];
    for (int i = 3; i < argc; ++i) {
        const int n = std::atoi(argv[i]);
        const std::filesystem::path folder = out / (std::to_string(n) + "x" + std::to_string(n)) / "apps";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string path = (folder / (name + ".png")).string();
        // atoi gives 0 for text that is no number, and n <= 0 is tested first so that no logo is
        // drawn for such a size. The first failure ends the run; icons written before it stay.
        if (n <= 0 || ec || !write_png(path, varnwick::logo_icon_rgba(n))) {
            std::fprintf(stderr, "logo_icons: could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
