# cmake -P script: writes OUT, a C++ source holding the SVG files of FILES
# (paths separated by commas) as byte arrays, one function per file named
# after it ("monitor.svg" gives live_art_monitor()).
string(REPLACE "," ";" files "${FILES}")
set(body "")
foreach(path ${files})
  get_filename_component(stem "${path}" NAME_WE)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "namespace {\nconst unsigned char art_${stem}[] = {\n${bytes}\n};\n}  // namespace\n")
  string(APPEND body "std::string_view live_art_${stem}() {\n    return {reinterpret_cast<const char*>(art_${stem}), ${size}};\n}\n\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated at build time from the SVG artwork; do not edit.
#include \"app/live/live_artwork.hpp\"

namespace varnwick {

${body}}  // namespace varnwick
")
file(RENAME "${OUT}.tmp" "${OUT}")
