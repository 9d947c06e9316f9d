# Embeds the built-in font faces into the program as a generated source.
# Montserrat and Cascadia Code come from the npm font-data packages that the
# setup script fetches into third_party_cache/; without them the build falls
# back to DejaVu from the Debian package fonts-dejavu-core.
set(_fs ${PROJECT_SOURCE_DIR}/third_party_cache/node_modules/@fontsource)
set(_dejavu /usr/share/fonts/truetype/dejavu)
set(_want
  "montserrat|${_fs}/montserrat/files/montserrat-latin-400-normal.woff2"
  "montserrat|${_fs}/montserrat/files/montserrat-cyrillic-400-normal.woff2"
  "montserrat-semibold|${_fs}/montserrat/files/montserrat-latin-600-normal.woff2"
  "montserrat-semibold|${_fs}/montserrat/files/montserrat-cyrillic-600-normal.woff2"
  "disk-mono|${_fs}/cascadia-code/files/cascadia-code-latin-400-normal.woff2"
  "disk-mono|${_fs}/cascadia-code/files/cascadia-code-symbols2-400-normal.woff2")
set(VARNWICK_FONT_SOURCE "fontsource")
set(_fonts "")
set(_deps "")
foreach(entry ${_want})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 1 path)
  if(NOT EXISTS "${path}")
    set(VARNWICK_FONT_SOURCE "dejavu")
  endif()
endforeach()
if(VARNWICK_FONT_SOURCE STREQUAL "fontsource")
  set(_fonts ${_want})
else()
  message(WARNING "Font data from the npm registry is missing (run scripts/setup.sh); embedding DejaVu instead")
  set(_fonts
    "montserrat|${_dejavu}/DejaVuSans.ttf"
    "montserrat-semibold|${_dejavu}/DejaVuSans-Bold.ttf"
    "disk-mono|${_dejavu}/DejaVuSansMono.ttf")
endif()
foreach(entry ${_fonts})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 1 path)
  list(APPEND _deps "${path}")
endforeach()
set(VARNWICK_FONT_CPP ${CMAKE_BINARY_DIR}/generated/embedded_fonts.cpp)
string(REPLACE ";" "," _fonts_arg "${_fonts}")
add_custom_command(
  OUTPUT ${VARNWICK_FONT_CPP}
  COMMAND ${CMAKE_COMMAND} "-DOUT=${VARNWICK_FONT_CPP}" "-DFONTS=${_fonts_arg}"
          "-DSOURCE=${VARNWICK_FONT_SOURCE}" -P ${PROJECT_SOURCE_DIR}/cmake/embed_fonts.cmake
  DEPENDS ${_deps} ${PROJECT_SOURCE_DIR}/cmake/embed_fonts.cmake
  COMMENT "Embedding font data (${VARNWICK_FONT_SOURCE})"
  VERBATIM)
