# cmake -P script: writes OUT, a C++ source holding the font files of FONTS
# ("name|path" entries separated by commas) as byte arrays.
string(REPLACE "," ";" entries "${FONTS}")
set(body "")
set(table "")
set(i 0)
foreach(entry ${entries})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  get_filename_component(file_name "${path}" NAME)
  string(APPEND body "alignas(8) const unsigned char font_${i}[] = {\n${bytes}\n};\n")
  string(APPEND table "    {\"${name}\", \"${file_name}\", font_${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated at build time from font files; do not edit.
#include \"app/fonts.hpp\"

namespace varnwick {
namespace {
${body}
const EmbeddedFont fonts[] = {
${table}};
}  // namespace

std::span<const EmbeddedFont> embedded_fonts() { return fonts; }
std::string_view embedded_font_source() { return \"${SOURCE}\"; }

}  // namespace varnwick
")
file(RENAME "${OUT}.tmp" "${OUT}")
